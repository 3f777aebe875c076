#pragma once
// Paths are ANSI text (the system's code page) in the platform's interface, as the "A" functions
// take them; they cross to Windows through the wide-character functions, which have no limit of
// MAX_PATH characters.
#include <windows.h>

#include <algorithm>
#include <string>

namespace platform::win {

inline std::wstring widePath(const std::string& path) {
    if (path.empty()) return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), out.data(), size);
    return out;
}

inline std::string ansiPath(const std::wstring& path) {
    if (path.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Calls `fill(buffer, size)`, a Windows function that writes a wide text and returns its length
// (or, when the buffer is too small, at least the size it needs), with a buffer that grows until
// the whole text fits. Empty when the function fails.
template <class Fill> std::wstring growingText(Fill fill) {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        // Too small: GetModuleFileNameW fills it and returns its size, the others the size needed.
        buffer.assign(std::max<std::size_t>(length + 1, buffer.size() * 2), L'\0');
    }
    return {};
}

} // namespace platform::win
