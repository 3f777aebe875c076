// The delivered library loaded like a host loads it, against the reader simulator.
#include "LibraryFolder.h"
#include "platform/SharedLibrary.h"
#include "UnwritableFile.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Image.h"

#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <filesystem>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace chipreader::testing {
namespace {

// Each test builds a LibraryFolder from two texts, the library's config and the script of the
// simulated reader, loads the library from that folder and calls its exports through the Exports
// table. A card session runs in a fixed order: InitComm, Authenticate, ReadContent, then the
// getters and SavePhoto, and CloseComm last. Results come back as plain decimal codes, with 0 for
// success, as text in the caller's buffers, and as files in the folder. The tests therefore look
// at return values, buffers, the files left behind and the log text.
constexpr const char* kLogOn = "[param]\nlogLevel=1\n";

// A missing folder gives empty text, because directory_iterator would throw on it. rfind with
// position 0 is a "starts with" test. Directory order is unspecified, so callers may search the
// joined text or test it for emptiness, but not rely on the order of files.
std::string allLogText(const std::string& folder) {
    std::string text;
    if (!std::filesystem::exists(folder)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("TraceSink-", 0) != 0) continue;
        auto bytes = platform::readWholeFile(entry.path().string());
        if (bytes) text.append(bytes->begin(), bytes->end());
    }
    return text;
}

// One simulated card and what the host must see of it. setup is the simulator's script, mark the
// character that GetidCardType must write.
struct CardCase {
    const char* name;
    const char* setup;
    char mark;
    // Pairs a member of Exports with the text its function must give. The member type is that of a
    // pointer to ZOLT_GetName, so a getter listed here must have that same signature.
    std::vector<std::pair<decltype(&ZOLT_GetName) Exports::*, const char*>> fields;
    int sexCode, nationCode;
};

TEST(Library, ReadsTheThreeCardTypesThroughTheSimulator) {
    // The scripts set just some fields, and the simulator fills in the rest. The resident's id
    // carries 19800101 while GetBirth must give 19900307, so the birth date is a field of its own
    // and is not derived from the id.
    const CardCase cases[] = {
        {"resident",
         "[card]\ntype=resident\nname=王五\nsex=1\nnation=05\nid=650102198001010011\naddress="
         "新疆乌鲁木齐市天山区1号\n"
         "newAddress=新疆乌鲁木齐市沙依巴克区2号\n",
         ' ',
         {{&Exports::GetName, "王五"},
          {&Exports::GetNation, "维吾尔"},
          {&Exports::GetSex, "男"},
          {&Exports::GetID, "650102198001010011"},
          {&Exports::GetAddress, "新疆乌鲁木齐市天山区1号"},
          {&Exports::GetNewAddress, "新疆乌鲁木齐市沙依巴克区2号"},
          {&Exports::GetBirth, "19900307"}},
         1,
         5},
        {"foreign",
         "[card]\ntype=foreign\nname=MUELLER, "
         "ANNA\nchineseName=安娜\nsex=2\nnationality=DEU\nbirth=19850505\n"
         "id=DEU310085050501\nvalidFrom=20210101\nvalidTo=20310101\n",
         'I',
         {{&Exports::GetName, "MUELLER, ANNA 安娜"},
          {&Exports::GetSex, "女/F"},
          {&Exports::GetNation, "DEU"},
          {&Exports::GetDepartment, "公安部/Ministry of Public Security"},
          {&Exports::GetAddress, ""},
          {&Exports::GetBirth, "19850505"},
          {&Exports::GetISSUE, "20210101"}},
         2,
         98},
        {"residence",
         "[card]\ntype=residence\nname=林志明\nsex=1\nnation=00\npassNumber=T12345678\nissueCount=03\n",
         'J',
         {{&Exports::GetName, "林志明"},
          {&Exports::GetidCardNumber, "T12345678"},
          {&Exports::GetidSignedTime, "03"},
          {&Exports::GetEXPIRES, "20400101"}},
         1,
         0},
    };
    // Every card gets a new folder. The steps that later ones depend on use ASSERT, since without
    // an open port or a selected card the getter checks would say nothing.
    for (const auto& c : cases) {
        LibraryFolder library(kLogOn, c.setup);
        ASSERT_TRUE(library.load());
        const Exports& z = library.api();
        ASSERT_EQ(z.InitComm(1001), 0) << c.name;
        EXPECT_EQ(z.CheckSAMStatus(), 0);
        ASSERT_EQ(z.Authenticate(), 0) << c.name;
        ASSERT_EQ(z.ReadContent(), 0) << c.name;
        for (const auto& [getter, expected] : c.fields)
            EXPECT_EQ(fieldOf(z.*getter), expected) << c.name;
        // Filled with 'x', which none of the cards expects, so a mark that was not written shows
        // up.
        char mark[2] = {'x', 'x'};
        EXPECT_EQ(z.GetidCardType(mark, 2), 0);
        EXPECT_EQ(mark[0], c.mark) << c.name;
        EXPECT_EQ(z.ID_SexCode(), c.sexCode) << c.name;
        EXPECT_EQ(z.ID_NationCode(), c.nationCode) << c.name;

        // The test does not create out/photos itself; SavePhoto has to make the missing folders on
        // the way to the target.
        std::string photo = library.file("out/photos/holder.bmp");
        ASSERT_EQ(z.SavePhoto(photo.c_str()), 0) << c.name;
        auto image = platform::readImageFile(photo);
        ASSERT_TRUE(image.has_value()) << c.name;
        EXPECT_EQ(image->width, 102);
        EXPECT_EQ(image->height, 126);
        // GetFingerData takes no size, so the caller must offer the full 1024 bytes.
        unsigned char fingerprint[1024];
        EXPECT_EQ(z.GetFingerData(fingerprint), 0);
        EXPECT_EQ(fingerprint[0], 'C');
        EXPECT_EQ(z.CloseComm(1001), 0);
        // CloseComm removes the text file with the holder's data but leaves XP.wlt, from which a
        // photo can still be saved after closing.
        EXPECT_FALSE(platform::fileExists(library.file("WZ.txt")));
        EXPECT_TRUE(platform::fileExists(library.file("XP.wlt")));
        // The log, in GBK, beside the library (its "config.ini" is writable).
        std::string log = allLogText(library.path());
        EXPECT_NE(log.find(platform::utf8ToGbk("SDT_OpenPort函数执行成功")), std::string::npos) << c.name;
    }
}

TEST(Library, VersionBeforeAnythingElse) {
    LibraryFolder library(nullptr, "");
    ASSERT_TRUE(library.load());
    // The '#' filling shows where writing stops. "V2.1" takes bytes 0 to 3 and the terminator byte
    // 4, and byte 5 must still be '#'. The explicit length 6 is needed because the expected text
    // contains a zero byte.
    char version[8];
    std::memset(version, '#', sizeof version);
    EXPECT_EQ(library.api().GetDLLVersion(version), 0);
    EXPECT_EQ(std::string(version, 6), std::string("V2.1\0#", 6));
}

TEST(Library, ReaderModuleStaysLoadedWhenTheLibraryIsUnloaded) {
    LibraryFolder library(kLogOn, "");
    ASSERT_TRUE(library.load());
    EXPECT_EQ(library.api().InitComm(1001), 0);
    // The reader module was brought in by InitComm, and no CloseComm came before this. Unloading
    // the library must not take the module with it.
    library.unload();
    const std::string reader = library.file(CARDSCAN_LIBRARY_FILE("sdtapi"));
#if defined(_WIN32)
    // GetModuleHandleA finds a module that is already in the process and neither loads it nor
    // takes a reference.
    EXPECT_NE(GetModuleHandleA(reader.c_str()), nullptr);
#else
    // RTLD_NOLOAD gives a handle if the module is still in the process and null otherwise. Without
    // it dlopen would load the file again and the test would pass every time.
    void* stillLoaded = dlopen(reader.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillLoaded, nullptr);
    if (stillLoaded != nullptr) dlclose(stillLoaded);  // only the reference just taken
#endif
}

TEST(Library, MissingConfigGives80) {
    // The null config means that no config.ini is there. Loading still works; the failure appears
    // at InitComm.
    LibraryFolder library(nullptr, "");
    ASSERT_TRUE(library.load());
    EXPECT_EQ(library.api().InitComm(1001), 80);
}

TEST(Library, ReaderLibraryWithoutTheSixteenNamesGives144) {
    LibraryFolder library(kLogOn, "");
    // The decoder library takes the place of the reader library: a file that loads properly but
    // lacks the expected names. The swap has to come before InitComm, and later calls such as
    // ResetSAM then answer 144 as well.
    ASSERT_TRUE(platform::copyFileReplacing(library.file(CARDSCAN_LIBRARY_FILE("WltRS")), library.file(CARDSCAN_LIBRARY_FILE("sdtapi"))));
    ASSERT_TRUE(library.load());
    EXPECT_EQ(library.api().InitComm(1001), 144);
    EXPECT_EQ(library.api().ResetSAM(), 144);
}

TEST(Library, ScriptedFailuresReachTheHost) {
    // Ten failed selections are still within what Authenticate tolerates. The scripted status 0x60
    // must come back unchanged, as 96 in decimal.
    LibraryFolder library("[param]\nlogLevel=0\n",
                          "[reader]\nports=1001\n[card]\nselectFailures=10\n[results]\nGetSAMStatus=0x60\n");
    ASSERT_TRUE(library.load());
    const Exports& z = library.api();
    EXPECT_EQ(z.InitComm(1002), 1) << "a port the reader does not have";
    ASSERT_EQ(z.InitComm(1001), 0);
    EXPECT_EQ(z.CheckSAMStatus(), 96);
    EXPECT_EQ(z.Authenticate(), 0) << "selected at the 11th call";
    EXPECT_EQ(z.CloseComm(1001), 0);
    EXPECT_TRUE(allLogText(library.path()).empty());

    // The script is replaced while the library stays loaded, and a new InitComm follows each
    // change. With eleven failures, one more than before, Authenticate gives up with 129. The last
    // argument is the length of the text, 25 bytes here and 17 below.
    ASSERT_TRUE(platform::writeWholeFile(library.file("sdtapi-sim.ini"), "[card]\nselectFailures=11\n", 25));
    ASSERT_EQ(z.InitComm(1001), 0);
    EXPECT_EQ(z.Authenticate(), 129);
    ASSERT_TRUE(platform::writeWholeFile(library.file("sdtapi-sim.ini"), "[card]\npresent=0\n", 17));
    ASSERT_EQ(z.InitComm(1001), 0);
    // No card at all gives 128, unlike the 129 for a card that cannot be selected. ReadContent
    // then passes on the reader's own 0x41, which is 65.
    EXPECT_EQ(z.Authenticate(), 128);
    EXPECT_EQ(z.ReadContent(), 65);
    EXPECT_EQ(z.CloseComm(1001), 0);
}

TEST(Library, WithoutConfigTheLogFolderIsCreatedBesideTheTemporaryFolder) {
    LibraryFolder library(nullptr, "");
    ASSERT_TRUE(library.load());
    // Checked before any export is called, so the folder must come from loading alone.
    ASSERT_TRUE(platform::folderExists(library.besideTemp())) << "created at load";
#if !defined(_WIN32) // a Windows folder has the rights of its parent
    struct stat info {};
    ASSERT_EQ(::stat(library.besideTemp().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
}

TEST(Library, ReadOnlyConfigLogsBesideTheTemporaryFolder) {
    LibraryFolder library(kLogOn, "");
    // Must exist before load(), because the log folder is chosen at load by whether config.ini can
    // be written.
    const chipreader_testing::UnwritableFile readOnly(library.file("config.ini"));
    if (!readOnly.reason().empty())
        GTEST_SKIP() << "config.ini cannot be made unwritable: " << readOnly.reason();
    ASSERT_TRUE(library.load());
    ASSERT_EQ(library.api().InitComm(1001), 0);
    EXPECT_EQ(library.api().CloseComm(1001), 0);
    EXPECT_NE(allLogText(library.besideTemp()).find("SDT_OpenPort"), std::string::npos);
    EXPECT_TRUE(allLogText(library.path()).empty());
}

TEST(Library, NetReadAndSaveInACallersFolder) {
    LibraryFolder library(kLogOn, "[card]\ntype=resident\nname=赵六\n");
    testing_support::TempFolder work;
    ASSERT_TRUE(library.load());
    const Exports& z = library.api();
    ASSERT_EQ(z.InitComm(1001), 0);
    ASSERT_EQ(z.Authenticate(), 0);
    // The folder is handed over with its trailing slash, as in the other tests of the net calls.
    std::string folder = work.path() + "/";
    ASSERT_EQ(z.ReadContentNet(folder.c_str()), 0);
    EXPECT_EQ(fieldOf(z.GetName), "赵六");
    std::string target = work.file("saved/photo.bmp");
    // The first folder is where the decoder library lies, the second where the earlier net read
    // left the photo file. A missing second folder gives 159, as the next call shows.
    EXPECT_EQ(z.SavePhotoNet(library.path().c_str(), folder.c_str(), target.c_str()), 0);
    EXPECT_TRUE(platform::fileExists(target));
    EXPECT_EQ(z.SavePhotoNet(library.path().c_str(), (folder + "nope/").c_str(), target.c_str()), 159);
    EXPECT_EQ(z.CloseComm(1001), 0);
    EXPECT_TRUE(platform::fileExists(work.file("WZ.txt"))) << "the caller's files are the caller's";
}

} // namespace
} // namespace chipreader::testing
