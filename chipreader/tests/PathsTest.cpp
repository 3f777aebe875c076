// Load-time settings, the log folder rule, path widths and the folder walk.
#include "Paths.h"

#include "TempFolder.h"
#include "UnwritableFile.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <set>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace chipreader {
namespace {

// The separator that the library appends to the folders it keeps.
const std::string kSep(1, platform::kPathSeparator);

using testing_support::TempFolder;

TEST(Paths, LogFolderBesideTheTemporaryFolder) {
    struct Case {
        std::string temp, folder;
    };
    // The path is cut at the first "/Temp" and "QF-305" put there; without one it is appended to
    // the whole path. The limit is 255 characters plus terminator: a slash and 246 letters make
    // 247, and separator, name and separator add 8, giving 255. One letter more gives 256 and an
    // empty result.
    const Case cases[] = {
        {"/home/u/AppData/Local/Temp", "/home/u/AppData/Local/QF-305" + kSep},
        {"/home/u/AppData/Local/Temp/", "/home/u/AppData/Local/QF-305" + kSep},
        {"/a/Temp/b/Temp", "/a/QF-305" + kSep},
        {"/x/Temporary/y", "/x/QF-305" + kSep}, // the first "/Temp", wherever it ends
        {"/tmp", "/tmp" + kSep + "QF-305" + kSep},
        {"/var/temp/", "/var/temp/QF-305" + kSep}, // case-sensitive
        {"", ""},
        {"/" + std::string(300, 't'), ""},
        {"/" + std::string(246, 't'), "/" + std::string(246, 't') + kSep + "QF-305" + kSep},
        {"/" + std::string(247, 't'), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logFolderBesideTemp(c.temp), c.folder) << c.temp;
}

TEST(Paths, WidthsAndSlashes) {
    // The width counts the terminator. "/a/WZ.txt" has 9 characters and just fits into 10, while
    // "/ab/WZ.txt" would need 11 and gives an empty path instead of a cut one.
    EXPECT_EQ(pathWithin("/a/", "WZ.txt", 10), "/a/WZ.txt");
    EXPECT_EQ(pathWithin("/ab/", "WZ.txt", 10), "");
    EXPECT_EQ(withoutTrailingSlashes("/a/b//"), "/a/b");
    // The root's single slash stays, as removing it would leave no path at all.
    EXPECT_EQ(withoutTrailingSlashes("/"), "/");
    EXPECT_EQ(withoutTrailingSlashes(""), "");
}

// Runs settingsAtLoad on two separate folders: module_ takes the place of the library's folder and
// temp_ holds the surroundings of the temporary folder. A test can therefore tell from the path
// which of the two was chosen for the log.
class LoadTime : public ::testing::Test {
  protected:
    void writeConfig(const std::string& text) {
        ASSERT_TRUE(platform::writeWholeFile(module_.file("config.ini"), text.data(), text.size()));
    }
    LoadSettings load() { return settingsAtLoad(module_.path(), temp_.path() + "/Local/Temp"); }
    std::string besideTemp() const { return temp_.path() + "/Local/QF-305" + kSep; }
    // Creates just "Local", the parent in which QF-305 may be made. "Local/Temp" is never created,
    // as its name alone decides the log folder.
    void SetUp() override { ASSERT_TRUE(platform::createFolder(temp_.file("Local"))); }

    TempFolder module_;
    TempFolder temp_;
};

TEST_F(LoadTime, ConfigWithoutSectionLogsIntoTheModuleFolder) {
    // The file exists and can be written, which is enough to log into the module folder. The level
    // falls back to 1, and no folder may appear beside the temporary one.
    writeConfig("; nothing here\n");
    LoadSettings s = load();
    EXPECT_EQ(s.moduleFolder, module_.path() + kSep);
    EXPECT_EQ(s.logLevel, 1);
    EXPECT_EQ(s.logFolder, module_.path() + kSep);
    EXPECT_FALSE(platform::folderExists(besideTemp()));
}

TEST_F(LoadTime, LogLevelValues) {
    struct Case {
        const char* config;
        int level;
    };
    // Section and key match in any letter case, and spaces around "=" are ignored. A number ends
    // at the first other character, so "1x" is 1, and an empty value gives the default 1.
    const Case cases[] = {{"[param]\nlogLevel=0\n", 0},
                          {"[PARAM]\nLOGLEVEL = 2\n", 2},
                          {"[param]\nlogLevel=1x\n", 1},
                          {"[param]\nlogLevel=\n", 1}};
    for (const auto& c : cases) {
        writeConfig(c.config);
        EXPECT_EQ(load().logLevel, c.level) << c.config;
    }
}

TEST_F(LoadTime, MissingConfigLogsBesideTheTemporaryFolder) {
    // No writeConfig comes first, so the file is missing: the level is still 1, but the log moves
    // to the other folder, which loading creates.
    LoadSettings missing = load();
    EXPECT_EQ(missing.logLevel, 1);
    EXPECT_EQ(missing.logFolder, besideTemp());
    EXPECT_TRUE(platform::folderExists(besideTemp()));
#if !defined(_WIN32) // a Windows folder has the rights of its parent
    struct stat info {};
    ASSERT_EQ(::stat(besideTemp().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "owner only";
#endif
}

TEST_F(LoadTime, ReadOnlyConfigCountsButLogsBesideTheTemporaryFolder) {
    writeConfig("[param]\nlogLevel=0\n");
    const chipreader_testing::UnwritableFile unwritable(module_.file("config.ini"));
    if (!unwritable.reason().empty())
        GTEST_SKIP() << "config.ini cannot be made unwritable: " << unwritable.reason();
    // Reading and writing count separately: the level 0 comes from the file, while the folder is
    // chosen by the file not being writable.
    LoadSettings readOnly = load();
    EXPECT_EQ(readOnly.logLevel, 0) << "still read";
    EXPECT_EQ(readOnly.logFolder, besideTemp());
}

TEST_F(LoadTime, UnknownOrTooLongModuleFolder) {
    // With no module folder there is no config to read, and the level is 0, not the 1 of a missing
    // file. A folder name of 300 characters is too long and is treated as unknown.
    LoadSettings unknown = settingsAtLoad("", temp_.path());
    EXPECT_EQ(unknown.moduleFolder, "");
    EXPECT_EQ(unknown.logLevel, 0);
    EXPECT_EQ(unknown.logFolder, temp_.path() + kSep + "QF-305" + kSep);
    EXPECT_EQ(settingsAtLoad("/" + std::string(300, 'm'), temp_.path()).moduleFolder, "");
}

// foldersToCreate asks the given predicate and not the disk, so the set is the whole world of this
// test. Parents must come first, since a folder can be created only inside one that exists.
TEST(FolderWalk, PlansEveryMissingFolderFromTheRootDown) {
    std::set<std::string> existing{"/", "/d", "/d/a", "rel", "/d/file.bmp"};
    auto exists = [&existing](const std::string& p) { return existing.count(p) != 0; };
    struct Case {
        const char* target;
        std::vector<std::string> folders;
    };
    // The part after the last slash is the file name and is not planned. For "/d/a/n/" that part
    // is empty, so "n" itself counts as a folder.
    const Case cases[] = {
        {"/d/a/b/c/photo.bmp", {"/d/a/b", "/d/a/b/c"}},
        {"/e/photo.bmp", {"/e"}},
        {"/d/file.bmp", {}}, // the target exists: nothing to create
        {"photo.bmp", {}},   // no folder part
        {"rel/x/p.bmp", {"rel/x"}},
        {"/d/a/n/", {"/d/a/n"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foldersToCreate(c.target, exists), c.folders) << c.target;
}

TEST(FolderWalk, CreatesThemOnDisk) {
    TempFolder root;
    EXPECT_TRUE(createFoldersOnTheWay(root.file("a/b/photo.bmp")));
    EXPECT_TRUE(platform::folderExists(root.file("a/b")));
    // A plain file named "f" blocks the way: no folder can be made below it, and the walk must
    // report this.
    ASSERT_TRUE(platform::writeWholeFile(root.file("f"), "", 0));
    EXPECT_FALSE(createFoldersOnTheWay(root.file("f/g/photo.bmp")));
}

} // namespace
} // namespace chipreader
