// The virtual devices: enumeration and connection, the feeder as the demo program's session sees
// it, waiting for cards, the scripted faults and results, maintenance, verification codes, the
// last error and the trace.

#include "SimulatorTestBase.h"

#include "Firmware.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace kv27test {
namespace {

using Clock = std::chrono::steady_clock;

// The result is cut to whole milliseconds, so 149.9 counts as 149. The steady clock keeps changes
// of the system time out of the measured waits.
long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A card can be in three places, and it has left the device when none of them reports it. A record
// still all zero also reads as "out".
bool cardOut(const DevStatus& s) {
    return s.cardInSlot == 0 && s.cardInside == 0 && s.cardAtRerec == 0;
}

// The demo program's session: cards counted until `wanted` are, or the feeder stays empty.
int runSession(const Sdk& sdk, int dev, int wanted) {
    // Idle passes are counted in a row: a card found sets them back to 0. Three checks of 100 ms
    // each therefore end the session after about 300 ms of empty feeder.
    int counted = 0, idlePasses = 0;
    while (counted < wanted && idlePasses < 3) {
        // Any code but 0 counts as an idle pass, so a device that keeps reporting an error ends
        // the session too.
        if (sdk.CheckHaveIdCard(dev, 100) != 0) {
            ++idlePasses;
            continue;
        }
        idlePasses = 0;
        int type = -1;
        sdk.GetIDCardType(dev, &type);
        if (sdk.StartScanIdCard(dev) != 0) continue;
        fetchImages(sdk, dev);
        sdk.BackIdCardToRerec(dev);
        // The status is read straight after the ejection, while a card that was not taken still
        // shows at the device. That is how the two outcomes are told apart.
        DevStatus status{};
        const int code = sdk.GetDevStatus(dev, &status);
        if (cardOut(status)) continue; // taken away: not counted
        if (code == 0) ++counted;
    }
    return counted;
}

// ---- Devices and connection -------------------------------------------------------------------

TEST_F(SimulatorTest, EnumerationListsTheScenarioDevicesInOrder) {
    // Five entries give three devices: "x" is no number, the second 3 is a repeat, and the text
    // after the semicolon is a comment. The order is the scenario's, not sorted.
    start(lines({"[scanner]", "devices = 3, 1, 12, x, 3   ; a comment"}));
    int devices[KV27_MAX_DEVICES] = {};
    unsigned int count = 0;
    ASSERT_EQ(sdk().EnumScannerDevice(devices, &count), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(devices[0], 3);
    EXPECT_EQ(devices[1], 1);
    EXPECT_EQ(devices[2], 12);
    // Without an array to fill, the call is refused with 5.
    EXPECT_EQ(sdk().EnumScannerDevice(nullptr, &count), 5);
}

// Ten devices are listed and the first eight are kept, which is as many as the caller's array is
// meant to hold.
TEST_F(SimulatorTest, EnumerationStopsAtEightDevices) {
    start(lines({"[scanner]", "devices = 1,2,3,4,5,6,7,8,9,10"}));
    int devices[KV27_MAX_DEVICES] = {};
    unsigned int count = 0;
    ASSERT_EQ(sdk().EnumScannerDevice(devices, &count), 0);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(devices[7], 8);
}

// A number that is not in the scenario gives 1 on opening. A known device that is not open gives
// 4, both before the first opening and after closing. The library's own version needs no device.
TEST_F(SimulatorTest, CallsNeedAKnownAndOpenDevice) {
    start(lines({"[scanner]", "devices = 1"}));
    char version[32] = {};
    EXPECT_EQ(sdk().OpenConnection(9), 1);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 0), 4);
    EXPECT_EQ(sdk().StartScanIdCard(1), 4);
    EXPECT_EQ(sdk().GetFWVersion(1, version), 4);
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    ASSERT_EQ(sdk().GetFWVersion(1, version), 0);
    EXPECT_STREQ(version, "V1.0.0");
    ASSERT_EQ(sdk().CloseConnection(1), 0);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 0), 4);
    EXPECT_EQ(sdk().GetSWVersion(version), 0);
    EXPECT_GT(std::strlen(version), 0u);
}

// In boot mode the opening and the other calls give 23, yet the update is accepted although the
// opening did not return 0. After it the version can be read at once, without opening again.
TEST_F(SimulatorTest, BootModeOnlyLetsTheFirmwareBeUpdated) {
    start(lines({"[scanner]", "bootMode = 1", "updateMs = 0"}));
    EXPECT_EQ(sdk().OpenConnection(1), 23);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 0), 23);
    const std::string path = folder().file("new.rv");
    // The version is stated in the file that is built here, and the device must report that same
    // text after the update. With updateMs = 0 the update does not wait.
    const auto file = kv27::makeFirmware("V2.1.0", kv27::sampleFirmwareBody("V2.1.0", 4096));
    platform::writeWholeFile(path, file.data(), file.size());
    ASSERT_EQ(sdk().UpdateOnLine(1, path.c_str()), 0);
    char version[32] = {};
    ASSERT_EQ(sdk().GetFWVersion(1, version), 0);
    EXPECT_STREQ(version, "V2.1.0");
    // The new firmware stays when the device is opened again.
    EXPECT_EQ(sdk().OpenConnection(1), 0);
    ASSERT_EQ(sdk().GetFWVersion(1, version), 0);
    EXPECT_STREQ(version, "V2.1.0");
}

// ---- The feeder and waiting -------------------------------------------------------------------

TEST_F(SimulatorTest, SessionCountsEveryCardOfTheFeeder) {
    // 99 is more than the feeder holds, so the session ends by its idle passes and the count is
    // what the feeder really gave. Five cards use each of the five document kinds once.
    start(lines({"[scanner]", "devices = 1", "[feeder]", "cards = 5",
                 "documents = resident, foreign, residence, tw-permit, hk-permit"}),
          lines({"[Device1]", "DPI = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    EXPECT_EQ(runSession(sdk(), 1, 99), 5);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 0), 6);
}

TEST_F(SimulatorTest, CardsTakenAwayAtEjectionAreNotCounted) {
    // The 2 is a card's place in the feeder and not a number of cards: one of the three is lost,
    // and two are counted.
    start(lines({"[feeder]", "cards = 3", "[faults]", "takenAway = 2"}), lines({"[Device1]", "DPI = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    EXPECT_EQ(runSession(sdk(), 1, 99), 2);
}

// The scenario is read when the device is opened, so the feeder changed after closing gives 2
// cards in the second session. The closing matters, because opening a device that is still open
// keeps its session.
TEST_F(SimulatorTest, ReopeningStartsTheFeederAgain) {
    start(lines({"[feeder]", "cards = 1"}), lines({"[Device1]", "DPI = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    EXPECT_EQ(runSession(sdk(), 1, 99), 1);
    ASSERT_EQ(sdk().CloseConnection(1), 0);
    // A test may change the scenario between sessions.
    folder().writeScenario(lines({"[feeder]", "cards = 2"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    EXPECT_EQ(runSession(sdk(), 1, 99), 2);
}

// The second opening must neither remove the card from the slot nor fill the feeder again. If it
// did refill, the last check would find a card.
TEST_F(SimulatorTest, OpeningAnOpenDeviceKeepsItsSession) {
    start(lines({"[feeder]", "cards = 1"}));
    openWithCard();
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    DevStatus status{};
    ASSERT_EQ(sdk().GetDevStatus(1, &status), 0);
    EXPECT_EQ(status.cardInSlot, 1);
    ASSERT_EQ(sdk().RetainIdCard(1), 0);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 10), 6); // the one card of the feeder was used
}

TEST_F(SimulatorTest, CheckHaveIdCardWaitsItsTimeWhenNoCardComes) {
    start(lines({"[feeder]", "cards = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    // The local variable hides the fixture's start() from here on, so the scenario has to be set
    // up before it.
    const auto start = Clock::now();
    // The full time must pass before code 6 comes back. A negative time is refused with 5 instead.
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 150), 6);
    EXPECT_GE(millisecondsSince(start), 150);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, -1), 5);
}

TEST_F(SimulatorTest, TheNextCardArrivesAfterTheGap) {
    start(lines({"[feeder]", "cards = 2", "gapMs = 300"}), lines({"[Device1]", "DPI = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    scanCard();
    // The operator takes the card back; the next one is not in yet.
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 0), 6);
    // The gap began before this moment, so somewhat less than 300 ms may be left. The check below
    // therefore asks for 250.
    const auto start = Clock::now();
    // The limit of 5000 ms is far above the gap: the call must return when the card arrives and
    // not at the end of its time.
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 5000), 0);
    EXPECT_GE(millisecondsSince(start), 250);
}

TEST_F(SimulatorTest, AWaitingDeviceDoesNotHoldTheOthers) {
    start(lines({"[scanner]", "devices = 1, 2", "[feeder]", "cards = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    ASSERT_EQ(sdk().OpenConnection(2), 0);
    // The flag is atomic because this thread reads it while the other runs. The plain result
    // beside it is read after the join, which makes that access safe.
    std::atomic<bool> returned{false};
    int waited = -1;
    std::thread waiter([&] {
        // 20 seconds is far longer than the rest of the test, so a return with 4 has to come from
        // the closing and not from the time running out.
        waited = sdk().CheckHaveIdCard(1, 20000);
        returned = true;
    });
    // Gives the other thread time to get into its wait before device 2 is used.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char version[32] = {};
    EXPECT_EQ(sdk().GetFWVersion(2, version), 0);
    EXPECT_EQ(sdk().CheckHaveIdCard(2, 10), 6);
    // The first wait is still going on, so the two calls on device 2 were answered during it and
    // not after it.
    EXPECT_FALSE(returned.load());
    // Closing the connection ends the wait.
    EXPECT_EQ(sdk().CloseConnection(1), 0);
    // The join must come before the result is read, and also before the locals that the thread
    // refers to go away.
    waiter.join();
    EXPECT_EQ(waited, 4);
}

// After this kind of ejection the card is reported in the slot, where the device can still draw it
// in. Retaining it clears all three places and raises the retained count to 1, and a further move
// finds no card and gives 6.
TEST_F(SimulatorTest, BackAndHoldKeepsTheCardInTheSlot) {
    start(lines({"[feeder]", "cards = 2"}), lines({"[Device1]", "DPI = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    scanCard();
    ASSERT_EQ(sdk().BackAndHoldIdCard(1), 0);
    DevStatus status{};
    ASSERT_EQ(sdk().GetDevStatus(1, &status), 0);
    EXPECT_EQ(status.cardInSlot, 1);
    ASSERT_EQ(sdk().RetainIdCard(1), 0);
    ASSERT_EQ(sdk().GetDevStatus(1, &status), 0);
    EXPECT_TRUE(cardOut(status));
    EXPECT_EQ(status.retained, 1);
    EXPECT_EQ(sdk().BackIdCard(1), 6); // nothing left to move
}

// ---- Faults -----------------------------------------------------------------------------------

TEST_F(SimulatorTest, AJamClearsAfterTheGivenBacks) {
    // Card 1 jams and two attempts to move it back fail. The ejection and the first BackIdCard are
    // those two, so the third attempt frees it. The failed scan does not count as one.
    start(lines({"[feeder]", "cards = 2", "[faults]", "jam = 1", "jamBacks = 2"}),
          lines({"[Device1]", "DPI = 0"}));
    openWithCard();
    EXPECT_EQ(sdk().StartScanIdCard(1), 8);
    EXPECT_EQ(sdk().BackIdCardToRerec(1), 8);
    EXPECT_EQ(sdk().BackIdCard(1), 8);
    EXPECT_EQ(sdk().BackIdCard(1), 0);
    // The fault belongs to the first card, so the second one is found and scanned normally.
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 100), 0);
    EXPECT_EQ(sdk().StartScanIdCard(1), 0);
}

// Two checks for a card report the open cover and the third finds the card. The status call
// between them shows the cover without using up one of the two.
TEST_F(SimulatorTest, AnOpenCoverIsReportedForTheGivenCalls) {
    start(lines({"[feeder]", "cards = 1", "[faults]", "coverOpen = 1", "coverOpenCalls = 2"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 100), 7);
    DevStatus status{};
    ASSERT_EQ(sdk().GetDevStatus(1, &status), 0);
    EXPECT_EQ(status.coverOpen, 1);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 100), 7);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 100), 0);
}

// Once lost, the port gives 2 for later calls as well, even one that does not touch the card.
// Opening again without closing brings it back, and the next card is found.
TEST_F(SimulatorTest, ALostPortStaysLostUntilReopened) {
    start(lines({"[feeder]", "cards = 2", "[faults]", "portLost = 1"}), lines({"[Device1]", "DPI = 0"}));
    openWithCard();
    EXPECT_EQ(sdk().StartScanIdCard(1), 2);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 0), 2);
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 100), 0);
}

TEST_F(SimulatorTest, PowerGoesOffAfterTheCardIsFound) {
    // The card must be found first, since the fault strikes after that.
    start(lines({"[feeder]", "cards = 2", "[faults]", "powerOff = 1"}));
    openWithCard();
    int type = -1;
    EXPECT_EQ(sdk().GetIDCardType(1, &type), 22);
    EXPECT_EQ(sdk().StartScanIdCard(1), 22);
    DevStatus status{};
    // The status call fails like the others but still has to show the power as off.
    EXPECT_EQ(sdk().GetDevStatus(1, &status), 22);
    EXPECT_EQ(status.powered, 0);
    // Closing succeeds without power, so a program can always get to the reopening that restores
    // it.
    EXPECT_EQ(sdk().CloseConnection(1), 0);
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    // Code 6 instead of 22 shows that the power is back: the new session has merely not checked
    // for a card yet.
    EXPECT_EQ(sdk().GetIDCardType(1, &type), 6); // powered again; no card checked yet
}

// A call named under [results] returns the number given there, in decimal or in hexadecimal: 0x14
// comes back as 20. Calls that are not named keep their normal answer.
TEST_F(SimulatorTest, ScriptedResultsReplaceTheCalls) {
    start(lines({"[feeder]", "cards = 1", "[results]", "StartScanIdCard = 12", "GetFWVersion = 0x14",
                 "CISCalibrate = 18"}));
    openWithCard();
    EXPECT_EQ(sdk().StartScanIdCard(1), 12);
    char version[32] = {};
    EXPECT_EQ(sdk().GetFWVersion(1, version), 20);
    EXPECT_EQ(sdk().CISCalibrate(1), 18);
    EXPECT_EQ(sdk().SensorCalibrate(1), 0);
    // The successful SensorCalibrate in between does not clear the last error, so 18 from the
    // calibration before it is still reported.
    EXPECT_EQ(sdk().GetLastErrorCode(), 18);
    char text[64] = {};
    EXPECT_EQ(sdk().GetLastErrorStr(text, sizeof text), 18);
    EXPECT_STREQ(text, "CIS calibration error");
    // Filled with letters so that a missing terminator would show. Four bytes have room for three
    // characters and the zero, which leaves "CIS". The return value remains the error code and
    // does not tell of the cut.
    char shortText[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(sdk().GetLastErrorStr(shortText, sizeof shortText), 18);
    EXPECT_STREQ(shortText, "CIS");
}

// ---- Firmware ---------------------------------------------------------------------------------

TEST_F(SimulatorTest, FirmwareUpdatesTakeSoundFilesOnly) {
    start(lines({"[scanner]", "updateMs = 100", "firmware = V1.0.0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const auto good = kv27::makeFirmware("V1.2.0", kv27::sampleFirmwareBody("V1.2.0", 10000));
    auto damaged = good;
    // Flips one bit in the body, behind the header, so the header still looks right and the damage
    // has to be found in the contents.
    damaged[kv27::kFirmwareHeaderSize + 17] ^= 0x40;
    const std::string goodPath = folder().file("good.rv"), damagedPath = folder().file("damaged.rv");
    platform::writeWholeFile(goodPath, good.data(), good.size());
    platform::writeWholeFile(damagedPath, damaged.data(), damaged.size());
    EXPECT_EQ(sdk().UpdateOnLine(1, damagedPath.c_str()), 20);
    // A file that is not there gives 20, the same as a damaged one. A null path is a wrong
    // argument and gives 5.
    EXPECT_EQ(sdk().UpdateOnLine(1, folder().file("missing.rv").c_str()), 20);
    EXPECT_EQ(sdk().UpdateOnLine(1, nullptr), 5);
    char version[32] = {};
    ASSERT_EQ(sdk().GetFWVersion(1, version), 0);
    EXPECT_STREQ(version, "V1.0.0");
    const auto start = Clock::now();
    ASSERT_EQ(sdk().UpdateOnLine(1, goodPath.c_str()), 0);
    // The call returns after the update time has passed, so the caller can use the new version at
    // once.
    EXPECT_GE(millisecondsSince(start), 100);
    ASSERT_EQ(sdk().GetFWVersion(1, version), 0);
    EXPECT_STREQ(version, "V1.2.0");
}

TEST_F(SimulatorTest, ReopeningDuringAnUpdateLeavesTheWaitingCallItsScenario) {
    // The scripted answer lets the update do its work; OpenConnection reads the scenario again
    // while the update waits with the lock released.
    start(lines({"[scanner]", "updateMs = 300", "[results]", "UpdateOnLine = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const auto image = kv27::makeFirmware("V1.3.0", kv27::sampleFirmwareBody("V1.3.0", 1000));
    const std::string path = folder().file("next.rv");
    platform::writeWholeFile(path, image.data(), image.size());
    int updated = -1;
    // The thread uses the path and the result by reference, so both must live until the join.
    std::thread update([&] { updated = sdk().UpdateOnLine(1, path.c_str()); });
    // 100 ms into an update of 300 ms, so the opening below falls inside its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sdk().OpenConnection(1), 0);
    update.join();
    EXPECT_EQ(updated, 0);
    char version[32] = {};
    // The scripted 0 would come back in any case. The new version is what shows that the update
    // did its work.
    ASSERT_EQ(sdk().GetFWVersion(1, version), 0);
    EXPECT_STREQ(version, "V1.3.0");
}

// ---- Texts and paths are GBK ------------------------------------------------------------------

TEST_F(SimulatorTest, PathsAreTakenAsGbk) {
    // One folder name serves for the photo, the saved image and the firmware, so paths the library
    // writes to and paths it reads from are both covered.
    start(lines({"[feeder]", "cards = 1", "documents = resident"}), lines({"[Device1]", "DPI = 0"}));
    const std::string folderUtf8 = folder().file("图像 照片");
    ASSERT_TRUE(platform::createFolder(folderUtf8));
    const std::string folderGbk = platform::utf8ToGbk(folderUtf8);
    // If the conversion changed nothing, the rest of the test would pass without proving anything.
    ASSERT_NE(folderGbk, folderUtf8);
    openWithCard();

    ID2Info info{};
    ASSERT_EQ(sdk().GetID2InfoEx(1, &info, folderGbk.c_str()), 0);
    const std::string photoUtf8 = folderUtf8 + "/photo1.bmp";
    EXPECT_TRUE(platform::fileExists(photoUtf8));
    // The path in the record is GBK like the one passed in, while the file on disk is looked up by
    // its UTF-8 name.
    EXPECT_EQ(std::string(info.photoPath), platform::utf8ToGbk(photoUtf8));

    ASSERT_EQ(sdk().StartScanIdCard(1), 0);
    const ScannedImages scanned = fetchImages(sdk(), 1);
    const std::string imageUtf8 = folderUtf8 + "/正面.png";
    ASSERT_EQ(sdk().SavePicToFileII(1, scanned.first.data(), static_cast<int>(scanned.first.size()),
                                    platform::utf8ToGbk(imageUtf8).c_str(), 2, 1.0f),
              0);
    EXPECT_TRUE(platform::fileExists(imageUtf8));

    const auto firmware = kv27::makeFirmware("V1.4.0", kv27::sampleFirmwareBody("V1.4.0", 1000));
    const std::string firmwareUtf8 = folderUtf8 + "/固件.rv";
    // Written under the UTF-8 name and then handed over as GBK, so the update succeeds only if the
    // library converts the path.
    platform::writeWholeFile(firmwareUtf8, firmware.data(), firmware.size());
    EXPECT_EQ(sdk().UpdateOnLine(1, platform::utf8ToGbk(firmwareUtf8).c_str()), 0);
}

TEST_F(SimulatorTest, ReturnedTextsAreGbk) {
    const std::string longVersion = "控件版本号一二三四五六七八九十甲乙丙丁戊己";  // 20 characters, 40 GBK bytes
    start(lines({"[verification]", ("controlVersion = " + longVersion).c_str(), "reserved = 保留 R1"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    char version[32];
    // Leaves no zero byte in the buffer, so the text ends correctly only if the call writes its
    // own terminator.
    std::memset(version, 'x', sizeof version);
    ASSERT_EQ(sdk().DNCode_CtrlVersion(1, version), 0);
    // Cut to 31 bytes at a character boundary: 15 characters.
    EXPECT_EQ(std::string(version), platform::utf8ToGbk(longVersion).substr(0, 30));

    char request[512] = "00112233";
    char flag[8] = "0";
    // The strings serve as plain output buffers of fixed size. Their length stays 2048 whatever is
    // written, which is why the text is taken through c_str(), up to the first zero.
    std::string fileName(1024, '\0'), reserved(2048, '\0'), data(2048, '\0');
    ASSERT_EQ(sdk().DNCode_Validation(1, "8", request, "0", "0", "1", flag, fileName.data(), reserved.data(),
                                      data.data()),
              0);
    EXPECT_EQ(std::string(reserved.c_str()), platform::utf8ToGbk("保留 R1"));

}

// ---- Verification codes -----------------------------------------------------------------------

TEST_F(SimulatorTest, VerificationCodesFollowTheirInputs) {
    start(lines({"[scanner]", "devices = 1"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    char version[32] = {};
    ASSERT_EQ(sdk().DNCode_CtrlVersion(1, version), 0);
    EXPECT_GT(std::strlen(version), 0u);

    const std::string request(178, 'A');
    char requestBuffer[512] = {};
    std::memcpy(requestBuffer, request.data(), request.size());
    // Copies the code into a zeroed buffer of 16 bytes. At most 15 are copied, so a terminator
    // remains. The result code and the text come back as a pair, so that calls can be compared.
    auto input = [&](const char* code) {
        char in[16] = {};
        std::strncpy(in, code, sizeof in - 1);
        std::string out(1024, '\0');
        const int result = sdk().DNCode_Input(1, "178", requestBuffer, in, out.data());
        return std::make_pair(result, std::string(out.c_str()));
    };
    // The same code twice must give the same answer, and one changed digit a different one.
    const auto first = input("12345678"), again = input("12345678"), other = input("12345679");
    ASSERT_EQ(first.first, 0);
    EXPECT_EQ(first.second.size(), 128u);
    EXPECT_EQ(first.second, again.second);
    EXPECT_NE(first.second, other.second);
    // The code may be empty or, as above, 8 characters long. With 9 it is refused.
    EXPECT_EQ(input("").first, 0);
    EXPECT_EQ(input("123456789").first, 5);
    char out[1024] = {};
    EXPECT_EQ(sdk().DNCode_Input(1, "179", requestBuffer, "1", out), 5); // longer than the request
    // The length is passed as text, so it can fail to be a number at all. 600 is a number but
    // exceeds the request.
    EXPECT_EQ(sdk().DNCode_Input(1, "abc", requestBuffer, "1", out), 5);
    EXPECT_EQ(sdk().DNCode_Input(1, "600", requestBuffer, "1", out), 5);

    char flag[8] = "0";
    std::string fileName(1024, '\0'), reserved(2048, '\0'), data(2048, '\0');
    ASSERT_EQ(sdk().DNCode_Validation(1, "178", requestBuffer, "0", "0", "1", flag, fileName.data(),
                                      reserved.data(), data.data()),
              0);
    // The answer has 256 characters here for a request of 178, and the test below gets the same
    // length from a request of 8.
    EXPECT_EQ(std::strlen(data.c_str()), 256u);
    EXPECT_GT(std::strlen(fileName.c_str()), 0u);
}

// A scripted 2 replaces the return value but the outputs are still filled, so a caller can read
// the data along with that code.
TEST_F(SimulatorTest, ValidationScriptedToTwoStillAnswers) {
    start(lines({"[results]", "DNCode_Validation = 2"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    char request[512] = "00112233";
    char flag[8] = "0";
    std::string fileName(1024, '\0'), reserved(2048, '\0'), data(2048, '\0');
    EXPECT_EQ(sdk().DNCode_Validation(1, "8", request, "0", "0", "1", flag, fileName.data(), reserved.data(),
                                      data.data()),
              2);
    EXPECT_EQ(std::strlen(data.c_str()), 256u);
}

// ---- Trace ------------------------------------------------------------------------------------

TEST_F(SimulatorTest, TraceHasOneLinePerCall) {
    const std::string trace = folder().file("trace.txt");
    // Set before the first call so that the trace holds the whole run, and removed before the
    // checks so that later tests in this process do not write to it.
    setenv("KV27_SIM_TRACE", trace.c_str(), 1);
    start(lines({"[feeder]", "cards = 0"}));
    int devices[8];
    unsigned count = 0;
    sdk().EnumScannerDevice(devices, &count);
    sdk().OpenConnection(1);
    sdk().CheckHaveIdCard(1, 20);
    char version[32];
    sdk().GetFWVersion(1, version);
    sdk().SoftResetDevice(1, 0);
    // The quotation marks in the path test the escaping: inside the quoted argument each is
    // written as \x22, so the line can still be split without doubt.
    sdk().UpdateOnLine(1, "/no/such \"file\".rv");
    sdk().GetLastErrorCode();
    sdk().CloseConnection(1);
    unsetenv("KV27_SIM_TRACE");
    std::ifstream in(trace);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);)
        got.push_back(line);
    // A line has the call, the device or a dash where there is none, the plain arguments and the
    // result. The failed update's 20 is also what GetLastErrorCode returns two lines later.
    const std::vector<std::string> expected = {
        "EnumScannerDevice - -> 0",  "OpenConnection 1 -> 0",
        "CheckHaveIdCard 1 20 -> 6", "GetFWVersion 1 -> 0",
        "SoftResetDevice 1 0 -> 0",  "UpdateOnLine 1 \"/no/such \\x22file\\x22.rv\" -> 20",
        "GetLastErrorCode - -> 20",  "CloseConnection 1 -> 0"};
    EXPECT_EQ(got, expected);
}

// Lines are written when a call ends: the version call on device 2 comes before the update that
// began earlier. The mark goes to the call that began during another, not to the long one it met.
TEST_F(SimulatorTest, TraceMarksACallThatBeganWhileAnotherRan) {
    const std::string trace = folder().file("trace.txt");
    setenv("KV27_SIM_TRACE", trace.c_str(), 1);
    start(lines({"[scanner]", "devices = 1, 2", "updateMs = 300", "[feeder]", "cards = 0"}));
    sdk().OpenConnection(1);
    sdk().OpenConnection(2);
    const auto image = kv27::makeFirmware("V1.3.0", kv27::sampleFirmwareBody("V1.3.0", 1000));
    const std::string path = folder().file("fw.rv");
    platform::writeWholeFile(path, image.data(), image.size());
    std::thread update([&] { sdk().UpdateOnLine(1, path.c_str()); });
    // With an update of 300 ms, 100 ms puts the next call in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char version[32];
    sdk().GetFWVersion(2, version);
    // The join ends the overlap, so the same version call afterwards must appear without the mark.
    update.join();
    sdk().GetFWVersion(2, version);
    unsetenv("KV27_SIM_TRACE");
    std::ifstream in(trace);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);)
        got.push_back(line);
    const std::vector<std::string> expected = {
        "OpenConnection 1 -> 0", "OpenConnection 2 -> 0", "GetFWVersion 2 -> 0 overlapped",
        "UpdateOnLine 1 \"" + path + "\" -> 0", "GetFWVersion 2 -> 0"};
    EXPECT_EQ(got, expected);
}

} // namespace
} // namespace kv27test
