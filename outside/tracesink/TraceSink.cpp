// The logging library: one appended line per call in a dated file of the caller's folder.
//
// The lines carry card holders' personal data, so the folder (when this library creates it)
// and the log files are created for their owner only, and an existing log file is written only
// when it is a plain file of our own: a file planted by someone else in a shared folder is left
// alone, and so is a symbolic link.

#include "TraceSink.h"

#if defined(_WIN32)
#include <cstdio>
#include <string>
#include <windows.h>

namespace {

// Windows: the folder and the file inherit the rights of the folder they are made in (a user's
// own folder is the user's alone); an existing log file is written only when it is a plain file,
// not a link to one elsewhere.
void appendLine(const char* message, const std::string& value, const char* folder) {
    if (folder == nullptr || *folder == '\0') return;
    std::string path(folder);
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "TraceSink-%04d%02d%02d.log", now.wYear, now.wMonth, now.wDay);
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    path += name;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
        std::string line = stamp;
        if (message != nullptr) line += message;
        line += value;
        line += '\n';
        // One write of the whole line: appends of two processes do not interleave.
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    CloseHandle(file);
}

#else
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyFolder = 0700;

std::string logFilePath(const std::string& folder, const std::tm& now) {
    char name[64];
    std::snprintf(name, sizeof name, "TraceSink-%04d%02d%02d.log", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + name;
}

bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Appends "YYYY-MM-DD hh:mm:ss.mmm message value\n" in one write, so that lines of two
// processes do not interleave.
void appendLine(const char* message, const std::string& value, const char* folder) {
    if (folder == nullptr || *folder == '\0') return;
    std::string folderPath(folder);
    if (::mkdir(folderPath.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST) return;

    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm now{};
    time_t seconds = tv.tv_sec;
    ::localtime_r(&seconds, &now);

    int fd = ::open(logFilePath(folderPath, now).c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.tm_year + 1900,
                      now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
                      static_cast<int>(tv.tv_usec / 1000));
        std::string line = stamp;
        if (message != nullptr) line += message;
        line += value;
        line += '\n';
        writeAll(fd, line);
    }
    ::close(fd);
}

#endif
} // namespace

extern "C" TRACESINK_API void CARDSCAN_CALL logInfoStr(const char* message, const char* value, const char* folder) {
    try {
        appendLine(message, value != nullptr ? value : "", folder);
    } catch (...) {
        // A log line is never worth failing the caller for.
    }
}

extern "C" TRACESINK_API void CARDSCAN_CALL logInfoInt(const char* message, int value, const char* folder) {
    try {
        appendLine(message, std::to_string(value), folder);
    } catch (...) {
    }
}
