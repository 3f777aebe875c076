#pragma once
// The library's folders and the fixed widths of its path buffers.
//
// Paths are built by plain concatenation of a folder text that ends in '/' and a file name, and
// each kind of path has a fixed width (bytes, terminator included). A path that does not fit its
// width is refused by the caller, never cut or written past.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace chipreader {

inline constexpr std::size_t kModuleFolderWidth = 260;
inline constexpr std::size_t kBoundPathWidth = 256; // the outside libraries and "config.ini"
inline constexpr std::size_t kLogFolderWidth = 256;
inline constexpr std::size_t kWorkPathWidth = 200; // "WZ.txt", "XP.wlt", "fg.bin", "XP.bmp"
inline constexpr std::size_t kNetDecoderPathWidth = 128;
inline constexpr std::size_t kTargetWidth = 256; // a photo's target name

// folder + name when it fits in `width` bytes with its terminator; empty otherwise.
std::string pathWithin(std::string_view folder, std::string_view name, std::size_t width);

// The text without its trailing '/' (but "/" itself stays).
std::string withoutTrailingSlashes(std::string_view path);

// The log folder when the library's own folder cannot take the log: "QF-305/" beside the
// temporary folder. The temporary folder is cut right after the '/' that begins its first
// "/Temp" (so ".../Local/Temp" gives ".../Local/QF-305/"); without one, the folder goes inside
// the temporary folder. Empty when the result does not fit kLogFolderWidth.
std::string logFolderBesideTemp(std::string_view tempFolder);

// The log folder actually used in place of `folder` (a result of logFolderBesideTemp): with the
// user's id appended ("QF-305-1000/") where the folder holding it is shared by all users, created
// with mode 0700, and used only when it is the current user's own folder closed to others (empty
// otherwise, and for an empty `folder`).
std::string privateLogFolder(const std::string& folder);

// Settings fixed when the library is loaded.
struct LoadSettings {
    std::string moduleFolder; // ends in '/'; empty when unknown
    std::string logFolder;    // ends in '/'; empty when there is none
    int logLevel = 0;
};

// The load-time rules: the module folder, "config.ini"'s [param] logLevel (1 when missing), and
// the log folder: the module folder when "config.ini" opens for reading and writing, otherwise
// the folder beside the temporary folder, created (owner only) when missing.
LoadSettings settingsAtLoad(std::string_view moduleFolder, std::string_view tempFolder);

// The folders to create, in order from the root down, so that `target`'s folder exists: every
// prefix before a '/' that does not exist yet. Nothing when the target itself already exists or
// has no '/'.
std::vector<std::string> foldersToCreate(std::string_view target,
                                         const std::function<bool(const std::string&)>& exists);

// Whether the folder-creation walk of a save has room for the target's folder part (up to its
// last '/') in its kTargetWidth-byte prefix buffer; true when no walk is needed (no '/', or the
// target exists). A long file name in an existing folder needs no room there.
bool creationWalkFits(std::string_view target);

// Creates them; false when one cannot be created.
bool createFoldersOnTheWay(std::string_view target);

} // namespace chipreader
