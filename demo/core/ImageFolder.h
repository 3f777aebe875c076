#pragma once
// Deleting the saved images when the program closes.
#include <string>

namespace demo {

// Deletes every file in `folder` and in all its subfolders; the folders themselves stay.
// A symbolic link is removed as a link and never followed, so a link placed in the folder cannot
// make the program delete files elsewhere. Returns the number of entries removed.
int deleteFilesKeepingFolders(const std::string& folder);

} // namespace demo
