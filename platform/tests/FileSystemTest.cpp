/*
 * Checks the file and folder functions against real files in a fresh TempFolder per test:
 * existence, copying, moving, deleting, private folders, and reading with a size limit. Later
 * steps build on what earlier ones left, so the order of statements within a test matters; ASSERT
 * guards the steps that the rest depends on. Path splitting and the temporary folder have one set
 * of expectations for Windows and another for other systems. The temporary folder tests change an
 * environment variable of the whole process and put it back afterwards.
 */
#include "platform/FileSystem.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace platform;
using testing_support::TempFolder;

namespace {

TEST(FileSystem, ExistsCreateCopyDelete) {
    TempFolder folder;
    std::string file = folder.file("a.bin");
    EXPECT_FALSE(fileExists(file));
    ASSERT_TRUE(writeWholeFile(file, "abc", 3));
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(folderExists(file));

    std::string sub = folder.file("sub");
    EXPECT_TRUE(createFolder(sub));
    EXPECT_TRUE(createFolder(sub)); // already there counts as done
    EXPECT_TRUE(folderExists(sub));
    EXPECT_FALSE(fileExists(sub));
    EXPECT_FALSE(createFolder(folder.file("x/y"))); // one level only

    std::string copy = joinPath(sub, "b.bin");
    // The old content is 18 bytes and the new one 3: a copy that wrote over the start without
    // cutting the file would leave a tail and fail the comparison.
    ASSERT_TRUE(writeWholeFile(copy, "longer old content", 18));
    ASSERT_TRUE(copyFileReplacing(file, copy));
    EXPECT_EQ(readWholeFile(copy), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // A missing source must not cost the target: the deletion below still expects to find it.
    EXPECT_FALSE(copyFileReplacing(folder.file("missing"), copy));

    EXPECT_TRUE(deleteFile(copy));
    EXPECT_FALSE(deleteFile(copy));
    EXPECT_FALSE(fileExists(copy));
}

TEST(FileSystem, PrivateFoldersMoveAndDelete) {
    TempFolder folder;
    const auto made = createPrivateFolder(folder.path(), "work-");
    ASSERT_TRUE(made);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 when the name begins with "work-", npos otherwise.
    EXPECT_EQ(made->rfind(joinPath(folder.path(), "work-"), 0), 0u);
#if defined(_WIN32)
    // The folder's own list: entries for the user alone, full control passed on to what is made
    // in it, nothing taken from the parent. Wine keeps no access lists of files (it gives back one
    // made from the Unix mode bits): the list is checked where Windows keeps it.
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    // A lambda, because a failed ASSERT returns from the enclosing function: here it leaves only
    // the access list check, as does the return under Wine, and the rest of the test still runs.
    [&] {
        if (underWine) return;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const std::wstring wide(made->begin(), made->end());
        ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor),
                  ERROR_SUCCESS);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
        // The protected flag is what keeps the parent's inheritable entries out of this list.
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        // A null list would mean that everyone has full access, the opposite of a private folder.
        ASSERT_NE(dacl, nullptr);
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        // The result is a TOKEN_USER followed by the SID it points to, so the buffer must be
        // larger than the structure alone.
        unsigned char user[256];
        DWORD size = 0;
        ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
        CloseHandle(token);
        // Gathered over all entries: one with full control and one with both inheritance flags are
        // enough, and they need not be the same entry.
        bool fullControl = false, inherited = false;
        ASSERT_GE(dacl->AceCount, 1);
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
            // The SID is stored inside the entry itself, beginning at SidStart, so the address of
            // that field is the SID.
            EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &ace->SidStart)) << "entry " << i;
            fullControl |= (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
            inherited |= (ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                         (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        }
        EXPECT_TRUE(fullControl);
        EXPECT_TRUE(inherited);
        // The list points into the descriptor, so the descriptor is freed only after the last
        // entry has been read.
        LocalFree(descriptor);
    }();
#else
    struct stat info {};
    ASSERT_EQ(::stat(made->c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
    EXPECT_NE(createPrivateFolder(folder.path(), "work-"), made);  // a new one each time
    EXPECT_FALSE(createPrivateFolder(folder.file("missing"), "work-"));

    const std::string from = joinPath(*made, "a.bin"), to = folder.file("b.bin");
    ASSERT_TRUE(writeWholeFile(from, "abc", 3));
    ASSERT_TRUE(writeWholeFile(to, "old", 3));
    EXPECT_TRUE(moveFileReplacing(from, to));
    EXPECT_FALSE(fileExists(from));
    EXPECT_EQ(readWholeFile(to), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // The source went with the first move, so a second one has nothing to move; the target must
    // survive this failure, as the last line of the test confirms.
    EXPECT_FALSE(moveFileReplacing(from, to));

    // The tree goes; what a link inside points to stays.
    ASSERT_TRUE(createFolder(joinPath(*made, "sub")));
    ASSERT_TRUE(writeWholeFile(joinPath(*made, "sub/c.bin"), "c", 1));
#if !defined(_WIN32) // making a link takes a privilege on Windows
    ASSERT_EQ(::symlink(to.c_str(), joinPath(*made, "link").c_str()), 0);
#endif
    EXPECT_TRUE(deleteFolderTree(*made));
    EXPECT_FALSE(folderExists(*made));
    EXPECT_TRUE(fileExists(to));
}

TEST(FileSystem, ReadWholeFileRespectsLimit) {
    TempFolder folder;
    std::string file = folder.file("a.bin");
    ASSERT_TRUE(writeWholeFile(file, "abcdef", 6));
    EXPECT_TRUE(readWholeFile(file, 6).has_value());
    // The limit is inclusive, and a file one byte above it gives no result at all rather than its
    // first five bytes.
    EXPECT_FALSE(readWholeFile(file, 5).has_value());
    EXPECT_FALSE(readWholeFile(folder.path()).has_value()); // a folder is not a file
}

struct PathCase {
    const char* path;
    const char* parent;
};

#if defined(_WIN32)
TEST(FileSystem, PathParts) {
    // A parent that is a root keeps its separator, since "C:" alone means the current folder of
    // that drive. Both kinds of slash separate: "a/b\c" is cut at the last one, whichever kind it
    // is.
    const PathCase cases[] = {{"C:\\a\\b.dll", "C:\\a"}, {"b.dll", "."},         {"C:\\b.dll", "C:\\"},
                              {"\\b.dll", "\\"},         {"C:b.dll", "C:"},       {"a/b\\c", "a/b"},
                              {"/a/b.dll", "/a"}};
    for (const auto& c : cases) EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(joinPath("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(joinPath("C:\\a\\", "b"), "C:\\a\\b");
    EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
}

// GetTempPath takes TMP first; the folder comes without its trailing separator.
TEST(FileSystem, TempFolderFollowsTmp) {
    const char* saved = std::getenv("TMP");
    // Copied into a string because changing the environment may invalidate the pointer getenv
    // returned.
    const std::string keep = saved != nullptr ? saved : "";
    ASSERT_EQ(_putenv_s("TMP", "C:\\Users\\Public\\Temp\\"), 0);
    EXPECT_EQ(tempFolder(), "C:\\Users\\Public\\Temp");
    _putenv_s("TMP", keep.c_str());
}
#else
TEST(FileSystem, PathParts) {
    // A bare name has the current folder as its parent, and a file directly under the root keeps
    // "/".
    const PathCase cases[] = {{"/a/b.so", "/a"}, {"b.so", "."}, {"/b.so", "/"}, {"a/b/c", "a/b"}};
    for (const auto& c : cases) EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
}

TEST(FileSystem, TempFolderFollowsTmpdir) {
    const char* saved = std::getenv("TMPDIR");
    std::string keep = saved != nullptr ? saved : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(tempFolder(), "/var/tmp");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(tempFolder(), "/tmp");
    // A variable that was not set before is removed again instead of being left behind with some
    // value.
    if (saved != nullptr) setenv("TMPDIR", keep.c_str(), 1);
    else unsetenv("TMPDIR");
}
#endif

} // namespace
