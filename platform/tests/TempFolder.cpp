#include "TempFolder.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

namespace {

// CARDSCAN_TEST_TEMP when set: the Windows build's tests work in a folder of the build, since
// Wine's temporary folder ("C:\users\NAME\Temp") ends in "Temp", which the chip reader's
// log-folder rule would find before the test's own ".../Local/Temp".
std::string parentOfTestFolders() {
    const char* chosen = std::getenv("CARDSCAN_TEST_TEMP");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    return std::filesystem::temp_directory_path().string();
}

} // namespace

TempFolder::TempFolder() {
    auto made = platform::createPrivateFolder(parentOfTestFolders(), "cardscan-test-");
    if (!made) throw std::runtime_error("cannot make a temporary folder");
    path_ = *made;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace testing_support
