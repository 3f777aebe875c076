#include "platform/SharedLibrary.h"

#include "platform/FileSystem.h"
#include "platform/ModulePath.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::SharedLibrary;

namespace {

TEST(SharedLibrary, LoadsAndBindsByName) {
    auto library = SharedLibrary::open(TEST_MODULE_PATH);
    ASSERT_TRUE(library.loaded()) << library.error();
    auto answer = library.bind<int (*)(int)>("testModuleAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(20), 41);
    EXPECT_EQ(library.bind<int (*)(int)>("noSuchFunction"), nullptr);
}

TEST(SharedLibrary, MissingFileIsReported) {
    auto library = SharedLibrary::open("/nonexistent/libnothing.so");
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(library.error().empty());
    EXPECT_EQ(library.symbol("anything"), nullptr);
}

TEST(SharedLibrary, MovesOwnership) {
    auto first = SharedLibrary::open(TEST_MODULE_PATH);
    SharedLibrary second = std::move(first);
    EXPECT_FALSE(first.loaded());
    EXPECT_TRUE(second.loaded());
    second.close();
    EXPECT_FALSE(second.loaded());
}

// In a folder apart from the test program's (in bin/ the library's and the program's folder are
// one, and a module path that answered with the program's would pass there), and in one whose path
// is longer than the 260 characters of the old Windows limit.
TEST(ModulePath, LibraryKnowsItsOwnFolder) {
    testing_support::TempFolder elsewhere;
    const std::string name = std::filesystem::path(TEST_MODULE_PATH).filename().string();
    std::string deep = elsewhere.path();
    while (deep.size() < 300) deep = platform::joinPath(deep, std::string(40, 'd'));
    for (const std::string& folder : {elsewhere.path(), deep}) {
        SCOPED_TRACE(folder.size());
        std::filesystem::create_directories(folder);
        const std::string copy = platform::joinPath(folder, name);
        std::filesystem::copy_file(TEST_MODULE_PATH, copy);
        auto library = SharedLibrary::open(copy);
        ASSERT_TRUE(library.loaded()) << library.error();
        auto moduleFolder = library.bind<const char* (*)()>("testModuleFolder");
        ASSERT_NE(moduleFolder, nullptr);
        // The same folder (under Wine the module sees "Z:\\..." where the test wrote "/...").
        EXPECT_TRUE(std::filesystem::equivalent(std::string(moduleFolder()), folder)) << moduleFolder();
        EXPECT_FALSE(std::filesystem::equivalent(std::string(moduleFolder()), platform::programFolder())) << moduleFolder();
    }
}

TEST(ModulePath, ProgramFolderHoldsThisTest) {
    std::string folder = platform::programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(platform::folderExists(folder));
#if defined(_WIN32)
    EXPECT_EQ(folder.substr(1, 2), ":\\"); // a drive's absolute path
#else
    EXPECT_EQ(folder.front(), '/');
#endif
}

} // namespace
