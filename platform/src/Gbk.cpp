#include "platform/Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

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
    // after it; `characterLength` tells how many bytes the character at a position takes.
    template <class CharacterLength>
    std::string convert(std::string_view input, CharacterLength characterLength) {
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
            // EILSEQ or EINVAL: mark the character and step over it.
            out += '?';
            std::size_t skip = characterLength(std::string_view(in, inLeft));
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

// A GBK character is one byte below 0x81, else a lead byte and a trail byte in 0x40..0xFE.
std::size_t gbkLength(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x81 || lead == 0xFF || text.size() < 2) return 1;
    auto trail = static_cast<unsigned char>(text[1]);
    return (trail >= 0x40 && trail <= 0xFE) ? 2 : 1;
}

// The length of a well-formed UTF-8 character by its lead byte; 1 for a stray byte.
std::size_t utf8Length(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

} // namespace

std::string ucs2leToGbk(const std::uint8_t* bytes, std::size_t byteCount) {
    if (bytes == nullptr) return {};
    Converter converter("GBK", "UCS-2LE");
    return converter.convert({reinterpret_cast<const char*>(bytes), byteCount & ~std::size_t{1}}, ucs2Length);
}

std::string gbkToUtf8(std::string_view gbk) {
    Converter converter("UTF-8", "GBK");
    return converter.convert(gbk, gbkLength);
}

std::string utf8ToGbk(std::string_view utf8) {
    Converter converter("GBK", "UTF-8");
    return converter.convert(utf8, utf8Length);
}

} // namespace platform
