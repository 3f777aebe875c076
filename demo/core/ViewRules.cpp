/*
 * Decides, without a window, which device number a list text means, which picture file to draw and
 * how large to draw it.
 */
#include "ViewRules.h"

#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace demo {

// Nine digits at most give 999999999, which fits an int; "1234567891" is therefore read as
// 123456789.
int deviceNumberFromText(std::string_view text) { return platform::parseProfileInt(text.substr(0, 9)); }

std::optional<std::string> imageFileToShow(const std::string& text, const std::string& imagesFolder,
                                           const std::function<bool(const std::string&)>& fileExists) {
    if (text.empty() || text.size() > 259) return std::nullopt;
    std::string path = text;
    if (!fileExists(path)) {
        path = platform::joinPath(imagesFolder, text);
        if (!fileExists(path)) return std::nullopt;
    }
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return path;
    if (dot >= 254) return std::nullopt;
    const std::string extension = path.substr(dot + 1);
    if (extension != "jpg" && extension != "png") return path;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // "/p/Images/1-7_0.jpg" has its slash at 9 and its dot at 15, giving
    // "/p/Images/bmp/1-7_0.bmp". Existence was asked for the original, not for this copy.
    return folder + "/bmp/" + path.substr(nameStart, dot - nameStart) + ".bmp";
}

FittedSize fitKeepingAspect(int frameWidth, int frameHeight, int imageWidth, int imageHeight) {
    if (frameWidth <= 0 || frameHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return {0, 0};
    // W/H < w/h, compared without division: W*h < w*H.
    const long long W = frameWidth, H = frameHeight, w = imageWidth, h = imageHeight;
    // 2000x500 in 450x265: 225000 < 530000, so the width binds and the height is 225000 / 2000 =
    // 112.
    if (W * h < w * H) return {frameWidth, static_cast<int>(W * h / w)};
    return {static_cast<int>(H * w / h), frameHeight};
}

} // namespace demo
