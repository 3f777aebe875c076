#pragma once
// Paths cross the scanner SDK's boundary as GBK text, like every other text there. The program's
// own paths are UTF-8; a path with a character that GBK cannot say (a folder named "Søren") goes
// through a private work folder whose path can, and its files are moved to where they belong.
#include <optional>
#include <string>

namespace demo {

class SdkWorkFolder {
public:
    SdkWorkFolder() = default;
    ~SdkWorkFolder();  // deletes the folder with what is left in it
    SdkWorkFolder(const SdkWorkFolder&) = delete;
    SdkWorkFolder& operator=(const SdkWorkFolder&) = delete;

    // The folder (UTF-8), made 0700 at the first use in the temporary folder (or in /tmp when
    // that one's path has no GBK form); empty when it cannot be made.
    const std::string& path();

private:
    std::string path_;
};

// How a file or folder that the program names is handed to the SDK.
struct SdkPath {
    std::string gbk;    // what the SDK is given; empty when no form of the path can be given
    std::string local;  // where the SDK's file then lies (UTF-8): the path itself, or in the work folder
    bool moved() const;
    std::string wanted;  // the path the program asked for (UTF-8)
};

// A file the SDK writes: at its own path when it can be said in GBK, else under its name in the
// work folder, to be moved to its path afterwards with `placeWritten`.
SdkPath sdkFileToWrite(const std::string& utf8, SdkWorkFolder& work);
// Moves what the SDK wrote to the path the program asked for; true when it is there.
bool placeWritten(const SdkPath& path);

// A folder the SDK writes into: itself when it can be said in GBK, else the work folder.
SdkPath sdkFolderToWrite(const std::string& utf8, SdkWorkFolder& work);

// A file the SDK reads: itself when it can be said in GBK, else a copy in the work folder.
SdkPath sdkFileToRead(const std::string& utf8, SdkWorkFolder& work);

} // namespace demo
