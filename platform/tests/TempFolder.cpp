#include "TempFolder.h"

#include "platform/FileSystem.h"

#include <filesystem>
#include <stdexcept>

namespace testing_support {

TempFolder::TempFolder() {
    auto made = platform::createPrivateFolder(std::filesystem::temp_directory_path().string(), "cardscan-test-");
    if (!made) throw std::runtime_error("cannot make a temporary folder");
    path_ = *made;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace testing_support
