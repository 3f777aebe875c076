// The conversions of GBK text that need no code page tables, the same on every system.
#include "platform/Gbk.h"

#include <cstring>

namespace platform {

std::size_t gbkPrefixLength(std::string_view gbk, std::size_t maxBytes) {
    std::size_t length = 0;
    while (length < gbk.size()) {
        // A lead byte at the very end stands alone.
        const std::size_t step =
            static_cast<unsigned char>(gbk[length]) >= 0x81 && length + 1 < gbk.size() ? 2 : 1;
        if (length + step > maxBytes) break;
        length += step;
    }
    return length;
}

std::optional<std::string> gbkPath(std::string_view utf8) {
    std::string gbk = utf8ToGbk(utf8);
    // A character without a GBK form comes back as '?', so the round trip tells.
    if (gbkToUtf8(gbk) != utf8) return std::nullopt;
    return gbk;
}

std::string gbkFieldToUtf8(const char* field, std::size_t size) {
    return gbkToUtf8(std::string_view(field, strnlen(field, size)));
}

} // namespace platform
