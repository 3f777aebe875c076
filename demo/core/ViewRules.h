#pragma once
// Small rules of the main window that need no window: reading the selected device number and
// choosing the file that the image view draws for an entry of the image list.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

// The device list's text read as a decimal number: at most 9 characters count; 0 when the text is
// empty or not a number.
int deviceNumberFromText(std::string_view text);

// The file the image view draws for the image list's current text, or nothing:
//  - a text longer than 259 characters draws nothing;
//  - the text is a path; when no file is there, the Images folder joined with the text is tried;
//  - a last '.' at position 254 or later draws nothing;
//  - a "jpg" or "png" entry (exact, lower case) is shown through its BMP copy: the file's folder,
//    "/bmp/", and its name with ".bmp" in place of the extension.
// fileExists is asked about the candidate paths (the real file system in the program).
std::optional<std::string> imageFileToShow(const std::string& text, const std::string& imagesFolder,
                                           const std::function<bool(const std::string&)>& fileExists);

// The picture's size when an image of imageWidth x imageHeight is fitted, aspect kept, into a
// frame of frameWidth x frameHeight, with the integer arithmetic of the drawing code.
struct FittedSize {
    int width, height;
    bool operator==(const FittedSize&) const = default;
};
FittedSize fitKeepingAspect(int frameWidth, int frameHeight, int imageWidth, int imageHeight);

} // namespace demo
