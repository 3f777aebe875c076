// cardtrim: crops card scans to the card with the crop library's pipeline.
//   cardtrim --dpi DPI [--settings INI] IN OUT
//   cardtrim --dpi DPI [--settings INI] --out-dir DIR IN...
// IN is a 24-bit colour scan (BMP, PNG or JPEG), row 0 the top row; OUT is written as BMP or PNG by
// its extension (with --out-dir: DIR/NAME.bmp for a BMP input, DIR/NAME.png otherwise). The
// settings come from "IDCardDeskewConfig.ini" beside the program (where the library is shipped)
// unless --settings names another file. For each input the tool prints the rectangle found and the
// crop's result (1 cropped, -1 refused).
// Exit status: 0 when every input was cropped and written, 1 when one was not, 2 for wrong use.

#include "CardCrop.h"
#include "TrimSettings.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/ModulePath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints to stderr and returns 2, the exit status for wrong use, so main can end with "return
// usage()". The --help branch ignores that value and returns 0.
int usage() {
    std::fprintf(stderr, "usage: cardtrim --dpi DPI [--settings INI] IN OUT\n"
                         "       cardtrim --dpi DPI [--settings INI] --out-dir DIR IN...\n"
                         "  Crops 24-bit card scans (BMP, PNG or JPEG) to the card and writes BMP or PNG.\n"
                         "  DPI is 100, 150, 200 or 300. The settings file defaults to\n"
                         "  IDCardDeskewConfig.ini beside the program.\n");
    return 2;
}

// Gives the text after the last dot in lower case, without the dot, so "A.BMP" gives "bmp". A dot
// before the last slash belongs to a folder name: "scans.v2/card" has no extension and gives an
// empty string.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Drops the folder and the last extension: "in/card.old.png" becomes "card.old". A name whose only
// dot comes first, such as ".png", is kept whole, since cutting there would leave nothing.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Reads one scan, lays it out for cropCard, prints what was found and writes the crop. A failure
// is reported on stderr and returned as false, which lets main go on with the next input.
bool cropFile(const std::string& in, const std::string& out, std::int32_t dpi,
              const std::string& settingsPath) {
    std::string error;
    auto image = platform::readImageFile(in, &error);
    if (!image) {
        std::fprintf(stderr, "cardtrim: %s\n", error.c_str());
        return false;
    }
    // Both the pixel layout in memory and the depth of the source must be 24-bit colour, because
    // the rows are copied below without any conversion.
    if (image->format != platform::PixelFormat::Bgr24 || image->sourceBitsPerPixel != 24) {
        std::fprintf(stderr, "cardtrim: %s: a %d-bit %s image; a 24-bit colour scan is needed\n", in.c_str(),
                     image->sourceBitsPerPixel,
                     image->format == platform::PixelFormat::Grey8 ? "grey" : "colour");
        return false;
    }

    // The library's layout: rows padded to 4 bytes, row 0 first.
    const std::size_t stride = static_cast<std::size_t>(platform::dibRowBytes(image->width, 24));
    // The zero fill also sets the padding bytes, which the row copy leaves alone. A row 101 pixels
    // wide has 303 bytes of pixels and a stride of 304, so one byte of padding stays 0.
    std::vector<std::uint8_t> buffer(stride * static_cast<std::size_t>(image->height), 0);
    for (int y = 0; y < image->height; ++y)
        std::memcpy(buffer.data() + y * stride, image->row(y), image->rowBytes());

    // cropCard takes these by pointer and the crop's size is read back from them, while
    // image->width and image->height keep the scan's size for the messages.
    std::int32_t width = image->width, height = image->height;
    // A left edge of -1 stands for "no rectangle"; the report below tests for it.
    cardtrim::CardRect rect{-1, -1, -1, -1};
    const cardtrim::SettingsSource settings = [&](std::int32_t d) {
        return std::optional<cardtrim::TrimSettings>(cardtrim::readTrimSettings(settingsPath, d));
    };
    // Starting from failure means that running out of memory needs no exit of its own: after the
    // catch, the code prints the report and leaves through the check against kCropOk.
    std::int32_t result = cardtrim::kCropFailed;
    cardtrim::DeskewReport deskew{};
    try {
        result = cardtrim::cropCard(buffer.data(), &width, &height, 24, dpi, settings, &rect, &deskew);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "cardtrim: %s: not enough memory\n", in.c_str());
    }
    // The rectangle is printed before the result is checked, so a refused scan still shows where
    // its card was found, if it was.
    if (rect.left >= 0)
        std::printf("%s: %dx%d, card at left %d top %d right %d bottom %d, result %d\n", in.c_str(),
                    image->width, image->height, rect.left, rect.top, rect.right, rect.bottom, result);
    else
        std::printf("%s: %dx%d, no card rectangle, result %d\n", in.c_str(), image->width, image->height,
                    result);
    if (deskew.measured)
        std::printf("%s: card at %.3f degrees, %s\n", in.c_str(), deskew.degrees,
                    deskew.turned ? "turned upright before the crop" : "straight enough: not turned");
    if (result != cardtrim::kCropOk) {
        std::fprintf(stderr,
                     "cardtrim: %s: not cropped (portrait image, too few rows, card's left edge beyond the "
                     "middle, an empty crop, or a line detector error shown above)\n",
                     in.c_str());
        return false;
    }

    platform::Image crop = platform::Image::blank(width, height, platform::PixelFormat::Bgr24);
    // The crop lies at the start of the same buffer with rows padded for its own width, so the
    // stride must be worked out again. For a crop 601 pixels wide it is 1804 bytes (1803 rounded
    // up to a multiple of 4); stepping by the scan's stride would pick up the wrong rows.
    const std::size_t cropStride = static_cast<std::size_t>(platform::dibRowBytes(width, 24));
    for (int y = 0; y < height; ++y)
        std::memcpy(crop.row(y), buffer.data() + y * cropStride, crop.rowBytes());
    if (!platform::writeImageFile(crop, out, &error)) {
        std::fprintf(stderr, "cardtrim: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

// Arguments and output names are all checked before the first scan is opened, so wrong use ends
// with status 2 and leaves no output behind.
int main(int argc, char** argv) {
    long dpi = 0;
    std::string settingsPath, outDir;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dpi" && i + 1 < argc) {
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an older error
            // has to be wiped first.
            errno = 0;
            dpi = std::strtol(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || !cardtrim::isSupportedDpi(static_cast<std::int32_t>(dpi))) {
                std::fprintf(stderr, "cardtrim: unsupported resolution '%s' (use 100, 150, 200 or 300 dpi)\n",
                             argv[i]);
                return 2;
            }
        } else if (arg == "--settings" && i + 1 < argc) {
            settingsPath = argv[++i];
        } else if (arg == "--out-dir" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // An option that lacks its value also ends here: "--dpi" as the last argument fails
            // the "i + 1 < argc" test above and falls through. A lone "-" is taken as a path.
            return usage();
        } else {
            paths.push_back(arg);
        }
    }
    // Zero is the starting value and means that --dpi was not given.
    if (dpi == 0) {
        std::fprintf(stderr, "cardtrim: --dpi is needed (100, 150, 200 or 300)\n");
        return 2;
    }
    if (settingsPath.empty()) {
        // If the program's folder cannot be told, the settings file is looked for in the current
        // folder.
        const std::string folder = platform::programFolder();
        settingsPath = platform::joinPath(folder.empty() ? "." : folder, cardtrim::kSettingsFileName);
    }

    std::vector<std::pair<std::string, std::string>> jobs;
    if (outDir.empty()) {
        // Without --out-dir the two paths are one input and its output, so any other number is
        // wrong use.
        if (paths.size() != 2) return usage();
        jobs.emplace_back(paths[0], paths[1]);
    } else {
        if (paths.empty()) return usage();
        // The output folder has to exist already; the tool does not create it.
        if (!platform::folderExists(outDir)) {
            std::fprintf(stderr, "cardtrim: %s: no such folder\n", outDir.c_str());
            return 2;
        }
        for (const auto& in : paths)
            jobs.emplace_back(
                in,
                platform::joinPath(outDir, baseName(in) + (lowerExtension(in) == "bmp" ? ".bmp" : ".png")));
    }
    // All output names are checked before any job runs, so an unsuitable one cannot stop the work
    // halfway. Names built for --out-dir end in .bmp or .png and pass.
    for (const auto& job : jobs) {
        const std::string extension = lowerExtension(job.second);
        if (extension != "bmp" && extension != "png") {
            std::fprintf(stderr, "cardtrim: %s: the output is written as .bmp or .png\n", job.second.c_str());
            return 2;
        }
    }

    bool allDone = true;
    // cropFile stands on the left of && so that it runs for each job. The other way round, one
    // failure would skip all later scans.
    for (const auto& [in, out] : jobs)
        allDone = cropFile(in, out, static_cast<std::int32_t>(dpi), settingsPath) && allDone;
    // Buffered output may fail only when it is flushed, for example on a full disk, and that too
    // gives status 1.
    return allDone && std::fflush(stdout) == 0 ? 0 : 1;
}
