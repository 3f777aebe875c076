// The photo decoder: "XP.bmp" beside the photo file, from the simulator's compact photo format.

#include "WltRS.h"

#include "StandInPhoto.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <string>

namespace {

constexpr int kWritten = 1;
constexpr int kCannotRead = -1;
constexpr int kCorrupt = -2;
constexpr int kCannotWrite = -3;
constexpr int kUnknownMode = -4;

int decodeToBitmap(const char* wltFile, int mode) {
    if (mode != 1) return kUnknownMode;
    if (wltFile == nullptr || *wltFile == '\0') return kCannotRead;
    std::string path(wltFile);
    // One byte more than the largest photo is enough to tell a file that is too long.
    auto bytes = platform::readWholeFile(path, wltrs::kMaxPhotoFileSize + 1);
    if (!bytes) return kCannotRead;
    auto image = wltrs::decodePhoto(*bytes);
    if (!image) return kCorrupt;
    std::string bitmap = platform::joinPath(platform::parentFolder(path), "XP.bmp");
    return platform::writeImageFile(*image, bitmap) ? kWritten : kCannotWrite;
}

} // namespace

extern "C" WLTRS_API int CARDSCAN_CALL GetBmp(const char* wltFile, int mode) {
    try {
        return decodeToBitmap(wltFile, mode);
    } catch (...) {
        return kCorrupt;
    }
}
