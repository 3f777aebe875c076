// A scripted QRDecodeFromBuf for the Windows tests, where no QR decoder can be built: each call
// answers with the next line of a side file (the file that QRPEEK_SCRIPT names, else "QrPeek.txt"
// beside this library), as if the region held a QR code with that text; an empty line, or no
// line left, answers "no QR code found". The image itself is not looked at: the tests of the
// permit fields read through it exercise the permit reader's binding, not QR decoding.
#include "QrPeek.h"

#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex callGuard;
std::size_t callsMade = 0;

std::string scriptPath() {
    const char* named = std::getenv("QRPEEK_SCRIPT");
    if (named != nullptr && *named != '\0') return named;
    return platform::joinPath(platform::moduleFolderOf(reinterpret_cast<const void*>(&scriptPath)), "QrPeek.txt");
}

// Line `index` of the script (without its line break); nothing past the end.
bool scriptLine(std::size_t index, std::string& line) {
    auto bytes = platform::readWholeFile(scriptPath(), 1 << 20);
    if (!bytes) return false;
    std::string text(bytes->begin(), bytes->end());
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    if (start >= text.size()) return false;
    std::size_t end = text.find('\n', start);
    line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

} // namespace

extern "C" int32_t CARDSCAN_CALL QRDecodeFromBuf(uint8_t* pixels, int32_t height, int32_t width, char* text,
                                                 int32_t* textLength) {
    if (pixels == nullptr || text == nullptr || textLength == nullptr || height <= 0 || width <= 0) return 1;
    std::lock_guard<std::mutex> lock(callGuard);
    std::string line;
    if (!scriptLine(callsMade++, line) || line.empty()) return 2;
    const std::size_t length = std::min<std::size_t>(line.size(), QRPEEK_TEXT_CAPACITY);
    std::memcpy(text, line.data(), length);
    if (length < QRPEEK_TEXT_CAPACITY) text[length] = '\0';
    *textLength = static_cast<int32_t>(length);
    return 0;
}
