/*
 * Wraps POSIX file calls and std::filesystem so that callers get a bool or an optional instead of
 * errno. Functions that open a file hold it in a Descriptor, so every early return closes it, and
 * both functions that write send their bytes through writeAll. Nothing is remembered between
 * calls.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes a descriptor at scope end.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// write() may take fewer bytes than offered, so pointer and count advance by what it took: 60 of
// 100 accepted leaves 40 for the next round. A size of 0 succeeds without a call.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool folderExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createFolder(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // EEXIST also comes back when a regular file has the name, so only a real folder counts as
    // success.
    return errno == EEXIST && folderExists(path);
}

bool copyFileReplacing(const std::string& from, const std::string& to) {
    Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return false;
    struct stat info {};
    // The source is checked before the destination is opened, because O_TRUNC would already have
    // emptied that file.
    if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777)};
    if (out.fd < 0) return false;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!writeAll(out.fd, buffer, static_cast<std::size_t>(got))) return false;
    }
    return true;
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool moveFileReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // rename() cannot cross file systems and reports EXDEV; only then is a copy tried. The source
    // is deleted after the copy has succeeded, so a failed copy leaves it in place.
    if (errno != EXDEV) return false;
    return copyFileReplacing(from, to) && deleteFile(from);
}

std::optional<std::string> createPrivateFolder(const std::string& parent, const std::string& prefix) {
    // mkdtemp replaces the six X's inside this string, which is why it must be writable and is
    // also the result.
    std::string pattern = joinPath(parent, prefix + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;  // mkdtemp makes it 0700
    return pattern;
}

bool deleteFolderTree(const std::string& path) {
    std::error_code error;
    // A path that does not exist is no error, so the result is true for it.
    std::filesystem::remove_all(path, error);  // does not follow links
    return !error;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string parentFolder(std::string_view path) {
    // "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
    auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return tmp;
    return "/tmp";
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::size_t maxBytes) {
    Descriptor in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The limit is applied before the buffer is allocated.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // An empty file skips the loop and returns an empty vector, distinct from the nullopt of a
    // failure.
    while (done < data.size()) {
        ssize_t got = ::read(in.fd, data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt; // error, or the file shrank under us
        done += static_cast<std::size_t>(got);
    }
    return data;
}

bool writeWholeFile(const std::string& path, const void* data, std::size_t size, unsigned permissions) {
    Descriptor out{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions)};
    if (out.fd < 0) return false;
    // A file that was there keeps its mode through open(): narrow it before writing.
    if (permissions != 0666 && ::fchmod(out.fd, permissions) != 0) return false;
    return writeAll(out.fd, static_cast<const std::uint8_t*>(data), size);
}

} // namespace platform
