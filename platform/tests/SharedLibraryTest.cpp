#include "platform/SharedLibrary.h"

#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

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

TEST(ModulePath, LibraryKnowsItsOwnFolder) {
    auto library = SharedLibrary::open(TEST_MODULE_PATH);
    ASSERT_TRUE(library.loaded());
    auto folder = library.bind<const char* (*)()>("testModuleFolder");
    ASSERT_NE(folder, nullptr);
    // The same folder (under Wine the module sees "Z:\\..." where the build wrote "/...").
    EXPECT_TRUE(std::filesystem::equivalent(std::string(folder()), platform::parentFolder(TEST_MODULE_PATH)))
        << folder();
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
