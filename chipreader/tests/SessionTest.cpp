// Binding, opening, the SAM, finding and selecting the card, closing.
#include "ReaderFixture.h"
#include "platform/SharedLibrary.h"

#include <cstring>

namespace chipreader::testing {
namespace {

using Closed = ClosedReader;
using Open = OpenReader;

// ---- Closed --------------------------------------------------------------------------------

TEST_F(Closed, EachMissingFileGives80AndLoadsNothing) {
    // Each pass deletes one file and puts it back at the end, so exactly one is missing at a time.
    for (const char* name : {CARDSCAN_LIBRARY_FILE("sdtapi"), CARDSCAN_LIBRARY_FILE("WltRS"), CARDSCAN_LIBRARY_FILE("TraceSink"), "config.ini"}) {
        resetScript();
        ASSERT_TRUE(platform::deleteFile(file(name)));
        EXPECT_EQ(reader_->initComm(1001), 80) << name;
        EXPECT_EQ(script().openCalls, 0) << name;
        // Even a refused port is logged once the libraries are bound, so an empty log shows that
        // the file check comes before that.
        EXPECT_TRUE(script().log.empty()) << name;
        ASSERT_TRUE(platform::writeWholeFile(file(name), "", 0));
    }
}

TEST_F(Closed, LibraryThatDoesNotBindGives144) {
    script().logLoads = false;
    EXPECT_EQ(reader_->initComm(1001), 144);
    // Restores the log loading, so the second 144 can come only from the reader module.
    resetScript();
    script().readerLoads = false;
    EXPECT_EQ(reader_->initComm(1001), 144);
    EXPECT_EQ(script().openCalls, 0);
}

TEST_F(Closed, PortsOutsideTheReadersRangesAreRefused) {
    struct Case {
        int port;
        int result;
    };
    // Probes both sides of each end of the two ranges, 1 to 16 and 1001 to 1016.
    const Case cases[] = {{0, 159}, {17, 159}, {1000, 159}, {1017, 159}, {-1, 159},
                          {1, 0},   {16, 0},   {1001, 0},   {1016, 0}};
    for (const auto& c : cases) {
        resetScript();
        // The accepted ports follow one another with no close between them, so initComm also has
        // to work on a reader that is already open.
        EXPECT_EQ(reader_->initComm(c.port), c.result) << c.port;
        EXPECT_EQ(script().openCalls, c.result == 0 ? 1 : 0) << c.port;
    }
    resetScript();
    ASSERT_EQ(reader_->initComm(17), 159);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"执行打开设备函数，端口参数为|17", "函数参数输入值非法：|17"}));
    EXPECT_TRUE(script().log[0].number);
    // The refused port is still the session's port: closing it reaches the reader.
    EXPECT_EQ(reader_->closeComm(17), 0);
    EXPECT_EQ(script().closeCalls, 1);
}

TEST_F(Closed, OpenPortAnswersAndTheirLog) {
    struct Case {
        int answer;
        int result;
        const char* hex;
        const char* value;
    };
    // 0x90 is the reader's success, yet its decimal value 144 is this library's general failure.
    // The last case answers 0x91, which is 145, so the 144 there is a mapped result and not the
    // raw answer.
    const Case cases[] = {
        {0x90, 0, "90", "成功"}, {1, 1, "1", "端口打开失败"}, {0x91, 144, "91", "其他未知错误"}};
    for (const auto& c : cases) {
        resetScript();
        script().openPort = c.answer;
        EXPECT_EQ(reader_->initComm(1001), c.result);
        // Each open logs three lines in this order: the port, the raw answer in hexadecimal, and
        // the verdict.
        EXPECT_EQ(logLines(), (std::vector<std::string>{"执行打开设备函数，端口参数为|1001",
                                                        std::string("SDT_OpenPort函数返回值为0X|") + c.hex,
                                                        std::string("SDT_OpenPort函数执行|") + c.value}));
    }
}

TEST_F(Closed, LogIsGbkAndGoesToTheLogFolder) {
    ASSERT_EQ(reader_->initComm(1001), 0);
    ASSERT_EQ(script().log.size(), 3u);
    const LogCall& success = script().log[2];
    // Literal bytes keep this check independent of the conversion helpers, which the captured
    // message and value have already passed through.
    EXPECT_EQ(success.gbkValue, "\xB3\xC9\xB9\xA6");                               // "成功" in GBK
    EXPECT_EQ(success.gbkMessage, "SDT_OpenPort\xBA\xAF\xCA\xFD\xD6\xB4\xD0\xD0"); // "...函数执行"
    EXPECT_EQ(success.folder, folder());
}

TEST_F(Closed, LogLevelOtherThanOneLogsNothing) {
    // Values on both sides of 1 show that the level is compared for equality and is not a
    // threshold.
    for (int level : {0, 2, -1}) {
        resetScript();
        auto reader = makeReader(level);
        ASSERT_EQ(reader->initComm(1001), 0);
        EXPECT_EQ(reader->authenticate(), 0);
        EXPECT_EQ(reader->closeComm(1001), 0);
        EXPECT_TRUE(script().log.empty()) << level;
    }
}

TEST_F(Closed, OperationsBeforeBindingFailQuietly) {
    // The fixture builds the reader but never calls initComm, so nothing is bound here. The preset
    // text shows that a failing samIdText leaves the caller's buffer alone.
    char buffer[128] = "untouched";
    EXPECT_EQ(reader_->resetSam(), 144);
    EXPECT_EQ(reader_->checkSamStatus(), 144);
    EXPECT_EQ(reader_->samIdText(buffer), 144);
    EXPECT_EQ(reader_->authenticate(), 144);
    EXPECT_EQ(reader_->readContent(), 144);
    // Before binding the answer is 144, not the 1 that an open reader gives for a port other than
    // its own.
    EXPECT_EQ(reader_->closeComm(0), 144);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(reader_->sexCode(), -1);
    EXPECT_EQ(reader_->nationCode(), -1);
}

TEST(ReaderBinding, AllSixteenNamesInTheirOrderAreRequired) {
    const std::vector<std::string> names = {
        "SDT_GetCOMBaud",        "SDT_SetCOMBaud",    "SDT_OpenPort",
        "SDT_ClosePort",         "SDT_ResetSAM",      "SDT_SetMaxRFByte",
        "SDT_GetSAMStatus",      "SDT_GetSAMID",      "SDT_GetSAMIDToStr",
        "SDT_StartFindIDCard",   "SDT_SelectIDCard",  "SDT_ReadBaseMsg",
        "SDT_ReadBaseMsgToFile", "SDT_ReadBaseFPMsg", "SDT_ReadBaseFPMsgToFile",
        "SDT_ReadNewAppMsg"};
    // Only a non-null address is needed, as the test never calls through the table.
    static int anything;
    // The loop runs one past the last index: on that final pass no name is missing, and it is the
    // only one where binding succeeds.
    for (std::size_t missing = 0; missing <= names.size(); ++missing) {
        std::vector<std::string> asked;
        ReaderApi api;
        bool bound = bindReaderApi(
            [&](const char* name) -> void* {
                asked.push_back(name);
                // The name was just appended, so size minus one is its index in the order of
                // asking.
                return asked.size() - 1 == missing ? nullptr : &anything;
            },
            api);
        EXPECT_EQ(bound, missing == names.size()) << missing;
        EXPECT_EQ(api.complete(), bound) << "no half-filled table";
        // Binding stops at the first missing name: with index 2 missing, 3 names are asked for.
        // The min covers the last pass, where 17 would exceed the 16 names.
        std::size_t expectedAsked = std::min(missing + 1, names.size());
        EXPECT_EQ(asked,
                  std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(expectedAsked)));
    }
}

// ---- Open ----------------------------------------------------------------------------------

TEST_F(Open, SamStatusResetAndTheirLog) {
    struct Case {
        int answer;
        int status;
        int reset;
    };
    // The answer 0x60 separates the two calls: the status check passes it on as 96, while the
    // reset reports it as the general 144.
    const Case cases[] = {{0x90, 0, 0}, {0x60, 96, 144}, {0x91, 144, 144}, {1, 144, 144}};
    for (const auto& c : cases) {
        script().samStatus = script().resetSam = c.answer;
        EXPECT_EQ(reader_->checkSamStatus(), c.status) << c.answer;
        EXPECT_EQ(reader_->resetSam(), c.reset) << c.answer;
    }
    // The fixture cleared the log after opening, so index 0 is the first status check. Each case
    // logs four lines, two for the status and two for the reset, so the 0x60 case starts at index
    // 4. The status value is logged as an integer, hence 96, and the reset value as the text "60".
    ASSERT_GE(script().log.size(), 10u);
    EXPECT_TRUE(script().log[0].number);
    EXPECT_EQ(logLines()[0], "SDT_GetSAMStatus函数执行，返回：0x|144");
    EXPECT_EQ(logLines()[4], "SDT_GetSAMStatus函数执行，返回：0x|96");
    EXPECT_EQ(logLines()[5], "SDT_GetSAMStatus函数返回0x60|自检失败，不能接收命令");
    EXPECT_EQ(logLines()[6], "SDT_ResetSAM函数执行返回值为0x|60");
    EXPECT_EQ(logLines()[7], "SDT_ResetSAM函数执行|其他错误");
    EXPECT_EQ(logLines()[9], "SDT_GetSAMStatus函数执行|失败，返回0x90");
    // The list still includes the open from SetUp, since only the log was cleared there.
    for (int port : script().portsSeen)
        EXPECT_EQ(port, 1001);
}

TEST_F(Open, SamIdCopiesAtMost128Bytes) {
    const std::string id = "05.01-20261215-0000012345";
    script().samIdBytes.assign(id.begin(), id.end());
    // Two bytes larger than the 128 that may be written, so an overrun shows up in the '#'
    // filling.
    char buffer[130];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(reader_->samIdText(buffer), 0);
    EXPECT_STREQ(buffer, id.c_str());

    script().samIdBytes.assign(128, 'S'); // no terminator from the reader
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(reader_->samIdText(buffer), 0);
    // The last of the 128 bytes gives way to the terminator, leaving 127 characters.
    EXPECT_EQ(std::string(buffer), std::string(127, 'S'));
    EXPECT_EQ(buffer[128], '#');

    script().samIdResult = 0x91;
    std::memcpy(buffer, "kept", 5);
    EXPECT_EQ(reader_->samIdText(buffer), 144);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(logLines().back(), "SDT_GetSAMIDToStr函数执行|失败");
    // The script still answers 0x91, which gave 144 just above, so 159 shows that the null buffer
    // takes precedence.
    EXPECT_EQ(reader_->samIdText(nullptr), 159);
}

TEST_F(Open, FindAndSelectWithItsRetries) {
    struct Case {
        const char* what;
        int find;
        int selectSucceedsAt;
        int result;
        int selectCalls;
    };
    // For the find, 0x9F is the success and 0x90 counts as an error. Selection is tried at most 11
    // times, so a card that would answer at the 12th call still ends in 129.
    const Case cases[] = {
        {"no card", 0x80, 1, 128, 0},
        {"find answers 0x90", 0x90, 1, 144, 0},
        {"selected at once", 0x9F, 1, 0, 1},
        {"selected at the 11th call", 0x9F, 11, 0, 11},
        {"selected at the 12th call only", 0x9F, 12, 129, 11},
        {"never selected", 0x9F, 0, 129, 11},
    };
    for (const auto& c : cases) {
        script().find = c.find;
        script().selectSucceedsAt = c.selectSucceedsAt;
        // Only the counters are cleared, not the whole script, because the log has to build up
        // over all cases for the checks after the loop.
        script().findCalls = script().selectCalls = 0;
        EXPECT_EQ(reader_->authenticate(), c.result) << c.what;
        EXPECT_EQ(script().findCalls, 1) << c.what;
        EXPECT_EQ(script().selectCalls, c.selectCalls) << c.what;
    }
    // The first two cases never reach the selection and log two lines each, at indexes 0 to 3. The
    // last case ends with the raw answer, its verdict and the authentication's own verdict, so
    // those are checked from the back.
    std::vector<std::string> lines = logLines();
    EXPECT_EQ(lines.back(), "SDT_StartFindIDCard函数执行|(卡认证时)选卡居民身份证失败");
    EXPECT_EQ(lines[lines.size() - 2], "SDT_SelectIDCard函数执行|其他错误");
    EXPECT_EQ(lines[lines.size() - 3], "SDT_SelectIDCard函数执行返回值0x|81");
    EXPECT_EQ(lines[0], "SDT_StartFindIDCard函数执行返回值为0x|80");
    EXPECT_EQ(lines[1], "SDT_StartFindIDCard函数执行|(卡认证时)寻找居民身份证失败");
    EXPECT_EQ(lines[3], "SDT_StartFindIDCard函数执行|其他错误");
}

TEST_F(Open, CloseWithAnotherPortChangesNothingButTheLog) {
    // A close with the right port deletes this file, so its survival shows that the cleanup was
    // skipped.
    ASSERT_TRUE(platform::writeWholeFile(file("WZ.txt"), "x", 1));
    script().logReleases = 0;
    EXPECT_EQ(reader_->closeComm(1002), 1);
    EXPECT_EQ(script().closeCalls, 0);
    EXPECT_TRUE(platform::fileExists(file("WZ.txt")));
    EXPECT_EQ(script().logReleases, 1);
    // The reader functions stay bound after the refused close, so the reset still succeeds
    // although its logging has stopped.
    EXPECT_EQ(reader_->resetSam(), 0);
    EXPECT_TRUE(script().log.empty()) << "the logging library was released";
}

TEST_F(Open, CloseRemovesWorkFilesAndMapsTheAnswer) {
    struct Case {
        int answer;
        int result;
        const char* log; // nullptr: nothing logged
    };
    // An answer of 1 is passed on without a log line; an answer that is neither 0x90 nor 1 becomes
    // 144.
    const Case cases[] = {{0x90, 0, "关闭端口函数mCloseComm()执行|成功"},
                          {1, 1, nullptr},
                          {0x91, 144, "关闭端口函数mCloseComm()执行|失败"}};
    for (const auto& c : cases) {
        // The first three files must disappear on every close, even when the port reports a
        // failure; the last two must stay.
        for (const char* name : {"XP.bmp", "XP8.wlt", "WZ.txt", "XP.wlt", "fg.bin"}) {
            ASSERT_TRUE(platform::writeWholeFile(file(name), "x", 1));
        }
        script().closePort = c.answer;
        script().log.clear();
        EXPECT_EQ(reader_->closeComm(1001), c.result);
        EXPECT_EQ(logLines(), c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
        for (const char* name : {"XP.bmp", "XP8.wlt", "WZ.txt"})
            EXPECT_FALSE(platform::fileExists(file(name))) << name;
        for (const char* name : {"XP.wlt", "fg.bin"})
            EXPECT_TRUE(platform::fileExists(file(name))) << name;
        // Gives the next pass an open port and shows that a failed close does not block reopening.
        // The log lines it adds are cleared before the next close.
        ASSERT_EQ(reader_->initComm(1001), 0) << "reopens";
    }
}

} // namespace
} // namespace chipreader::testing
