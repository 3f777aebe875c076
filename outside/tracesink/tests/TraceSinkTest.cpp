/*
 * Checks the logging calls from outside, through what they leave in a temporary folder. The tests
 * log a line or two, find the day's file by the shape of its name and look at its bytes or its
 * mode bits. The calls return no result, so the files are the only evidence.
 */
#include "TraceSink.h"

#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

using testing_support::TempFolder;

namespace {

// The one log file of the folder (the test does not run across midnight, or retries).
std::string onlyLogFile(const std::string& folder) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // The name has 22 characters: 10 for the prefix, 8 for the date, 4 for the ending. Other
        // files in the folder are passed over.
        if (name.rfind("TraceSink-", 0) == 0 && name.size() == 22 && name.ends_with(".log")) {
            EXPECT_TRUE(found.empty()) << "two log files";
            found = entry.path().string();
        }
    }
    // Empty when no log file was found, so callers test for that.
    return found;
}

std::string contentOf(const std::string& path) {
    auto bytes = platform::readWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

#if !defined(_WIN32) // Windows files have no mode bits: they take the rights of their folder
mode_t modeOf(const std::string& path) {
    // lstat describes a link itself rather than its target; the mask drops the file type bits.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
#endif

TEST(TraceSink, AppendsOneTimestampedLinePerCallInOwnerOnlyFile) {
    TempFolder folder;
    const char gbkSuccess[] = "\xB3\xC9\xB9\xA6"; // "成功"
    logInfoStr("SDT_OpenPort: ", gbkSuccess, folder.path().c_str());
    // The added slash must lead to the same file as the first call, or two lines would not be
    // found together.
    logInfoInt("port ", -1001, (folder.path() + "/").c_str());
    std::string file = onlyLogFile(folder.path());
    ASSERT_FALSE(file.empty());
#if !defined(_WIN32)
    EXPECT_EQ(modeOf(file), 0600u);
#endif

    std::string text = contentOf(file);
    auto firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    std::string first = text.substr(0, firstEnd);
    // Keeps its newline, so the comparison below also shows that nothing follows the second line.
    std::string second = text.substr(firstEnd + 1);
    // "YYYY-MM-DD hh:mm:ss.mmm " then message and value.
    ASSERT_GE(first.size(), 24u);
    EXPECT_EQ(first[4], '-');
    EXPECT_EQ(first[19], '.');
    EXPECT_EQ(first.substr(24), std::string("SDT_OpenPort: ") + gbkSuccess);
    EXPECT_EQ(second.substr(24), "port -1001\n");
}

TEST(TraceSink, CreatesMissingFolderForOwnerOnly) {
    TempFolder folder;
    std::string logs = folder.file("QF-305");
    logInfoStr("m", "v", (logs + "/").c_str());
#if !defined(_WIN32)
    EXPECT_EQ(modeOf(logs), 0700u);
#endif
    EXPECT_FALSE(onlyLogFile(logs).empty());
}

TEST(TraceSink, SkipsFoldersThatCannotBeWritten) {
    TempFolder folder;
    logInfoStr("m", "v", folder.file("a/b/c").c_str()); // two levels missing
    logInfoStr("m", "v", "");
    logInfoStr("m", "v", nullptr);
    logInfoStr(nullptr, nullptr, folder.path().c_str()); // an empty line is still a line
    EXPECT_FALSE(std::filesystem::exists(folder.file("a")));
    // Message and value were both null, so a space can only come from the timestamp.
    EXPECT_NE(contentOf(onlyLogFile(folder.path())).find(' '), std::string::npos);
}

#if !defined(_WIN32) // making a link takes a privilege on Windows
TEST(TraceSink, LeavesPlantedLinkAlone) {
    TempFolder folder;
    logInfoStr("m", "v", folder.path().c_str());
    std::string file = onlyLogFile(folder.path());
    ASSERT_FALSE(file.empty());
    std::string target = folder.file("elsewhere.txt");
    ASSERT_TRUE(platform::writeWholeFile(target, "", 0));
    // The first call served to learn today's file name; it must be free before a link can take it.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    logInfoStr("secret", "data", folder.path().c_str());
    EXPECT_EQ(contentOf(target), "");
}
#endif

} // namespace
