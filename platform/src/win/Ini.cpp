// The Windows side of the settings files: Windows' own private-profile functions, whose rules
// platform/Ini.h describes. A path without a folder would name a file in the Windows folder
// there; every caller passes a full path.
#include "platform/Ini.h"

#include <windows.h>

#include <string>

namespace platform {

int readProfileInt(std::string_view section, std::string_view key, int defaultValue, const std::string& path) {
    return static_cast<int>(GetPrivateProfileIntA(std::string(section).c_str(), std::string(key).c_str(),
                                                  defaultValue, path.c_str()));
}

std::string readProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              const std::string& path) {
    const std::string sectionName(section), keyName(key), fallback(defaultValue);
    // The value is cut to the buffer: read again with a larger one until it fits.
    for (DWORD size = 256; size <= (1u << 20); size *= 4) {
        std::string buffer(size, '\0');
        const DWORD length = GetPrivateProfileStringA(sectionName.c_str(), keyName.c_str(), fallback.c_str(),
                                                      buffer.data(), size, path.c_str());
        if (length < size - 1) {
            buffer.resize(length);
            return buffer;
        }
    }
    return fallback;
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
    return WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                      std::string(value).c_str(), path.c_str()) != 0;
}

bool writeProfileInt(std::string_view section, std::string_view key, int value, const std::string& path) {
    return writeProfileString(section, key, std::to_string(value), path);
}

} // namespace platform
