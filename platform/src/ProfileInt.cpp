#include "platform/Ini.h"

#include <cstdint>

namespace platform {

// The same rules as the Windows profile functions' integers, for text that did not come from a
// profile file (typed values, the simulators' scenario values).
int parseProfileInt(std::string_view text) {
    const auto trim = [](std::string_view t) {
        constexpr std::string_view kBlank = " \t\r\n\f\v";
        const auto first = t.find_first_not_of(kBlank);
        return first == std::string_view::npos ? std::string_view() : t.substr(first, t.find_last_not_of(kBlank) - first + 1);
    };
    text = trim(text);
    // A value in quotation marks is read without them, as the Windows profile functions do.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = trim(text.substr(1, text.size() - 2));
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Digits beyond 32 bits wrap modulo 2^32 ("4294967295" is -1), as on Windows, so settings
    // files written there mean the same here.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

} // namespace platform
