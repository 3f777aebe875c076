#include "ImageFolder.h"

#include <filesystem>
#include <system_error>

namespace demo {

int deleteFilesKeepingFolders(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Only a real folder is walked: a link in place of the Images folder itself is left alone.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return 0;
    int removed = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (fs::is_directory(status)) {
            removed += deleteFilesKeepingFolders(it->path().string());
        } else if (fs::remove(it->path(), error)) {
            ++removed;
        }
        error.clear();
    }
    return removed;
}

} // namespace demo
