// The log folder beside the temporary folder holds card holders' data: it must be the current
// user's own, closed to others, and one user's folder must not keep another user's log out.
#include "Paths.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace chipreader::testing {
namespace {

using testing_support::TempFolder;

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(PrivateLogFolder, CreatedForItsOwnerOnly) {
    TempFolder temp;
    const std::string folder = temp.path() + "/QF-305/";
    EXPECT_EQ(privateLogFolder(folder), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(privateLogFolder(folder), folder);  // the user's own folder is used again
    EXPECT_EQ(privateLogFolder(""), "");
}

TEST(PrivateLogFolder, FolderOpenToOthersIsNotUsed) {
    TempFolder temp;
    const std::string folder = temp.path() + "/QF-305/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(privateLogFolder(folder), "");
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    EXPECT_EQ(privateLogFolder(folder), "");
}

TEST(PrivateLogFolder, AnotherUsersFolderIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    TempFolder temp;
    const std::string folder = temp.path() + "/QF-305/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    EXPECT_EQ(privateLogFolder(folder), "");
}

TEST(PrivateLogFolder, ALinkInPlaceOfTheFolderIsNotFollowed) {
    TempFolder temp;
    const std::string target = temp.path() + "/elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), (temp.path() + "/QF-305").c_str()), 0);
    EXPECT_EQ(privateLogFolder(temp.path() + "/QF-305/"), "");
}

TEST(PrivateLogFolder, SharedTemporaryFolderGivesEachUserTheirOwn) {
    TempFolder temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 01777), 0);  // like /tmp
    const std::string mine = temp.path() + "/QF-305-" + std::to_string(::geteuid()) + "/";
    // Someone else's "QF-305" there changes nothing for this user.
    ASSERT_EQ(::mkdir((temp.path() + "/QF-305").c_str(), 0777), 0);
    EXPECT_EQ(privateLogFolder(temp.path() + "/QF-305/"), mine);
    EXPECT_EQ(modeOf(mine), 0700u);
}

} // namespace
} // namespace chipreader::testing
