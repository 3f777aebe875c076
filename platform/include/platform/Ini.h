#pragma once
// Settings files in the private-profile (INI) form that the system's settings files use:
//  - section and key names match case-insensitively, white space around names and values is
//    ignored, and lines starting with ';' are comments;
//  - reading an integer gives the default for a missing file, section or key or an empty value,
//    and otherwise parses an optional sign and decimal digits up to the first other character
//    ("007" is 7, "-1" is -1, "12abc" is 12, "abc" is 0); a value in quotation marks is read
//    without them, and digits beyond 32 bits wrap modulo 2^32 ("4294967295" is -1);
//  - writing replaces a key's line in place with "Key=value" (the key spelled as in the file, no
//    spaces), adds a missing key at the end of its section and a
//    missing section at the end of the file, keeping every other line as it was; a missing file
//    is created, a missing folder is not (the write then fails).
// The first of duplicate sections or keys is the one read and written.
// On Windows these are Windows' own private-profile functions (platform/src/win/Ini.cpp).

#include <string>
#include <string_view>

namespace platform {

int readProfileInt(std::string_view section, std::string_view key, int defaultValue, const std::string& path);

std::string readProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              const std::string& path);

// False when the file cannot be written.
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

bool writeProfileInt(std::string_view section, std::string_view key, int value, const std::string& path);

// The integer value of a profile text by the rules above (no default handling): typed text and
// values that do not come from a profile file.
int parseProfileInt(std::string_view text);

} // namespace platform
