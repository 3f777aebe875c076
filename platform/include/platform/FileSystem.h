#pragma once
// File and folder helpers with plain results: nothing here throws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Folders in a path: '/' on Linux; '\\' on Windows, which reads '/' as one too.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif
constexpr bool isPathSeparator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

bool fileExists(const std::string& path);   // a regular file (or a link to one)
bool folderExists(const std::string& path);

// Creates one folder level; the parent must exist. True when the folder exists afterwards.
bool createFolder(const std::string& path);

// Copies `from` over `to`, replacing an existing file. False when either side fails.
bool copyFileReplacing(const std::string& from, const std::string& to);

// Deletes a file. False when there was nothing to delete or it could not be deleted.
bool deleteFile(const std::string& path);

// Moves a file over `to`, replacing an existing file, also from one file system to another.
bool moveFileReplacing(const std::string& from, const std::string& to);

// Creates a new folder that only its owner may enter (0700), named `prefix` and six random
// characters, inside `parent`. Nothing when it cannot be made.
std::optional<std::string> createPrivateFolder(const std::string& parent, const std::string& prefix);

// Deletes a folder with everything in it; links inside are removed as links, never followed.
bool deleteFolderTree(const std::string& path);

// "folder/name" ("folder\\name" on Windows); a trailing separator of the folder is not doubled.
std::string joinPath(std::string_view folder, std::string_view name);

// The folder part of a path without its trailing '/' ("/a/b.so" -> "/a", "b" -> ".").
std::string parentFolder(std::string_view path);

// The system temporary folder: $TMPDIR when set and non-empty, otherwise "/tmp" (Windows: the
// folder that GetTempPath names, without its trailing separator).
std::string tempFolder();

// The whole file, or nothing when it cannot be read or is larger than maxBytes.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path,
                                                       std::size_t maxBytes = SIZE_MAX);

// Writes (creating or truncating) the file. False on any failure.
// `permissions` of 0600 makes the file its owner's alone, also when it existed before.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size, unsigned permissions = 0666);

} // namespace platform
