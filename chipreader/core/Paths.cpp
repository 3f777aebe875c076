#include "Paths.h"

#include "platform/FileSystem.h"
#include "platform/Ini.h"

#include <cerrno>
#include <cstdio>
#include <string>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace chipreader {

namespace {

using platform::isPathSeparator;
using platform::kPathSeparator;

bool pathExists(const std::string& path) {
    return platform::fileExists(path) || platform::folderExists(path);
}

#if defined(_WIN32)
// Windows gives each user a temporary folder of their own, and a folder made there inherits its
// rights (the user, the system, administrators): nothing is shared by every user.
bool worldWritable(const std::string&) { return false; }

std::string userSuffix() { return {}; }

// The log folder holds card holders' personal data: a real folder, not a link (a junction) to
// one elsewhere.
std::string ownLogFolder(const std::string& folder) {
    const std::string path = withoutTrailingSlashes(folder);
    if (!platform::createFolder(path)) return {};
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
    return folder;
}
#else
bool worldWritable(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0;
}

std::string userSuffix() { return "-" + std::to_string(::geteuid()); }

// The log folder holds card holders' personal data. Creates it readable by its owner only, or checks the one that is there: a real
// folder (not a link) of the current user that nobody else may enter. Another user's folder, or
// one open to others, is never written into: the result is then empty (no log).
std::string ownLogFolder(const std::string& folder) {
    const std::string path = withoutTrailingSlashes(folder);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return folder;
}
#endif

bool opensForReadingAndWriting(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb+");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

} // namespace

std::string pathWithin(std::string_view folder, std::string_view name, std::size_t width) {
    if (folder.size() + name.size() + 1 > width) return {};
    std::string path(folder);
    path += name;
    return path;
}

std::string withoutTrailingSlashes(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && isPathSeparator(path[end - 1]))
        --end;
    return std::string(path.substr(0, end));
}

std::string logFolderBesideTemp(std::string_view tempFolder) {
    if (tempFolder.empty() || tempFolder.size() + 1 > kLogFolderWidth) return {};
    std::string folder(tempFolder);
    if (!isPathSeparator(folder.back())) folder += kPathSeparator;
    std::size_t temp = 0;
    while (temp < folder.size() && !(isPathSeparator(folder[temp]) && folder.compare(temp + 1, 4, "Temp") == 0))
        ++temp;
    if (temp < folder.size()) folder.resize(temp + 1);
    folder += "QF-305";
    folder += kPathSeparator;
    if (folder.size() + 1 > kLogFolderWidth) return {};
    return folder;
}

std::string privateLogFolder(const std::string& folder) {
    if (folder.empty()) return {};
    std::string chosen = folder;
    // Where every user shares the folder that holds it (/tmp), the name carries the user's id, so
    // that one user's log folder cannot keep another user's log out.
    const std::string parent = platform::parentFolder(withoutTrailingSlashes(folder));
    if (worldWritable(parent)) {
        chosen = withoutTrailingSlashes(folder) + userSuffix() + kPathSeparator;
        if (chosen.size() + 1 > kLogFolderWidth) return {};
    }
    return ownLogFolder(chosen);
}

LoadSettings settingsAtLoad(std::string_view moduleFolder, std::string_view tempFolder) {
    LoadSettings settings;
    if (!moduleFolder.empty()) {
        std::string folder(moduleFolder);
        if (!isPathSeparator(folder.back())) folder += kPathSeparator;
        if (folder.size() + 1 <= kModuleFolderWidth) settings.moduleFolder = folder;
    }
    std::string config = settings.moduleFolder.empty()
                             ? std::string()
                             : pathWithin(settings.moduleFolder, "config.ini", kBoundPathWidth);
    if (!config.empty()) settings.logLevel = platform::readProfileInt("param", "logLevel", 1, config);
    if (!config.empty() && opensForReadingAndWriting(config) &&
        settings.moduleFolder.size() + 1 <= kLogFolderWidth) {
        settings.logFolder = settings.moduleFolder;
    } else {
        settings.logFolder = privateLogFolder(logFolderBesideTemp(tempFolder));
    }
    return settings;
}

std::vector<std::string> foldersToCreate(std::string_view target,
                                         const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> folders;
    std::size_t last = target.find_last_of(platform::kPathSeparators);
    if (last == std::string_view::npos) return folders;
    if (exists(withoutTrailingSlashes(target))) return folders;
    for (std::size_t i = 0; i <= last; ++i) {
        if (!isPathSeparator(target[i]) || i == 0) continue; // the root always exists
        std::string prefix(target.substr(0, i));
        if (isPathSeparator(target[i - 1])) continue; // "a//b": the same folder again
        if (!exists(prefix)) folders.push_back(prefix);
    }
    return folders;
}

bool creationWalkFits(std::string_view target) {
    std::size_t last = target.find_last_of(platform::kPathSeparators);
    if (last == std::string_view::npos || pathExists(withoutTrailingSlashes(target))) return true;
    return last + 2 <= kTargetWidth; // bytes 0..last and a terminator
}

bool createFoldersOnTheWay(std::string_view target) {
    for (const std::string& folder : foldersToCreate(target, pathExists)) {
        if (!platform::createFolder(folder)) return false;
    }
    return true;
}

} // namespace chipreader
