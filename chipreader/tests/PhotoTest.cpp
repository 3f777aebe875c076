// Saving the photo as a bitmap, with the folder walk of the target; photo and fingerprint bytes.
#include "ReaderFixture.h"
#include "platform/SharedLibrary.h"


namespace chipreader::testing {
namespace {

// Saves the photo of a card that was read beforehand and compares the target, byte for byte, with
// the bitmap that the scripted decoder delivers. The save hands XP.wlt to the decoder, creates the
// target's missing folders once decoding has worked, and copies the bitmap there. The plain save
// works in the reader's own folder and logs its start; the net save takes both folders from the
// caller and logs less. The shared script sets how the decoder behaves and records paths, calls
// and log lines. A file that cannot be read compares as "<missing>", so it cannot pass for an
// empty one.
std::string contentOf(const std::string& path) {
    auto bytes = platform::readWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Starts each test with a resident card already read, so that a photo file is there to decode.
// target_ is kept apart from the reader's folder, so a bitmap found in it must have been saved
// there.
class Photo : public CardReader {
  protected:
    void SetUp() override {
        CardReader::SetUp();
        ASSERT_EQ(readCard(residentRecord()), 0);
        // Drops the lines logged by opening and reading, so that the tests can compare the whole
        // log with what the save adds.
        script().log.clear();
    }
    testing_support::TempFolder target_;
};

TEST_F(Photo, SaveCreatesTheMissingFoldersFromTheRootDown) {
    std::string target = target_.file("a/b/photo.bmp");
    ASSERT_EQ(reader_->savePhoto(target.c_str()), 0);
    EXPECT_EQ(contentOf(target), kBitmapContent);
    EXPECT_EQ(script().lastDecoderPath, folder() + CARDSCAN_LIBRARY_FILE("WltRS"));
    EXPECT_EQ(script().lastPhotoPath, folder() + "XP.wlt");
    EXPECT_EQ(logLines(), std::vector<std::string>{"保存照片函数mSavePhoto执行|开始。"});

    testing_support::TempFolder work;
    std::string netTarget = target_.file("c/d/photo.bmp");
    // The net save needs its photo in the work folder, so a net read has to put it there first.
    // The decoded XP.bmp stays beside it after the save.
    ASSERT_EQ(reader_->readContentNet((work.path() + "/").c_str()), 0);
    ASSERT_EQ(reader_->savePhotoNet(folder().c_str(), (work.path() + "/").c_str(), netTarget.c_str()), 0);
    EXPECT_EQ(contentOf(netTarget), kBitmapContent);
    EXPECT_EQ(script().lastPhotoPath, work.path() + "/XP.wlt");
    EXPECT_TRUE(platform::fileExists(work.file("XP.bmp")));
}

TEST_F(Photo, ExistingTargetIsReplaced) {
    std::string target = target_.file("photo.bmp");
    // The comparison covers the whole content, so a failed replacement or leftovers of the old
    // file would show.
    ASSERT_TRUE(platform::writeWholeFile(target, "old", 3));
    ASSERT_EQ(reader_->savePhoto(target.c_str()), 0);
    EXPECT_EQ(contentOf(target), kBitmapContent);
}

TEST_F(Photo, TargetWithoutFolderGoesToTheCurrentFolder) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(target_.path().c_str()), 0);
    // The result is kept and checked after the old current folder is restored. An ASSERT in
    // between would leave the test and keep the whole process in the temporary folder.
    int rc = reader_->savePhoto("photo.bmp");
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(contentOf(target_.file("photo.bmp")), kBitmapContent);
}

TEST_F(Photo, DecoderFailures) {
    struct Case {
        const char* what;
        bool loads;
        bool entry;
        int getBmp;
        bool logged;
    };
    // All three failures give 144, but a missing GetBmp is not logged, while a decoder that does
    // not load and one that answers 0 leave the same line.
    const Case cases[] = {{"decoder does not load", false, true, 1, true},
                          {"GetBmp missing", true, false, 1, false},
                          {"GetBmp answers 0", true, true, 0, true}};
    for (const auto& c : cases) {
        script().decoderLoads = c.loads;
        script().getBmpExists = c.entry;
        script().getBmp = c.getBmp;
        script().log.clear();
        std::string target = target_.file("x/photo.bmp");
        EXPECT_EQ(reader_->savePhoto(target.c_str()), 144) << c.what;
        EXPECT_FALSE(platform::fileExists(target)) << c.what;
        // The target's folder must not appear either: decoding comes before the folder walk, so a
        // failed decoding leaves nothing behind.
        EXPECT_FALSE(platform::folderExists(target_.file("x"))) << c.what;
        std::vector<std::string> expected{"保存照片函数mSavePhoto执行|开始。"};
        if (c.logged) expected.push_back("图片解析函数GetBmp执行|失败。");
        EXPECT_EQ(logLines(), expected) << c.what;

        script().log.clear();
        EXPECT_EQ(reader_->savePhotoNet(folder().c_str(), folder().c_str(), target.c_str()), 144) << c.what;
        // The net save reports these failures by its return value alone, with no log line.
        EXPECT_TRUE(script().log.empty()) << c.what;
    }
}

TEST_F(Photo, SaveBeforeAnyBindingFindsNoDecoder) {
    // Clears what SetUp recorded, so the path checked below can come only from the new reader.
    // That reader has had no initComm, has no decoder to ask for, and must answer 144 without
    // trying a path.
    resetScript();
    auto fresh = makeReader(1);
    EXPECT_EQ(fresh->savePhoto(target_.file("p.bmp").c_str()), 144);
    EXPECT_EQ(script().lastDecoderPath, "");
}

TEST_F(Photo, FolderThatCannotBeCreated) {
    // A plain file where a folder is needed makes the walk fail. Both saves give 144, but each
    // logs its own line.
    ASSERT_TRUE(platform::writeWholeFile(target_.file("file"), "", 0));
    std::string target = target_.file("file/sub/photo.bmp");
    EXPECT_EQ(reader_->savePhoto(target.c_str()), 144);
    EXPECT_EQ(logLines().back(), "创建文件路径操作失败|失败。");
    EXPECT_EQ(reader_->savePhotoNet(folder().c_str(), folder().c_str(), target.c_str()), 144);
    EXPECT_EQ(logLines().back(), "CreateDirectory()函数返回|失败。");
}

TEST_F(Photo, CopyFailureIsLoggedButSucceeds) {
    // The target is an existing folder: nothing is created and the copy cannot write it.
    ASSERT_TRUE(platform::createFolder(target_.file("taken")));
    // A failed copy still returns 0, so the log is the one place where the failure shows. A host
    // that needs certainty has to look for the file itself.
    EXPECT_EQ(reader_->savePhoto(target_.file("taken").c_str()), 0);
    EXPECT_EQ(logLines().back(), "::CopyFile()函数返回|失败。");
    script().log.clear();
    EXPECT_EQ(reader_->savePhotoNet(folder().c_str(), folder().c_str(), target_.file("taken").c_str()), 0);
    EXPECT_EQ(logLines(), std::vector<std::string>{"::CopyFile()函数返回|失败。"});
}

TEST_F(Photo, LongFileNameInAnExistingFolderIsSaved) {
    // The whole name is beyond 256 bytes, but its folder exists: no walk needs the buffer.
    std::string folderPart = target_.path();
    // Grows the folder by 41 characters a turn until it has at least 200. A slash, 100 letters and
    // ".bmp" then bring the target to 305 or more.
    while (folderPart.size() < 200) {
        folderPart += "/" + std::string(40, 'f');
        ASSERT_TRUE(platform::createFolder(folderPart));
    }
    const std::string target = folderPart + "/" + std::string(100, 'p') + ".bmp";
    ASSERT_GT(target.size(), 256u);
    EXPECT_EQ(reader_->savePhoto(target.c_str()), 0);
    EXPECT_TRUE(platform::fileExists(target));
    const std::string netTarget = folderPart + "/" + std::string(100, 'q') + ".bmp";
    EXPECT_EQ(reader_->savePhotoNet(folder().c_str(), folder().c_str(), netTarget.c_str()), 0);
    EXPECT_TRUE(platform::fileExists(netTarget));
}

TEST_F(Photo, NetSaveRefusesMissingFoldersAndLongNames) {
    std::string target = target_.file("p.bmp");
    const std::string missing = target_.file("missing/");
    // Either folder missing, or no target at all, gives 159. This is checked first: the decoder
    // must not have been called.
    EXPECT_EQ(reader_->savePhotoNet(missing.c_str(), folder().c_str(), target.c_str()), 159);
    EXPECT_EQ(reader_->savePhotoNet(folder().c_str(), missing.c_str(), target.c_str()), 159);
    EXPECT_EQ(reader_->savePhotoNet(folder().c_str(), folder().c_str(), nullptr), 159);
    EXPECT_EQ(script().decodeCalls, 0);

    // Folders to create whose path does not fit the walk's 256-byte buffer.
    std::string longTarget = target_.path() + "/" + std::string(260, 'n') + "/p.bmp";
    EXPECT_EQ(reader_->savePhoto(longTarget.c_str()), 159);
    EXPECT_EQ(reader_->savePhotoNet(folder().c_str(), folder().c_str(), longTarget.c_str()), 159);
    // The decoder's path has room for 127 bytes.
    std::string deep = target_.path();
    // Stops as soon as the folder with separator and decoder file name reaches 128 characters, one
    // more than fits. The folders really exist, so the refusal is due to the length and not to a
    // missing folder.
    while (deep.size() + std::string("/" CARDSCAN_LIBRARY_FILE("WltRS")).size() < 128) {
        deep += "/" + std::string(20, 'l');
        ASSERT_TRUE(platform::createFolder(deep));
    }
    EXPECT_EQ(reader_->savePhotoNet((deep + "/").c_str(), folder().c_str(), target.c_str()), 159);
    EXPECT_EQ(script().decodeCalls, 0);
    // The plain save above logs its start line before it refuses; the net saves add nothing to the
    // log.
    EXPECT_TRUE(script().log.empty() || logLines().back() == "保存照片函数mSavePhoto执行|开始。");
}

TEST_F(Photo, CloseKeepsThePhotoForSaving) {
    // The photo file has to outlive the session, as a host may close the port first and save
    // afterwards.
    ASSERT_TRUE(platform::fileExists(file("XP.wlt")));
    ASSERT_EQ(reader_->closeComm(1001), 0);
    EXPECT_TRUE(platform::fileExists(file("XP.wlt")));
    EXPECT_EQ(reader_->savePhoto(target_.file("after-close.bmp").c_str()), 0);
    EXPECT_EQ(contentOf(target_.file("after-close.bmp")), kBitmapContent);
}

} // namespace
} // namespace chipreader::testing
