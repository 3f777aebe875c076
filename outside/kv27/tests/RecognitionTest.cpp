// Recognition from the scanned images: travel permits fed with set values come back with exactly
// those values, and the identity number of a resident card with its birth date and sex.

#include "SimulatorTestBase.h"

#include "platform/Dib.h"

#include "CardValues.h"
#include "platform/Gbk.h"

#include <cstring>

namespace kv27test {
namespace {

// Builds one ini section, header first and then a "key = value" line for each key in the caller's
// order. Only the listed keys reach the scenario, so a test lists just those it later compares.
// The text ends in a newline, so more sections can follow it directly.
std::string section(const std::string& name, const cardsynth::CardValues& values,
                    std::initializer_list<const char*> keys) {
    std::string text = "[" + name + "]\n";
    for (const char* key : keys)
        text += std::string(key) + " = " + values.at(key) + "\n";
    return text;
}

// The name becomes part of the generated test name, so it must be unique and hold only letters,
// digits or underscores. The cases below pair index 2 with 300 and index 1 with 200.
struct PermitCase {
    const char* name;
    int dpiIndex;
    int merge;
};

// Runs each permit test once for every PermitCase. GetParam() feeds configure(), whose text must
// be passed to start() before readBack() scans anything.
class PermitRecognition : public SimulatorTest, public testing::WithParamInterface<PermitCase> {
  protected:
    // Scans the card and reads it from the images as the demo program does.
    int readBack(int& docType, TWCardInfo& tw, HKCardInfo& hk) {
        const ScannedImages scanned = scanCard();
        EXPECT_EQ(scanned.code, 0);
        // Cleared on each call, so a type left by the previous card cannot satisfy the next check.
        docType = 0;
        // With an empty second vector the length passed is 0, the same form in which the last test
        // hands over a merged image.
        return sdk().GetPassportInfoFromImage(1, scanned.first.data(), static_cast<int>(scanned.first.size()),
                                              scanned.second.data(), static_cast<int>(scanned.second.size()),
                                              &docType, &tw, &hk);
    }
    std::string configure() const {
        return "[Device1]\nDPI = " + std::to_string(GetParam().dpiIndex) +
               "\nMergeImage = " + std::to_string(GetParam().merge) + "\n";
    }
};

// The same generated values go into the scenario and into the expectations, so the fields compared
// must survive drawing, scanning and recognition unchanged. Fixed arguments to randomValues keep
// the card the same for each PermitCase.
TEST_P(PermitRecognition, TaiwanPermitReadsBackItsValues) {
    const auto values = cardsynth::randomValues(77, "tw-front");
    start(lines({"[feeder]", "cards = 1", "documents = tw-permit"}) +
              section("card1", values, {"docNumber", "twIdNumber", "mrz1", "mrz2", "mrz3"}),
          configure());
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    int docType = 0;
    TWCardInfo tw{};
    HKCardInfo hk{};
    ASSERT_EQ(readBack(docType, tw, hk), 0);
    EXPECT_EQ(docType, 4);
    EXPECT_EQ(std::string(tw.docNumber), values.at("docNumber"));
    EXPECT_EQ(std::string(tw.idNumber), values.at("twIdNumber"));
    // The three lines come back joined in order with no separator between them.
    EXPECT_EQ(std::string(tw.serialNumber), values.at("mrz1") + values.at("mrz2") + values.at("mrz3"));
    // The card lay 1 to 5 mm from the left and up to 1.2 mm from the top of the bed.
    EXPECT_GE(tw.frontX, 1);
    EXPECT_LE(tw.frontX, 5);
    EXPECT_LE(tw.backY, 1);
}

// Counterpart of the Taiwan test for type 5: the machine-readable text is a single line here, and
// both QR codes are compared as well.
TEST_P(PermitRecognition, HongKongPermitReadsBackItsValues) {
    const auto values = cardsynth::randomValues(78, "hk-front");
    start(lines({"[feeder]", "cards = 1", "documents = hk-permit"}) +
              section("card1", values, {"docNumber", "mrz", "qr1", "qr2"}),
          configure());
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    int docType = 0;
    TWCardInfo tw{};
    HKCardInfo hk{};
    ASSERT_EQ(readBack(docType, tw, hk), 0);
    EXPECT_EQ(docType, 5);
    EXPECT_EQ(std::string(hk.docNumber), values.at("docNumber"));
    EXPECT_EQ(std::string(hk.serialNumber), values.at("mrz"));
    EXPECT_EQ(std::string(hk.barcode1), values.at("qr1"));
    EXPECT_EQ(std::string(hk.barcode2), values.at("qr2"));
}

// Sets nothing but the number, so the other printed fields have to follow from it: the
// machine-readable line and the first QR code must carry the same number. The two cards are fed in
// the order of the documents list, one for each readBack() call.
TEST_P(PermitRecognition, ADocumentNumberSetAloneReadsBack) {
    start(lines({"[feeder]", "cards = 2", "documents = tw-permit, hk-permit", "[card1]",
                 "docNumber = 01234567", "[card2]", "docNumber = C76543210"}),
          configure());
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    int docType = 0;
    TWCardInfo tw{};
    HKCardInfo hk{};
    ASSERT_EQ(readBack(docType, tw, hk), 0);
    EXPECT_STREQ(tw.docNumber, "01234567");
    // Eight digits follow the prefix CTA, then a check digit. Weighting 0 1 2 3 4 5 6 7 by 7, 3, 1
    // in turn gives 0+3+2+21+12+5+42+21 = 106, whose last digit is the final 6.
    EXPECT_EQ(std::string(tw.serialNumber).substr(0, 12), "CTA012345676");
    ASSERT_EQ(readBack(docType, tw, hk), 0);
    EXPECT_STREQ(hk.docNumber, "C76543210");
    // Position 0 means the code starts with this text; what follows the second bar is left open.
    EXPECT_EQ(std::string(hk.barcode1).find("HKMO1|C76543210|"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scans, PermitRecognition,
                         testing::Values(PermitCase{"Separate300", 2, 0}, PermitCase{"Merged300", 2, 1},
                                         PermitCase{"Separate200", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is the DPI index written to Configure.ini.
class IdentityRecognition : public SimulatorTest, public testing::WithParamInterface<int> {};

TEST_P(IdentityRecognition, ResidentCardGivesNumberBirthDateAndSex) {
    const auto values = cardsynth::randomValues(79, "id-front");
    const std::string id = values.at("idNumber");
    start(lines({"[feeder]", "cards = 1", "documents = resident"}) + "[card1]\nidNumber = " + id + "\n",
          "[Device1]\nDPI = " + std::to_string(GetParam()) + "\nMergeImage = 0\n");
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const ScannedImages scanned = scanCard();
    ID2Info info{};
    // Fills the record with a non-zero pattern, so that bytes the call writes can be told from
    // bytes it leaves alone. An empty name below therefore proves that a terminator was written
    // there.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(sdk().GetID2InfoFromImage(1, scanned.first.data(), static_cast<int>(scanned.first.size()),
                                        scanned.second.data(), static_cast<int>(scanned.second.size()),
                                        &info),
              0);
    EXPECT_EQ(std::string(info.idNumber), id);
    // Characters 6 to 13 of the number are the birth date: 110101199003070026 gives 19900307.
    EXPECT_EQ(std::string(info.birthDate), id.substr(6, 8));
    // The 17th digit is odd for a man and even for a woman; in 110101199003070026 it is 2, so a
    // woman. The literals are UTF-8 while the record holds GBK, hence the conversion.
    EXPECT_EQ(std::string(info.sex), platform::utf8ToGbk((id[16] - '0') % 2 == 1 ? "男" : "女"));
    EXPECT_STREQ(info.name, "");
    EXPECT_EQ(info.fingerprint[0], 0x5A); // only the image result's part of the record is written
}

INSTANTIATE_TEST_SUITE_P(Dpi, IdentityRecognition, testing::Values(0, 1, 2));

// Tells three refusals apart: 5 for arguments that cannot be used, 12 for image data that cannot
// be taken as the sides of a card, and 25 for readable images without the document asked for.
TEST_F(SimulatorTest, RecognitionRefusesWhatIsNoCard) {
    start(lines({"[feeder]", "cards = 1", "documents = resident"}),
          lines({"[Device1]", "DPI = 0", "MergeImage = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const ScannedImages scanned = scanCard();
    int docType = 0;
    TWCardInfo tw{};
    HKCardInfo hk{};
    const auto* a = scanned.first.data();
    const auto* b = scanned.second.data();
    const int la = static_cast<int>(scanned.first.size()), lb = static_cast<int>(scanned.second.size());
    // A resident card is no permit.
    EXPECT_EQ(sdk().GetPassportInfoFromImage(1, a, la, b, lb, &docType, &tw, &hk), 25);
    EXPECT_EQ(docType, 0);
    // Each of these calls spoils one argument and keeps the others valid, so the 5 can only come
    // from that argument.
    EXPECT_EQ(sdk().GetPassportInfoFromImage(1, a, la, b, lb, nullptr, &tw, &hk), 5);
    EXPECT_EQ(sdk().GetPassportInfoFromImage(1, nullptr, la, b, lb, &docType, &tw, &hk), 5);
    EXPECT_EQ(sdk().GetPassportInfoFromImage(1, a, 0, b, lb, &docType, &tw, &hk), 5);
    // The length is one byte over the limit while the buffer holds just la bytes, so it has to be
    // refused before the data is read that far.
    EXPECT_EQ(sdk().GetPassportInfoFromImage(1, a, KV27_IMAGE_BUFFER_BYTES + 1, b, lb, &docType, &tw, &hk),
              5);
    // The remaining 98 bytes are zero: a bitmap signature alone does not make an image.
    const std::uint8_t junk[100] = {'B', 'M'};
    EXPECT_EQ(sdk().GetPassportInfoFromImage(1, junk, sizeof junk, b, lb, &docType, &tw, &hk), 12);
    // A merged image (no second image) needs a row for each side.
    for (const int rows : {1, 2}) {
        // One row cannot be split into two sides and gives 12. Two rows leave one for each side,
        // so the plain grey image is accepted and then found to hold no permit, which gives 25.
        const auto merged =
            platform::DibBitmap::from(platform::Image::blank(40, rows, platform::PixelFormat::Bgr24, 200)).file();
        EXPECT_EQ(sdk().GetPassportInfoFromImage(1, merged.data(), static_cast<int>(merged.size()), nullptr, 0,
                                                 &docType, &tw, &hk),
                  rows == 1 ? 12 : 25)
            << rows << " rows";
    }
    ID2Info info{};
    // The back side holds no identity number.
    EXPECT_EQ(sdk().GetID2InfoFromImage(1, b, lb, a, la, &info), 25);
    EXPECT_EQ(sdk().GetID2InfoFromImage(1, a, la, b, lb, nullptr), 5);
}

} // namespace
} // namespace kv27test
