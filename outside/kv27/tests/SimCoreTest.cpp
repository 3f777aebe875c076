// The simulator's parts on their own: scenario reading, GBK fields, the firmware format, bitmaps
// handed back, identity numbers and the verification hash.

#include "CardValues.h"
#include "ChipRecords.h"
#include "Firmware.h"
#include "Imaging.h"
#include "MachineReadable.h"
#include "Recognition.h"
#include "Scenario.h"
#include "TempFolder.h"
#include "VerificationCodes.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kv27 {
namespace {

using testing_support::TempFolder;

// Goes through a real file, so the tests cover the same path as readScenario in use. The name is
// the same for each call on one folder, so a test that calls this in a loop relies on the write
// replacing the earlier text.
Scenario scenarioOf(const TempFolder& folder, const std::string& text) {
    const std::string path = folder.file("scenario.ini");
    platform::writeWholeFile(path, text.data(), text.size());
    return readScenario(path);
}

TEST(ScenarioFile, MissingFileGivesTheDefaults) {
    // The path must not exist: an unreadable scenario has to yield a full set of defaults rather
    // than an error, and the lines below pin those defaults.
    const Scenario s = readScenario("/nonexistent/kv27-sim.ini");
    EXPECT_EQ(s.devices, std::vector<int>{1});
    EXPECT_EQ(s.firmware, "V1.0.0");
    EXPECT_EQ(s.cards, 3);
    EXPECT_EQ(s.documents,
              (std::vector<Document>{Document::Resident, Document::TwPermit, Document::HkPermit}));
    EXPECT_EQ(s.updateMs, 5000);
    EXPECT_TRUE(s.results.empty());
}

TEST(ScenarioFile, ReadsEveryKeyWithCommentsAfterValues) {
    TempFolder folder;
    // One text mixes good and bad input on purpose: comments after values, a negative count, a
    // document name that means nothing, a fault on card 0, a hexadecimal result and a result for
    // an unknown function.
    const Scenario s = scenarioOf(
        folder, "[scanner]\n"
                "devices = 2, 5 ; two\n"
                "firmware = V3.0.1      ; text\n"
                "bootMode = 1\nseed = 9\nscanMs = 40\nupdateMs = 70\n"
                "[feeder]\ncards = -1\ndocuments = foreign, nonsense, hk-permit ; mix\ngapMs = 15\n"
                "[faults]\njam = 2, 4\njamBacks = 3\ncoverOpen = 1\ntakenAway = 0\n"
                "[results]\nStartScanIdCard = 8\nGetFWVersion = 0x14\nNotAFunction = 3\n");
    EXPECT_EQ(s.devices, (std::vector<int>{2, 5}));
    EXPECT_EQ(s.firmware, "V3.0.1");
    EXPECT_TRUE(s.bootMode);
    EXPECT_EQ(s.seed, 9u);
    EXPECT_EQ(s.scanMs, 40);
    EXPECT_EQ(s.updateMs, 70);
    EXPECT_EQ(s.cards, -1);
    // Three names are listed and two documents expected: the unknown one is dropped without
    // upsetting the order of the others, and the trailing comment does not become part of
    // "hk-permit".
    EXPECT_EQ(s.documents, (std::vector<Document>{Document::Foreign, Document::HkPermit}));
    EXPECT_EQ(s.gapMs, 15);
    EXPECT_EQ(s.faults.jam, (std::set<int>{2, 4}));
    EXPECT_EQ(s.faults.jamBacks, 3);
    EXPECT_EQ(s.faults.coverOpen, (std::set<int>{1}));
    // A listed 0 leaves the set empty instead of putting 0 in it.
    EXPECT_TRUE(s.faults.takenAway.empty());
    // 0x14 is read as hexadecimal, 1 * 16 + 4 = 20, and NotAFunction leaves no entry in the map.
    EXPECT_EQ(s.results, (std::map<std::string, int>{{"StartScanIdCard", 8}, {"GetFWVersion", 20}}));
}

TEST(ScenarioFile, SkewAndDeskew) {
    TempFolder folder;
    // Deskew follows the skew unless its own key is given: a skew of 1 with "deskew = 0" stays
    // off, and "deskew = 1" turns it on for straight cards.
    const struct {
        const char* text;
        double skew;
        bool deskew;
    } cases[] = {
        {"", 0, false},                                   // straight cards, the plain crop
        {"[scanner]\nskew = 1.5\n", 1.5, true},           // deskew on once cards are skewed
        {"[scanner]\nskew = -2 ; either way\n", 2, true}, // the largest angle either way
        {"[scanner]\nskew = 1\ndeskew = 0\n", 1, false},
        {"[scanner]\ndeskew = 1\n", 0, true},
        {"[scanner]\nskew = 90\n", 10, true}, // kept within what a feeder can do
    };
    for (const auto& c : cases) {
        const Scenario s = scenarioOf(folder, c.text);
        EXPECT_DOUBLE_EQ(s.skew, c.skew) << c.text;
        EXPECT_EQ(s.deskew, c.deskew) << c.text;
    }
}

TEST(ScenarioFile, CardSectionsGiveDocumentAndValues) {
    TempFolder folder;
    const std::string path = folder.file("s.ini");
    const std::string text =
        "[card2]\ndocument = tw-permit\ndocNumber = 01234567\naddress2 =\nreadTries = 2\n";
    platform::writeWholeFile(path, text.data(), text.size());
    // The list names the value keys to look for. "name" is asked for but absent from the section,
    // so it gets no entry, while "address2 =" is present and keeps an empty one: blank and unset
    // are different things. The number stays text, so its leading zero survives.
    const CardOrder order = readCardOrder(path, 2, {"docNumber", "address2", "name"});
    EXPECT_EQ(order.document, Document::TwPermit);
    EXPECT_EQ(order.values,
              (std::map<std::string, std::string>{{"docNumber", "01234567"}, {"address2", ""}}));
    // Both document and readTries were found without being in the list of keys, and neither shows
    // up among the values.
    EXPECT_EQ(order.readTries, 2);
    // The file has no [card1] section, so the document stays unset instead of taking that of
    // another card.
    EXPECT_FALSE(readCardOrder(path, 1, {"docNumber"}).document.has_value());
}

TEST(ChipFields, GbkTextIsCutAtACharacterBoundary) {
    char field[6];
    // Filling with 'x' first makes any byte that putGbk leaves untouched show up in the checks
    // below.
    std::memset(field, 'x', sizeof field);
    // Five bytes are left beside the terminator, which would split the third character, so the
    // text stops after four.
    putGbk(field, "张三丰"); // six GBK bytes: only two characters fit with the terminator
    EXPECT_EQ(std::string(field), platform::utf8ToGbk("张三"));
    // Two ASCII letters and two characters again make six bytes. The cut falls back to 2 + 2 = 4,
    // so the boundary is found by walking the characters and not by rounding to an even length
    // alone.
    putGbk(field, "ab张三");
    EXPECT_EQ(std::string(field), "ab" + platform::utf8ToGbk("张"));
    // Byte 5 held an 'x' from the memset, so this shows that the rest of the field is zeroed, not
    // merely ended by one terminator.
    EXPECT_EQ(field[4], 0);
    EXPECT_EQ(field[5], 0);
}

TEST(ChipFields, CardsOfEachDocumentAgreeWithTheirChip) {
    for (Document document : {Document::Resident, Document::Foreign, Document::Residence}) {
        const Card card = makeCard(document, 1, 42, {});
        // This must be an ASSERT, because the lines after it dereference the chip.
        ASSERT_TRUE(card.chip.has_value());
        EXPECT_EQ(card.chip->idNumber, card.front.at("idNumber"));
        EXPECT_EQ(card.chip->name, card.front.at("name"));
        EXPECT_EQ(card.chip->birth.size(), 8u);
        // The two kinds of number differ in form: a foreign card's has 15 characters, while the
        // others must pass the check of an 18-character number.
        if (document != Document::Foreign)
            EXPECT_TRUE(validIdentityNumber(card.chip->idNumber)) << card.chip->idNumber;
        else
            EXPECT_EQ(card.chip->idNumber.size(), 15u);
    }
    EXPECT_FALSE(makeCard(Document::TwPermit, 1, 42, {}).chip.has_value());
    // Equal arguments must give an equal card, or tests could not compare a scan with a card they
    // make themselves.
    const Card same = makeCard(Document::Resident, 1, 42, {});
    EXPECT_EQ(same.front, makeCard(Document::Resident, 1, 42, {}).front);
}

// One way to damage a good firmware file, and whether a version may still be read from it.
struct FirmwareCase {
    const char* what;
    std::size_t at; // byte changed; SIZE_MAX: the file cut by one byte
    bool sound;
};

TEST(FirmwareFile, OnlySoundFilesGiveAVersion) {
    const auto good = makeFirmware("V1.2.3", sampleFirmwareBody("V1.2.3", 1000));
    // The undamaged file has to pass first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_EQ(firmwareVersionOf(good), "V1.2.3");
    const FirmwareCase cases[] = {{"magic", 0, false}, {"format", 8, false}, {"length", 12, false},
                                  {"crc", 16, false},  {"body", 100, false}, {"cut", SIZE_MAX, false}};
    for (const auto& c : cases) {
        auto file = good;
        // SIZE_MAX can never be an index into the file, so it is free to mark the shortened case.
        // The other cases flip the lowest bit, which changes the byte whatever it held.
        if (c.at == SIZE_MAX)
            file.pop_back();
        else
            file[c.at] ^= 0x01;
        EXPECT_EQ(firmwareVersionOf(file).has_value(), c.sound) << c.what;
    }
    EXPECT_FALSE(firmwareVersionOf({}).has_value());
    // An empty version is refused even though makeFirmware built the file itself.
    EXPECT_FALSE(firmwareVersionOf(makeFirmware("", {})).has_value());
    EXPECT_NE(sampleFirmwareBody("V1", 64), sampleFirmwareBody("V2", 64));
}

TEST(HandedBackBitmaps, ResolutionFromTheHeaderOrTheWidth) {
    // At 200 dpi, 675 pixels are 3.375 inches, about the 85.6 mm width of an ID-1 card. That is
    // what lets the width stand in for a missing resolution.
    const platform::Image card = platform::Image::blank(675, 425, platform::PixelFormat::Bgr24, 200);
    auto file = bitmapFile(card, 200, true);
    auto side = readSideBitmap(file.data(), static_cast<int>(file.size()));
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(side->dpi, 200);
    // Without the file header, and with a header that names no resolution: the width tells.
    auto headless = bitmapFile(card, 200, false);
    // Without the 14-byte file header the info header starts at byte 0, and its two resolution
    // fields, in pixels per metre, take up bytes 24 to 31.
    std::memset(headless.data() + 24, 0, 8);
    side = readSideBitmap(headless.data(), static_cast<int>(headless.size()));
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(side->dpi, 200);
    // A 24-bit BMP pads its rows to a multiple of four bytes, here from 2025 to 2028, so this
    // comparison covers the row layout too.
    EXPECT_EQ(side->image.pixels, card.pixels);
    EXPECT_FALSE(readSideBitmap(file.data(), 0).has_value());
    // The two headers take 14 + 40 = 54 bytes, so 53 is the longest input that cannot hold them.
    EXPECT_FALSE(readSideBitmap(file.data(), 53).has_value());
    EXPECT_FALSE(readSideBitmap(nullptr, 100).has_value());
}

TEST(IdentityNumbers, CheckCharacter) {
    // The weighted sum of the first 17 digits is 167, and 167 mod 11 = 2, for which the check
    // character is X. The next number differs only in ending with 1, so it fails.
    EXPECT_TRUE(validIdentityNumber("11010519491231002X"));
    EXPECT_FALSE(validIdentityNumber("110105194912310021"));
    // Too short by the check character; the number after it has a letter where a digit must stand.
    EXPECT_FALSE(validIdentityNumber("11010519491231002"));
    EXPECT_FALSE(validIdentityNumber("1101051949123100AX"));
}

TEST(MachineReadableLines, ReadLinesAreSettledOrRefused) {
    const auto tw = cardsynth::randomValues(5, "tw-front");
    const std::string lines = tw.at("mrz1") + tw.at("mrz2") + tw.at("mrz3");
    EXPECT_EQ(settledTaiwanLines(lines, tw.at("docNumber")), lines);
    std::string wrongDigit = lines;
    // The replacement always differs from the digit it replaces. ICAO check weights are 7, 3 and
    // 1, none sharing a factor with 10, so a single changed digit always shifts the check sum.
    wrongDigit[5] = wrongDigit[5] == '1' ? '7' : '1';
    EXPECT_FALSE(settledTaiwanLines(wrongDigit, tw.at("docNumber")).has_value());
    // The lines are sound in themselves here; they are refused because they do not carry the
    // number given.
    EXPECT_FALSE(settledTaiwanLines(lines, "00000000").has_value());
    // Losing the first character shifts every field by one and leaves 89 characters.
    EXPECT_FALSE(settledTaiwanLines(lines.substr(1), tw.at("docNumber")).has_value());

    const auto hk = cardsynth::randomValues(6, "hk-front");
    EXPECT_EQ(settledHongKongLine(hk.at("mrz"), hk.at("docNumber")), hk.at("mrz"));
    std::string hkWrong = hk.at("mrz");
    hkWrong[15] = hkWrong[15] == '2' ? '3' : '2';
    EXPECT_FALSE(settledHongKongLine(hkWrong, hk.at("docNumber")).has_value());
}

// Lines full of zeros where digits stand and of O in the name, read with every such zero as O and
// every such O as zero: all of them are put right, and the line holds its check digits again.
TEST(MachineReadableLines, ZerosAndOsReadForEachOtherAreFolded) {
    const std::string line1 = taiwanLine1For("10203040");
    // With the weights 7, 3, 1 repeating, 000101 sums to 7 + 1 = 8 and 300101 to 21 + 7 + 1 = 29,
    // so the check digits are 8 and 9. Neither is a zero, which the count of misreads below
    // depends on.
    std::string line2 = "000101" + std::to_string(cardsynth::icaoCheckDigit("000101")) + "M300101" +
                        std::to_string(cardsynth::icaoCheckDigit("300101")) + "TWN";
    line2.resize(30, '<');
    line2 = taiwanLine2For(line1, line2);
    std::string line3 = "OBOYLE<<OONA<ODO";
    line3.resize(30, '<');
    const std::string lines = line1 + line2 + line3;
    // The loops below split the text at 60, so each line must be exactly 30 characters.
    ASSERT_EQ(lines.size(), 90u);
    ASSERT_TRUE(settledTaiwanLines(lines, "10203040").has_value()) << lines;

    std::string misread = lines;
    int zerosMade = 0, osMade = 0;
    for (std::size_t i = 0; i < 60; ++i)
        if (misread[i] == '0') misread[i] = 'O', ++zerosMade;
    for (std::size_t i = 60; i < 90; ++i)
        if (misread[i] == 'O') misread[i] = '0', ++osMade;
    // The fixture must put both kinds of misread where they matter: in the number and its check,
    // both dates, and the name.
    ASSERT_EQ(zerosMade, 11) << misread;
    // The eleven zeros are four in 10203040, four in 000101 and three in 300101; the six Os are
    // two each in OBOYLE, OONA and ODO.
    ASSERT_EQ(osMade, 6) << misread;
    ASSERT_EQ(misread.substr(3, 8), "1O2O3O4O");
    // The result must equal the original lines, not just be accepted.
    EXPECT_EQ(settledTaiwanLines(misread, "10203040"), lines);

    // A zero read where only letters stand (in "CTA") is not folded back: the lines are refused.
    std::string prefix = lines;
    prefix[1] = '0';
    EXPECT_FALSE(settledTaiwanLines(prefix, "10203040").has_value());
}

TEST(MachineReadableLines, ANumberSetAloneIsCarriedEverywhere) {
    // Only the number is ordered. The machine-readable lines are left for makeCard to derive, and
    // they must follow this number and not a generated one.
    CardOrder tw;
    tw.values["docNumber"] = "01234567";
    const Card taiwan = makeCard(Document::TwPermit, 1, 9, tw);
    EXPECT_TRUE(settledTaiwanLines(taiwan.back.at("mrz1") + taiwan.back.at("mrz2") + taiwan.back.at("mrz3"),
                                   "01234567")
                    .has_value());
    CardOrder hk;
    hk.values["docNumber"] = "C76543210";
    const Card hongKong = makeCard(Document::HkPermit, 1, 9, hk);
    EXPECT_TRUE(settledHongKongLine(hongKong.front.at("mrz"), "C76543210").has_value());
    // The bars on both sides make sure the number is a whole field of the QR text and not part of
    // a longer one.
    EXPECT_NE(hongKong.back.at("qr1").find("|C76543210|"), std::string::npos);
    EXPECT_NE(hongKong.back.at("qr2").find("|C76543210|"), std::string::npos);
}

TEST(VerificationHash, DeterministicAndKeyed) {
    EXPECT_EQ(hashHex("k", "request", 32), hashHex("k", "request", 32));
    // One letter differs, and on the next line only the key does; either must change the hash.
    EXPECT_NE(hashHex("k", "request", 32), hashHex("k", "requesu", 32));
    EXPECT_NE(hashHex("k", "request", 32), hashHex("l", "request", 32));
    // The last argument counts bytes and each gives two hex digits, so 64 bytes make 128
    // characters, even for an empty text.
    EXPECT_EQ(hashHex("k", "", 64).size(), 128u);
}

TEST(ScanImages, LightsMakeGreyFromTheirChannel) {
    platform::Image pixel = platform::Image::blank(1, 1, platform::PixelFormat::Bgr24);
    pixel.pixels = {10, 20, 200}; // blue, green, red
    // Lights 0, 1 and 2 copy red, green and blue. Light 3 weighs them as luma: 0.299 * 200 + 0.587
    // * 20 + 0.114 * 10 = 72.68, rounded to 73, where a plain average would give about 77.
    const int expected[] = {200, 20, 10, 73};
    for (int light = 0; light < 4; ++light) {
        // applyLight changes the image in place, so each light needs a fresh copy.
        platform::Image seen = pixel;
        applyLight(seen, light);
        EXPECT_EQ(seen.pixels, (std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(expected[light]))))
            << light;
    }
    platform::Image colour = pixel;
    applyLight(colour, 4);
    EXPECT_EQ(colour.pixels, pixel.pixels);
}

} // namespace
} // namespace kv27
