// The Windows side of the file helpers: ANSI paths (the system's code page), '\' between folders
// ('/' is read as one too), private folders with an access list for the user alone. The
// paths go to the wide-character functions, converted from the ANSI code page as the "A"
// functions do, but without their limit of MAX_PATH characters.
#include "platform/FileSystem.h"

#include "AnsiPath.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace platform {

namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

std::wstring wide(const std::string& path) { return win::widePath(path); }

// Closes a stdio stream at scope end.
struct Stream {
    std::FILE* file;
    ~Stream() {
        if (file != nullptr) std::fclose(file);
    }
};

} // namespace

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool folderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createFolder(const std::string& path) {
    if (path.empty()) return false;
    if (CreateDirectoryW(wide(path).c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && folderExists(path);
}

bool copyFileReplacing(const std::string& from, const std::string& to) {
    return CopyFileW(wide(from).c_str(), wide(to).c_str(), FALSE) != 0;
}

bool deleteFile(const std::string& path) { return DeleteFileW(wide(path).c_str()) != 0; }

bool moveFileReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

// The folder's own access list grants the user alone full control, passed on to everything made
// in it, and takes nothing from its parent (the Windows form of a 0700 folder): a temporary folder
// elsewhere than the user's own, or one whose parent grants others, stays private all the same.
namespace {

struct LocalMemory {
    void* memory = nullptr;
    ~LocalMemory() {
        if (memory != nullptr) LocalFree(memory);
    }
};

// "D:P(A;OICI;FA;;;<the user's SID>)" as a security descriptor; empty when the user is unknown.
bool userOnlyDescriptor(LocalMemory& descriptor) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool known = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!known) return false;
    LocalMemory sidText;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) return false;
    sidText.memory = text;
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(text) + L")";
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor.memory,
                                                                nullptr) != 0;
}

} // namespace

std::optional<std::string> createPrivateFolder(const std::string& parent, const std::string& prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    LocalMemory descriptor;
    if (!userOnlyDescriptor(descriptor)) return std::nullopt;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.memory, FALSE};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
        const std::string path = joinPath(parent, name);
        if (CreateDirectoryW(wide(path).c_str(), &attributes)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

bool deleteFolderTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);  // does not follow links or junctions
    return !error;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !isPathSeparator(path.back())) path += '\\';
    path += name;
    return path;
}

std::string parentFolder(std::string_view path) {
    auto separator = path.find_last_of(kPathSeparators);
    if (separator == std::string_view::npos) {
        // "C:name" lies in the current folder of drive C:.
        if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
        return ".";
    }
    // The root of a drive ("C:\") or of the current drive ("\") keeps its separator.
    if (separator == 0 || (separator == 2 && path[1] == ':')) return std::string(path.substr(0, separator + 1));
    return std::string(path.substr(0, separator));
}

std::string tempFolder() {
    const std::wstring wideFolder = win::growingText([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
    if (wideFolder.empty()) return "C:\\Windows\\Temp";
    std::string folder = win::ansiPath(wideFolder);
    // A folder that the code page cannot say (a user "Søren" on a Chinese system) is given by its
    // short name, which it can: the libraries take their paths as that text.
    if (win::widePath(folder) != wideFolder) {
        const std::wstring shortFolder = win::growingText(
            [&wideFolder](wchar_t* buffer, DWORD size) { return GetShortPathNameW(wideFolder.c_str(), buffer, size); });
        if (!shortFolder.empty() && win::widePath(win::ansiPath(shortFolder)) == shortFolder) folder = win::ansiPath(shortFolder);
    }
    // "C:\Users\x\AppData\Local\Temp\" without its last separator, as folders are kept here;
    // the root of a drive keeps it.
    if (folder.size() > 3 && isPathSeparator(folder.back())) folder.pop_back();
    return folder;
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::size_t maxBytes) {
    if (!fileExists(path)) return std::nullopt;
    Stream in{_wfopen(wide(path).c_str(), L"rb")};
    if (in.file == nullptr) return std::nullopt;
    if (_fseeki64(in.file, 0, SEEK_END) != 0) return std::nullopt;
    const long long size = _ftelli64(in.file);
    if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes || _fseeki64(in.file, 0, SEEK_SET) != 0)
        return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (!data.empty() && std::fread(data.data(), 1, data.size(), in.file) != data.size()) return std::nullopt;
    return data;
}

// Windows files carry no mode bits: a file is as private as the folder it is made in, so
// `permissions` has no effect here.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size, unsigned) {
    std::FILE* file = _wfopen(wide(path).c_str(), L"wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace platform
