// The demo program's rules that need no window: settings files, texts, view rules, deleting the
// saved images, and loading the scanner SDK.
#include "ButtonRules.h"
#include "DialogLayout.h"
#include "CardJobs.h"
#include "DemoSettings.h"
#include "ImageFolder.h"
#include "MaintenanceRules.h"
#include "ScannerSdk.h"
#include "Texts.h"
#include "ViewRules.h"

#include "TempFolder.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <set>

namespace demo {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using scannersdk::fitMessageBuffer;
using scannersdk::ScannerSdk;

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller goes on. An existing file is replaced.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Binary mode leaves line ends as they are, so the tests compare the stored bytes. A file that
// cannot be opened gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path names a file that was not written, so each value checked here comes from the defaults.
// Reading must neither fail nor switch on the deletion of images.
TEST(StartupSettings, MissingFileGivesTheDefaults) {
    TempFolder folder;
    DemoSettings settings;
    readStartupSettings(settings, folder.file("demo.ini"));
    EXPECT_EQ(settings.Read2IDInfo, 1);
    EXPECT_EQ(settings.PassoportRec, 0);
    EXPECT_EQ(settings.ActionAfterScan, 0);
    EXPECT_EQ(settings.Language, 0);
    EXPECT_EQ(settings.ScanIntervalTime, 0);
    EXPECT_EQ(settings.ScanNum, 60);
    EXPECT_FALSE(deleteImagesAtExit(folder.file("demo.ini")));
}

// An ActionAfterScan of 7 is kept as read although the settings dialog's list has no such entry.
// Language is stored as a number and interpreted later: 2 counts as English.
TEST(StartupSettings, KeysAreReadFromSectionConfig) {
    TempFolder folder;
    writeText(folder.file("demo.ini"), "[config]\nRead2IDInfo=0\nPassoportRec=1\nActionAfterScan=7\n"
                                       "Language=2\nScanIntervalTime=250\nDeleteImage=1\n");
    DemoSettings settings;
    readStartupSettings(settings, folder.file("demo.ini"));
    EXPECT_EQ(settings.Read2IDInfo, 0);
    EXPECT_EQ(settings.PassoportRec, 1);
    EXPECT_EQ(settings.ActionAfterScan, 7);
    EXPECT_EQ(languageFromSetting(settings.Language), Language::English);
    EXPECT_EQ(settings.ScanIntervalTime, 250);
    EXPECT_TRUE(deleteImagesAtExit(folder.file("demo.ini")));
}

// The first read happens before Configure.ini exists, so the 2 and the 12 set by hand must survive
// it. Once the file is there, the FileFormat of 3 is out of range and turns into 0, not back into
// the current 2.
TEST(ScanStartSettings, FormatOutOfRangeBecomesBmpAndMissingKeysKeepTheCurrentValues) {
    TempFolder folder;
    const std::string ini = folder.file("Configure.ini");
    DemoSettings settings;
    settings.FileFormat = 2;
    settings.ScanNum = 12;
    readScanStartFormat(settings, ini, 1);
    EXPECT_EQ(settings.FileFormat, 2);
    EXPECT_EQ(settings.ScanNum, 12);
    writeText(ini, "[Device1]\nFileFormat=3\nScanNum=0\n[Device10]\nFileFormat=1\nScanNum=5\n");
    readScanStartFormat(settings, ini, 1);
    EXPECT_EQ(settings.FileFormat, 0);
    EXPECT_EQ(settings.ScanNum, 0);  // not range-checked when read: the count then never ends a session
    // Device1 is a prefix of Device10, so this read shows that section names are matched whole:
    // device 10 must get 1 and 5, not the values of device 1.
    readScanStartFormat(settings, ini, 10);
    EXPECT_EQ(settings.FileFormat, 1);
    EXPECT_EQ(settings.ScanNum, 5);
}

// Device 1 has a section without keys and gets the defaults. Device 2 has each value out of range
// and gets the same defaults, except that ScanNum keeps its -3. Device 3 has valid values, zeros
// among them, which must not be mistaken for missing keys.
TEST(DeviceSettings, SectionWithoutKeysAndValuesOutOfRange) {
    TempFolder folder;
    const std::string ini = folder.file("Configure.ini");
    writeText(ini, "[Device1]\n[Device2]\nFileFormat=5\nScanIdentity=2\nScanNum=-3\nScanLight=9\nDPI=-1\n"
                   "MergeImage=3\n[Device3]\nFileFormat=2\nScanIdentity=0\nScanNum=7\nScanLight=1\nDPI=0\n"
                   "MergeImage=0\n");
    // The expected values are filled in by position, so they rely on the field order of
    // DeviceSettings: FileFormat, ScanIdentity, ScanNum, ScanLight, DPI, MergeImage. A reordering
    // there silently changes what these rows mean.
    struct Case {
        int device;
        DeviceSettings expected;
    } cases[] = {
        {1, {0, 1, 60, 4, 2, 1}},
        {2, {0, 1, -3, 4, 2, 1}},
        {3, {2, 0, 7, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const DeviceSettings got = readDeviceSettings(ini, c.device);
        // The trace adds the device number to a failure message, which otherwise would not tell
        // which row of the table failed.
        SCOPED_TRACE(c.device);
        EXPECT_EQ(got.FileFormat, c.expected.FileFormat);
        EXPECT_EQ(got.ScanIdentity, c.expected.ScanIdentity);
        EXPECT_EQ(got.ScanNum, c.expected.ScanNum);
        EXPECT_EQ(got.ScanLight, c.expected.ScanLight);
        EXPECT_EQ(got.DPI, c.expected.DPI);
        EXPECT_EQ(got.MergeImage, c.expected.MergeImage);
    }
}

// An empty text and "0" become "1", and numbers above 99999 are capped. A text within the range is
// written as typed, so "007" keeps its zeros. editValue reads at most the given number of
// characters: nine of "1234567890" give 123456789.
TEST(ScanNumRule, AsWrittenOnConfirmation) {
    const std::pair<std::string, std::string> cases[] = {
        {"123456", "99999"}, {"20000000", "99999"}, {"", "1"}, {"0", "1"},
        {"007", "007"},      {"99999", "99999"},    {"100000", "99999"}, {"1", "1"},
    };
    for (const auto& [typed, written] : cases) EXPECT_EQ(scanNumToWrite(typed), written) << typed;
    EXPECT_EQ(editValue("1234567890", 9), 123456789);
    EXPECT_EQ(editValue("", 9), 0);
}

// Keys that exist are changed where they stand and missing ones are added at the end of their
// section. The comment line and the section of the other device must come through unchanged.
TEST(SettingDialog, ConfirmingWritesTheDeviceSectionLineByLineAndHandsBackTheProgramsValues) {
    TempFolder folder;
    const std::string configure = folder.file("Configure.ini");
    const std::string demoIni = folder.file("demo.ini");
    writeText(configure, "; scanner settings\n[Device1]\nDPI=0\nScanNum=5\n[Device2]\nScanNum=9\n");
    writeText(demoIni, "[config]\nLanguage=1\nActionAfterScan=7\n");
    DemoSettings settings;
    settings.ActionAfterScan = 7;  // out of the list's range: shown without a selection
    SettingDialogEntries entries;
    entries.FileFormat = 2;
    entries.ScanLight = 3;
    entries.ScanIdentity = true;
    entries.ScanNum = "123456";
    entries.DPI = 1;
    entries.MergeImage = false;
    // -1 means that no list entry is selected. The 7 already in the settings must then survive the
    // confirmation.
    entries.ActionAfterScan = -1;
    entries.Read2IDInfo = false;
    entries.PassoportRec = true;
    // Ten digits, of which the first nine count, so 123456789 is stored.
    entries.ScanIntervalTime = "1234567890";
    // The order matters: confirming moves the entries into settings, and the next call writes
    // those settings to demo.ini. The other way round the file would receive the old values.
    confirmSettingDialog(entries, configure, 2, settings);
    writeProgramSettings(settings, demoIni);

    // ScanNum stays the first key of [Device2] because it was there before; the other five follow
    // in the order in which they are written.
    EXPECT_EQ(readText(configure),
              "; scanner settings\n[Device1]\nDPI=0\nScanNum=5\n[Device2]\nScanNum=99999\nFileFormat=2\n"
              "ScanLight=3\nScanIdentity=1\nDPI=1\nMergeImage=0\n");
    EXPECT_EQ(settings.ActionAfterScan, 7);
    EXPECT_EQ(settings.Read2IDInfo, 0);
    EXPECT_EQ(settings.PassoportRec, 1);
    EXPECT_EQ(settings.ScanIntervalTime, 123456789);
    // The format is handed back to the running program as well, but it belongs to Configure.ini
    // and does not appear in demo.ini below.
    EXPECT_EQ(settings.FileFormat, 2);
    EXPECT_EQ(readText(demoIni), "[config]\nLanguage=1\nActionAfterScan=7\nRead2IDInfo=0\n"
                                                "PassoportRec=1\nScanIntervalTime=123456789\n");
}

// A second update request is ignored, three commands are refused, and closing is put off. The bar
// counts steps up to 40 and stays there: 39 gives 39, 400 gives 40.
TEST(FirmwareUpdateRules, WhatEachCommandDoesWhileAnUpdateRunsAndTheBar) {
    EXPECT_EQ(duringFirmwareUpdate(MainCommand::FirmwareUpdate), DuringUpdate::Ignored);
    for (MainCommand refused : {MainCommand::Calibration, MainCommand::VerificationCode, MainCommand::StartScan})
        EXPECT_EQ(duringFirmwareUpdate(refused), DuringUpdate::Refused);
    EXPECT_EQ(duringFirmwareUpdate(MainCommand::Close), DuringUpdate::Deferred);
    EXPECT_EQ(firmwareProgress(0), 0);
    EXPECT_EQ(firmwareProgress(39), 39);
    EXPECT_EQ(firmwareProgress(40), 40);
    EXPECT_EQ(firmwareProgress(400), 40);
}

// The texts are compared character by character, so a changed wording has to be changed here too.
TEST(Texts, LanguageAndCodeTable) {
    EXPECT_STREQ(text(Text::Welcome, Language::Chinese), "欢迎使用证件扫描仪演示程序!");
    EXPECT_STREQ(text(Text::Welcome, Language::English), "Welcome to use IDCard Scanner Demo.");
    EXPECT_STREQ(text(Text::LabelResolution, Language::English), "Resolutioin：");
    EXPECT_EQ(codeText(19, Language::Chinese), "设备空闲");
    EXPECT_EQ(codeText(28, Language::English), "Max error codee");
    // Counts the codes from -5 to 99 that have a Chinese text. A code added to the table or
    // removed from it must change the 25 below.
    int withText = 0;
    for (int code = -5; code < 100; ++code)
        if (!codeText(code, Language::Chinese).empty()) ++withText;
    EXPECT_EQ(withText, 25);
    // Codes without a text give an empty string, not a placeholder. These include gaps between
    // known codes and a negative one.
    for (int code : {17, 21, 26, 27, 29, -1}) EXPECT_EQ(codeText(code, Language::English), "") << code;
    // Code 19, the idle device, counts as a success like 0, so a comparison with 0 alone would not
    // be enough.
    EXPECT_TRUE(isOkCode(0));
    EXPECT_TRUE(isOkCode(19));
    EXPECT_FALSE(isOkCode(6));
}

// Runs the same checks over three templates. A control may touch the right or bottom edge of its
// dialog but not cross it. Captions marked as translated need a text in both languages; for the
// others nothing is demanded.
TEST(DialogTemplates, ControlsLieInsideTheirDialogAndCaptionsHaveBothLanguages) {
    for (const demo::DialogTemplate* dialog :
         {&demo::mainDialogTemplate(), &demo::settingDialogTemplate(), &demo::aboutDialogTemplate()}) {
        SCOPED_TRACE(dialog->id);
        EXPECT_STREQ(dialog->face, "宋体");
        EXPECT_EQ(dialog->points, 9);
        for (const demo::ControlSpec& c : dialog->controls) {
            SCOPED_TRACE(c.id);
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.x + c.width, dialog->width);
            EXPECT_LE(c.y + c.height, dialog->height);
            if (c.caption.translated) {
                EXPECT_STRNE(demo::captionText(c.caption, demo::Language::Chinese), "");
                EXPECT_STRNE(demo::captionText(c.caption, demo::Language::English), "");
            }
        }
    }
    const demo::DialogTemplate& main = demo::mainDialogTemplate();
    EXPECT_EQ(main.id, 102);
    EXPECT_EQ(main.width, 538);
    EXPECT_EQ(main.height, 401);
    EXPECT_STREQ(main.caption, "LM-KV27 DLL Demo");
    EXPECT_EQ(demo::settingDialogTemplate().id, 134);
    EXPECT_EQ(demo::aboutDialogTemplate().id, 100);
    const demo::ControlSpec* start = demo::findControl(main, 1051);
    // An ASSERT rather than an EXPECT, because the following lines dereference the pointer and the
    // test has to stop when it is null.
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->kind, demo::ControlKind::Button);
    EXPECT_STREQ(demo::captionText(start->caption, demo::Language::Chinese), "启动扫描(&S)");
    EXPECT_STREQ(demo::captionText(start->caption, demo::Language::English), "StartScan");
    // Id 0 finds nothing, just like an unknown id, so a caller has to check for null in both
    // cases.
    EXPECT_EQ(demo::findControl(main, 0), nullptr);
    EXPECT_EQ(demo::findControl(main, 4242), nullptr);
}

// The flags are positional, so the rows depend on the field order of ButtonStates. Scanning is the
// exact inverse of Ready: the third flag alone is on. StartUp and NoDevices share one row, and
// Maintaining turns everything off.
TEST(ButtonRules, EveryRow) {
    EXPECT_EQ(buttonStates(Situation::StartUp), (ButtonStates{true, false, false, false, true, false, false, false}));
    EXPECT_EQ(buttonStates(Situation::NoDevices), buttonStates(Situation::StartUp));
    EXPECT_EQ(buttonStates(Situation::Ready), (ButtonStates{true, true, false, true, true, true, true, true}));
    EXPECT_EQ(buttonStates(Situation::Scanning), (ButtonStates{false, false, true, false, false, false, false, false}));
    EXPECT_EQ(buttonStates(Situation::Maintaining),
              (ButtonStates{false, false, false, false, false, false, false, false}));
}

// Text that is empty or not a number gives 0. The last row has ten digits; the tenth is dropped
// before parsing, so the result equals that of the row before it.
TEST(DeviceNumber, FromTheListText) {
    const std::pair<const char*, int> cases[] = {{"", 0}, {"abc", 0}, {"2", 2}, {"10", 10}, {"123456789", 123456789},
                                                 {"1234567891", 123456789}};
    for (const auto& [typed, number] : cases) EXPECT_EQ(deviceNumberFromText(typed), number) << typed;
}

TEST(ImageViewRules, WhichFileIsDrawn) {
    // This set plays the file system. It holds no file under bmp, yet two cases expect such a
    // path, because the rule looks for the original and not for its copy.
    std::set<std::string> files = {"/p/Images/1-7_0.bmp", "/p/Images/1-7_0.jpg", "/p/Images/1-7_1.png",
                                   "/p/Images/noext", "/p/Images/1-7_0.JPG"};
    // Captures the set by reference, so the names inserted further down are found as well.
    auto exists = [&](const std::string& path) { return files.count(path) > 0; };
    const std::string images = "/p/Images";
    EXPECT_EQ(imageFileToShow("/p/Images/1-7_0.bmp", images, exists), "/p/Images/1-7_0.bmp");
    EXPECT_EQ(imageFileToShow("/p/Images/1-7_0.jpg", images, exists), "/p/Images/bmp/1-7_0.bmp");
    EXPECT_EQ(imageFileToShow("1-7_1.png", images, exists), "/p/Images/bmp/1-7_1.bmp");  // relative to Images
    EXPECT_EQ(imageFileToShow("/p/Images/1-7_0.JPG", images, exists), "/p/Images/1-7_0.JPG");  // case matters
    EXPECT_EQ(imageFileToShow("noext", images, exists), "/p/Images/noext");
    // Neither the path itself nor its join with the Images folder is in the set, so both attempts
    // fail and nothing is drawn.
    EXPECT_EQ(imageFileToShow("/p/Images/missing.bmp", images, exists), std::nullopt);
    EXPECT_EQ(imageFileToShow("", images, exists), std::nullopt);

    // 260 characters: too long even when the file is there.
    std::string longName = "/p/Images/" + std::string(246, 'a') + ".bmp";
    // 10 characters of folder, 246 of name and 4 of extension make 260, one more than the limit.
    // The file is in the set, so the length alone causes the refusal.
    ASSERT_EQ(longName.size(), 260u);
    files.insert(longName);
    EXPECT_EQ(imageFileToShow(longName, images, exists), std::nullopt);
    // 259 characters with the '.' at position 254: refused; at 253: drawn.
    std::string at254 = "/p/Images/" + std::string(244, 'b') + ".bmpx";
    // 10 + 243 puts the dot at 253, and the six characters ".bmpxy" bring the length to 259, the
    // longest accepted. The extension is neither jpg nor png, so the path comes back unchanged.
    std::string at253 = "/p/Images/" + std::string(243, 'c') + ".bmpxy";
    files.insert(at254);
    files.insert(at253);
    ASSERT_EQ(at254.rfind('.'), 254u);
    EXPECT_EQ(imageFileToShow(at254, images, exists), std::nullopt);
    EXPECT_EQ(imageFileToShow(at253, images, exists), at253);
}

// The division drops the fraction: 265 * 1011 / 638 is 419.9 and gives 419, and 265 * 500 does not
// matter for the wide image, whose height is 450 * 500 / 2000 = 112.5, cut to 112. An image width
// of 0 must return before it is used as a divisor.
TEST(ImageViewRules, FitKeepsTheAspect) {
    EXPECT_EQ(fitKeepingAspect(450, 265, 1011, 638), (FittedSize{419, 265}));  // a card side: height-bound
    EXPECT_EQ(fitKeepingAspect(450, 265, 1011, 1276), (FittedSize{209, 265}));  // merged sides
    EXPECT_EQ(fitKeepingAspect(450, 265, 2000, 500), (FittedSize{450, 112}));   // wide: width-bound
    EXPECT_EQ(fitKeepingAspect(450, 265, 0, 10), (FittedSize{0, 0}));
}

// Two links inside Images lead to a folder and a file outside it. The links themselves have to go
// while their targets stay.
TEST(ImagesFolder, DeletesFilesRecursivelyKeepsFoldersAndNeverFollowsLinks) {
    TempFolder root;
    const fs::path images = fs::path(root.path()) / "Images";
    const fs::path outside = fs::path(root.path()) / "outside";
    fs::create_directories(images / "bmp" / "deeper");
    fs::create_directories(outside);
    for (const fs::path& file : {images / "1-1_0.bmp", images / "bmp" / "1-1_0.bmp", images / "bmp" / "deeper" / "x",
                                 outside / "keep.txt", outside / "also.txt"})
        writeText(file.string(), "x");
    fs::create_directory_symlink(outside, images / "link-to-folder");
    fs::create_symlink(outside / "keep.txt", images / "link-to-file");

    // Five entries: the three files at different depths and the two links. Folders are not
    // counted.
    EXPECT_EQ(deleteFilesKeepingFolders(images.string()), 5);
    EXPECT_TRUE(fs::is_directory(images / "bmp" / "deeper"));
    EXPECT_TRUE(fs::is_empty(images / "bmp" / "deeper"));
    // symlink_status looks at the link itself. A plain exists would follow it, and a leftover link
    // whose target had been deleted would pass as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(images / "link-to-folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(images / "link-to-file")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "also.txt"));
}

// Here Images itself is the link. The function must notice this before it walks into the folder,
// or it would delete keep.txt outside.
TEST(ImagesFolder, ALinkInPlaceOfTheFolderIsLeftAlone) {
    TempFolder root;
    const fs::path outside = fs::path(root.path()) / "outside";
    fs::create_directories(outside);
    writeText((outside / "keep.txt").string(), "x");
    fs::create_directory_symlink(outside, fs::path(root.path()) / "Images");
    EXPECT_EQ(deleteFilesKeepingFolders(root.file("Images")), 0);
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

// The number of successes is not stored but derived: 5 reads minus 2 failures give 3. byTry is set
// with six counts, of which the text shows the first three.
TEST(CardTexts, RecordsAsTheFieldsShowThem) {
    ReadStatistics statistics;
    statistics.total = 5;
    statistics.failed = 2;
    statistics.byTry = {2, 1, 0, 0, 0, 0};
    EXPECT_EQ(statisticsText(statistics),
              "读卡次数: 5\r\n成功:3\r\n失败:2\r\n一次成功: 2\r\n二次成功: 1\r\n三次成功: 0\r\n");

    std::uint8_t zeros[1024] = {};
    // Two hex digits and a space for each byte, the last one included: 1024 * 3 = 3072 characters.
    std::string hex = fingerprintHex(zeros, sizeof zeros);
    EXPECT_EQ(hex.size(), 3072u);
    EXPECT_EQ(hex.substr(0, 6), "00 00 ");
    const std::uint8_t some[] = {0x0A, 0xFF};
    EXPECT_EQ(fingerprintHex(some, 2), "0A FF ");

    // The braces set every field to zero, so character fields that are not filled below read as
    // empty texts.
    TWCardInfo tw{};
    tw.frontX = 12;
    tw.frontY = 34;
    tw.backX = 56;
    tw.backY = 78;
    std::strcpy(tw.docNumber, "01234567");
    std::strcpy(tw.idNumber, "A123456789");
    std::strcpy(tw.serialNumber, "CTW<<");
    // The order of the lines differs between the two permits: here the serial number comes last,
    // while the other one puts it before the document number.
    EXPECT_EQ(twPermitText(tw), "正面定位坐标: 12 34(mm)\n反面定位坐标: 56 78(mm)\n证件号码: 01234567\n身份证号: "
                                "A123456789\n序号: CTW<<");
    HKCardInfo hk{};
    std::strcpy(hk.serialNumber, "CSC<<");
    std::strcpy(hk.docNumber, "C12345678");
    std::strcpy(hk.barcode1, "QR1");
    std::strcpy(hk.barcode2, "QR2");
    EXPECT_EQ(hkPermitText(hk), "正面定位坐标: 0 0(mm)\n反面定位坐标: 0 0(mm)\n序号: CSC<<\n证件号码: C12345678\n条码: "
                                "QR1\n条码: QR2");

    // GBK fields are shown as UTF-8 and end at their own size even without a terminator.
    char name[4];
    // Two characters of two GBK bytes each fill the four bytes exactly, leaving no room for a
    // terminator. Reading on until a zero byte would run past the field.
    const std::string gbk = platform::utf8ToGbk("张三");
    std::memcpy(name, gbk.data(), 4);
    EXPECT_EQ(fieldText(name, sizeof name), "张三");
}

// The last argument selects the extension: 0 is bmp, 1 is jpg, 2 is png. The name of the BMP copy
// must agree with the path that imageFileToShow builds for "1-7_0.jpg", or the view would look for
// the wrong file.
TEST(CardTexts, ImageFileNames) {
    EXPECT_EQ(imageFileName("/p/Images", 1, 7, 1, 1), "/p/Images/1-7_1.jpg");
    EXPECT_EQ(imageFileName("/p/Images", 1, 7, 0, 2), "/p/Images/1-7_0.png");
    EXPECT_EQ(imageFileName("/p/Images", 10, 3, 0, 0), "/p/Images/10-3_0.bmp");
    EXPECT_EQ(bmpCopyName("/p/Images", 1, 7, 0), "/p/Images/bmp/1-7_0.bmp");
}

// The message consists of the full path, a backslash and the text with the bare library name.
// After the failure the object must still report that nothing is loaded.
TEST(ScannerSdkLoading, MissingLibraryNamesThePath) {
    TempFolder folder;
    ScannerSdk sdk;
    std::string message;
    const std::string path = folder.file("Lib/libKV27DLL.so");
    EXPECT_FALSE(sdk.load(path, message));
    EXPECT_EQ(message, path + "\\加载'libKV27DLL.so'失败!");
    EXPECT_FALSE(sdk.loaded());
}

// The library paths are macros supplied by the build. Each library opens but lacks a function, so
// loading gets past the file and must stop at the lookup. A partly resolved library does not count
// as loaded.
TEST(ScannerSdkLoading, FirstMissingFunctionIsNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {PARTIAL_SDK_NO_TAKEOUT, "加载'TakeOutIdCard'失败!"},
        {PARTIAL_SDK_NO_GETID2INFO, "加载'GetIDInfo'失败!"},
        {PARTIAL_SDK_NO_TRYTIME, "加载'GetReadCardTryTime'失败!"},
    };
    for (const auto& [library, expected] : cases) {
        ScannerSdk sdk;
        std::string message;
        EXPECT_FALSE(sdk.load(library, message));
        EXPECT_EQ(message, expected);
        EXPECT_FALSE(sdk.loaded());
    }
}

// The size passed in includes the terminator, so a buffer of 256 holds 255 bytes. The long path
// makes the message exceed that.
TEST(ScannerSdkLoading, LongMessagesAreCutToTheBuffer) {
    const std::string path = "/" + std::string(300, 'a') + "/libKV27DLL.so";
    ScannerSdk sdk;
    std::string message;
    EXPECT_FALSE(sdk.load(path, message));
    EXPECT_EQ(message.size(), 255u);
    // A cut never splits a Chinese character.
    EXPECT_EQ(fitMessageBuffer(std::string(254, 'a') + "加载", 256), std::string(254, 'a'));
    // Six bytes leave five for text. Two characters take four GBK bytes, and a third would need
    // six, so the fifth byte stays unused.
    EXPECT_EQ(platform::utf8ToGbk(fitMessageBuffer("加载加载", 6)).size(), 4u);
}

} // namespace
} // namespace demo
