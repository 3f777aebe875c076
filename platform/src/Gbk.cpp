#include "platform/Gbk.h"

#include "GbkUnits.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <optional>

namespace platform {

namespace {

using gbk_units::gbkLength;
using gbk_units::utf8Length;

// An iconv conversion descriptor for one conversion. (A descriptor kept per thread would give the
// libraries that link this code thread-local storage, which outlives them when a host unloads
// them; opening one per call costs microseconds.)
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `input`, writing '?' for each unconvertible or invalid character and going on
    // after it; `characterLength` tells how many bytes the character at a position takes, and
    // `fallback` converts a character that the table lacks (appending it and returning the bytes
    // it took, or 0).
    template <class CharacterLength, class Fallback>
    std::string convert(std::string_view input, CharacterLength characterLength, Fallback fallback) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            for (std::size_t i = 0; i < input.size(); i += characterLength(input.substr(i))) out += '?';
            return out;
        }
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: convert the character another way, or mark it, and step over it.
            std::size_t skip = fallback(std::string_view(in, inLeft), out);
            if (skip == 0) {
                out += '?';
                skip = characterLength(std::string_view(in, inLeft));
            }
            if (skip == 0 || skip > inLeft) skip = inLeft;
            in += skip;
            inLeft -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

std::size_t ucs2Length(std::string_view) { return 2; }

// Code page 936 maps its user-defined area, which glibc's GBK table lacks, to the private-use
// characters U+E000..U+E765 (identity cards carry rare characters of names there), in three blocks:
//   AAA1..AFFE (94 trail bytes A1..FE per lead)   -> U+E000..U+E233
//   F8A1..FEFE (94 trail bytes A1..FE per lead)   -> U+E234..U+E4C5
//   A140..A7A0 (96 trail bytes 40..7E, 80..A0)    -> U+E4C6..U+E765
constexpr char32_t kUserAreaFirst = 0xE000, kUserAreaLast = 0xE765;

std::optional<char32_t> userAreaToUnicode(unsigned lead, unsigned trail) {
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1 && trail <= 0xFE)
        return kUserAreaFirst + (lead - 0xAA) * 94 + (trail - 0xA1);
    if (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE)
        return 0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1);
    if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F)
        return 0xE4C6 + (lead - 0xA1) * 96 + (trail < 0x80 ? trail - 0x40 : trail - 0x41);
    return std::nullopt;
}

// The GBK bytes of a user-area character; false for any other character.
bool unicodeToUserArea(char32_t c, std::string& out) {
    if (c < kUserAreaFirst || c > kUserAreaLast) return false;
    unsigned lead, trail;
    if (c < 0xE234) {
        lead = 0xAA + (c - 0xE000) / 94;
        trail = 0xA1 + (c - 0xE000) % 94;
    } else if (c < 0xE4C6) {
        lead = 0xF8 + (c - 0xE234) / 94;
        trail = 0xA1 + (c - 0xE234) % 94;
    } else {
        lead = 0xA1 + (c - 0xE4C6) / 96;
        unsigned n = (c - 0xE4C6) % 96;
        trail = n < 0x3F ? 0x40 + n : 0x41 + n;
    }
    out += static_cast<char>(lead);
    out += static_cast<char>(trail);
    return true;
}

std::size_t userAreaFromGbk(std::string_view text, std::string& utf8) {
    if (text.size() < 2) return 0;
    auto c = userAreaToUnicode(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]));
    if (!c) return 0;
    // Three UTF-8 bytes: every user-area character lies in U+0800..U+FFFF.
    utf8 += static_cast<char>(0xE0 | (*c >> 12));
    utf8 += static_cast<char>(0x80 | ((*c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (*c & 0x3F));
    return 2;
}

std::size_t userAreaFromUcs2(std::string_view text, std::string& gbk) {
    if (text.size() < 2) return 0;
    char32_t c = static_cast<unsigned char>(text[0]) | (static_cast<unsigned char>(text[1]) << 8);
    return unicodeToUserArea(c, gbk) ? 2 : 0;
}

std::size_t userAreaFromUtf8(std::string_view text, std::string& gbk) {
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xEE) return 0;
    auto b1 = static_cast<unsigned char>(text[1]), b2 = static_cast<unsigned char>(text[2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    char32_t c = (0xEu << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    return unicodeToUserArea(c, gbk) ? 3 : 0;
}

} // namespace

std::string ucs2leToGbk(const std::uint8_t* bytes, std::size_t byteCount) {
    if (bytes == nullptr) return {};
    Converter converter("GBK", "UCS-2LE");
    return converter.convert({reinterpret_cast<const char*>(bytes), byteCount & ~std::size_t{1}}, ucs2Length,
                             userAreaFromUcs2);
}

std::string gbkToUtf8(std::string_view gbk) {
    Converter converter("UTF-8", "GBK");
    return converter.convert(gbk, gbkLength, userAreaFromGbk);
}

std::string utf8ToGbk(std::string_view utf8) {
    Converter converter("GBK", "UTF-8");
    return converter.convert(utf8, utf8Length, userAreaFromUtf8);
}

} // namespace platform
