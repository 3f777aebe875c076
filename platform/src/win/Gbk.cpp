// The Windows side of the GBK conversions: code page 936 of Windows itself, one character at a
// time, so that a character it cannot convert becomes '?' and the rest of the text goes on.
#include "platform/Gbk.h"

#include "../GbkUnits.h"

#include <windows.h>

namespace platform {

namespace {

constexpr UINT kGbk = 936;

using gbk_units::gbkLength;
using gbk_units::utf8Length;

// The UTF-16 of one character in `codePage`; empty when it is not a valid character there.
std::wstring wideCharacter(UINT codePage, std::string_view character) {
    wchar_t wide[4];
    const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, character.data(),
                                          static_cast<int>(character.size()), wide, 4);
    return count > 0 ? std::wstring(wide, static_cast<std::size_t>(count)) : std::wstring();
}

// The GBK bytes of UTF-16 text; a character without a GBK form becomes '?' (no "best fit":
// an accented letter does not turn into its plain one).
std::string gbkOf(const wchar_t* wide, int count) {
    if (count == 0) return {};
    BOOL usedDefault = FALSE;
    char bytes[8];
    std::string out;
    for (int i = 0; i < count; ++i) {
        const int made = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide + i, 1, bytes, sizeof bytes, "?",
                                             &usedDefault);
        if (made <= 0 || usedDefault) out += '?';
        else out.append(bytes, static_cast<std::size_t>(made));
    }
    return out;
}

std::string utf8Of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

std::string ucs2leToGbk(const std::uint8_t* bytes, std::size_t byteCount) {
    if (bytes == nullptr) return {};
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < byteCount; i += 2)
        wide += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    // Unit by unit: UCS-2 knows no surrogate pairs, so each half of one is a character of its own
    // without a GBK form.
    return gbkOf(wide.data(), static_cast<int>(wide.size()));
}

std::string gbkToUtf8(std::string_view gbk) {
    std::wstring wide;
    for (std::size_t i = 0; i < gbk.size();) {
        const std::size_t length = gbkLength(gbk.substr(i));
        std::wstring character = wideCharacter(kGbk, gbk.substr(i, length));
        wide += character.empty() ? std::wstring(L"?") : character;
        i += length;
    }
    return utf8Of(wide);
}

std::string utf8ToGbk(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = utf8Length(utf8.substr(i));
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::wstring character = length == 1 && lead >= 0x80 ? std::wstring() : wideCharacter(CP_UTF8, utf8.substr(i, length));
        // A character outside the Basic Multilingual Plane has no GBK form.
        out += character.size() == 1 ? gbkOf(character.data(), 1) : std::string("?");
        i += length;
    }
    return out;
}

} // namespace platform
