/*
 * Passes log pairs to the bound logging function as GBK; nothing happens unless the level is 1 and
 * that function is bound.
 */
#include "TraceLog.h"

#include "platform/Gbk.h"

#include <cstdio>

namespace chipreader {

void TraceLog::text(std::string_view message, std::string_view value) const {
    if (!active(false)) return;
    gbkText(message, platform::utf8ToGbk(value));
}

void TraceLog::gbkText(std::string_view message, std::string_view gbkValue) const {
    if (!active(false)) return;
    std::string gbkMessage = platform::utf8ToGbk(message);
    std::string value(gbkValue);
    api_.logStr(gbkMessage.c_str(), value.c_str(), folder_.c_str());
}

void TraceLog::number(std::string_view message, int value) const {
    if (!active(true)) return;
    std::string gbkMessage = platform::utf8ToGbk(message);
    api_.logInt(gbkMessage.c_str(), value, folder_.c_str());
}

void TraceLog::result(std::string_view message, int value) const {
    if (!active(false)) return;
    // Hex digits are ASCII, the same bytes in GBK, so the value skips conversion.
    gbkText(message, hexResult(value));
}

std::string hexResult(int value) {
    // Eight digits and the terminator fit; the unsigned cast turns -1 into "ffffffff".
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

} // namespace chipreader
