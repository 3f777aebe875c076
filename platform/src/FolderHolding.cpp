// The choice between a program's own folder and the installed one, the same on every system.
#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

namespace platform {

std::string folderHolding(const std::string& name, const std::string& installedFromPrograms) {
    const std::string own = programFolder();
    if (fileExists(joinPath(own, name))) return own;
    const std::string installed = installedFolder(installedFromPrograms);
    if (!installed.empty() && fileExists(joinPath(installed, name))) return installed;
    return own;
}

} // namespace platform
