// Whole card cycles as the demo program runs them, for every document, resolution, merge setting
// and light, and the images saved in the three file formats.

#include "SimulatorTestBase.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv27test {
namespace {

// Assembling the value from bytes avoids any need for alignment. The top byte is cast before its
// shift because 0x80 or more moved up by 24 would not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The zero defaults stand for "not a bitmap", so a missing image fails the size checks that follow
// instead of needing a test of its own.
struct Bitmap {
    int width = 0, height = 0, bits = 0;
};

// Accepts an image only with its file header: width is read at byte 18, height at 22 and bits per
// pixel at 28, all within the 54 bytes the first line demands.
Bitmap headerOf(const std::vector<std::uint8_t>& file) {
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return {};
    return {static_cast<int>(le32(file.data() + 18)), static_cast<int>(le32(file.data() + 22)),
            file[28] | (file[29] << 8)};
}

// The literals in this file are UTF-8 while the records hold GBK, so expected texts pass through
// here before the comparison. The two characters of the test name take 6 bytes in UTF-8 and 4 in
// GBK.
std::string gbk(const char* utf8) {
    return platform::utf8ToGbk(utf8);
}

// ---- One card of each document ----------------------------------------------------------------

struct DocumentCase {
    // Goes into the scenario's documents key as it stands, and also supplies the test's name.
    const char* document;
    int chipType; // -1: no chip
};

class DocumentCycle : public SimulatorTest, public testing::WithParamInterface<DocumentCase> {};

// Takes one card through chip, scan and ejection in that order. The chip part differs by document,
// while the scan and ejection checks are shared by all five.
TEST_P(DocumentCycle, ChipImagesAndEjectionAsTheDemoProgramUsesThem) {
    const DocumentCase& c = GetParam();
    // The name and identity number are fixed here so that the chip records can be compared with
    // known texts. Other fields are not set, so the checks below look at their length or at a
    // choice of values.
    start("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = " + std::string(c.document) +
              "\n[card1]\nname = 张伟\nidNumber = 110101199003070019\n",
          lines({"[Device1]", "DPI = 2", "MergeImage = 0"}));
    openWithCard();
    testing_support::TempFolder images;

    // Starting at -1 shows whether the call wrote a type: a card without a chip must return 10 and
    // leave the variable alone.
    int type = -1;
    const int typeCode = sdk().GetIDCardType(1, &type);
    if (c.chipType < 0) {
        EXPECT_EQ(typeCode, 10);
        EXPECT_EQ(type, -1);
        // Asking for the record of a chipless card must give the same code 10 as asking for its
        // type.
        ID2Info none{};
        EXPECT_EQ(sdk().GetID2InfoEx(1, &none, images.path().c_str()), 10);
    } else {
        ASSERT_EQ(typeCode, 0);
        EXPECT_EQ(type, c.chipType);
        std::string photo;
        // The chip type decides which record call fits. Each branch leaves its photo path in the
        // shared variable, so the portrait is checked once below.
        if (type == 0) {
            ID2Info info{};
            ASSERT_EQ(sdk().GetID2InfoEx(1, &info, images.path().c_str()), 0);
            EXPECT_EQ(std::string(info.name), gbk("张伟"));
            EXPECT_EQ(std::string(info.idNumber), "110101199003070019");
            // The scenario names no sex, so either value is accepted, but it must be one of the
            // two GBK texts.
            EXPECT_TRUE(std::string(info.sex) == gbk("男") || std::string(info.sex) == gbk("女"));
            EXPECT_EQ(std::strlen(info.birthDate), 8u);
            EXPECT_EQ(std::strlen(info.validity), 17u) << info.validity;
            EXPECT_NE(info.fingerprint[0], 0);
            photo = info.photoPath;
        } else if (type == 1) {
            IDInfoForeign info{};
            ASSERT_EQ(sdk().GetIDInfoForeign(1, &info, images.path().c_str()), 0);
            EXPECT_EQ(std::string(info.chineseName), gbk("张伟"));
            EXPECT_EQ(std::string(info.cardNumber), "110101199003070019");
            EXPECT_EQ(std::strlen(info.nationality), 3u);
            EXPECT_GT(std::strlen(info.englishName), 3u);
            EXPECT_EQ(info.cardType[0], 'I');
            photo = info.photoPath;
        } else {
            IDInfoGAT info{};
            ASSERT_EQ(sdk().GetIDInfoGAT(1, &info, images.path().c_str()), 0);
            EXPECT_EQ(std::string(info.name), gbk("张伟"));
            EXPECT_GE(std::strlen(info.passNumber), 8u);
            EXPECT_EQ(std::strlen(info.issueCount), 2u);
            photo = info.photoPath;
        }
        // A search from the end that may only start at position 0 is a test for a prefix: the
        // photo must lie in the folder that was passed in.
        EXPECT_EQ(photo.rfind(images.path(), 0), 0u) << photo;
        auto portrait = platform::readImageFile(photo);
        ASSERT_TRUE(portrait.has_value()) << photo;
        EXPECT_EQ(portrait->width, 102);
        EXPECT_EQ(portrait->height, 126);
        // Begins at -1, so a value of 0 or more proves that the call filled it in.
        int tries = -1;
        EXPECT_EQ(sdk().GetReadCardTryTime(1, &tries), 0);
        EXPECT_GE(tries, 0);
    }

    ASSERT_EQ(sdk().StartScanIdCard(1), 0);
    const ScannedImages scanned = fetchImages(sdk(), 1);
    EXPECT_EQ(scanned.code, 0);
    const Bitmap front = headerOf(scanned.first), back = headerOf(scanned.second);
    EXPECT_EQ(front.bits, 24);
    EXPECT_EQ(back.bits, 24);
    // A card is 85.6 x 54 mm; the crop keeps it to a few pixels.
    EXPECT_NEAR(front.width, 1011, 12);
    // DPI = 2 selects 300 dpi: 54 / 25.4 * 300 gives 637.8 rows, and 85.6 mm gives 1011.0 columns.
    EXPECT_NEAR(front.height, 638, 12);
    EXPECT_NEAR(back.width, 1011, 12);

    ASSERT_EQ(sdk().BackIdCardToRerec(1), 0);
    DevStatus status{};
    ASSERT_EQ(sdk().GetDevStatus(1, &status), 0);
    EXPECT_EQ(status.cardAtRerec, 1);
    // The operator takes the card; the feeder is empty.
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 10), 6);
    // The status is read again because the card leaves the ejection place during the check for the
    // next one. Before that check it was still reported there.
    ASSERT_EQ(sdk().GetDevStatus(1, &status), 0);
    EXPECT_EQ(status.cardInSlot + status.cardInside + status.cardAtRerec, 0);
    EXPECT_EQ(sdk().CloseConnection(1), 0);
}

// GoogleTest does not accept a dash in a parameter name, so "tw-permit" becomes "twpermit". The
// names must also stay unique after the dashes are gone.
INSTANTIATE_TEST_SUITE_P(Documents, DocumentCycle,
                         testing::Values(DocumentCase{"resident", 0}, DocumentCase{"foreign", 1},
                                         DocumentCase{"residence", 2}, DocumentCase{"tw-permit", -1},
                                         DocumentCase{"hk-permit", -1}),
                         [](const auto& info) {
                             std::string name = info.param.document;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// ---- Resolutions and merging -------------------------------------------------------------------

struct ResolutionCase {
    // The index is what Configure.ini's DPI key takes, and the field after it is the resolution
    // the image should have. Index 2 goes with 300.
    int dpiIndex;
    int dpi;
    int merge;
};

class Resolution : public SimulatorTest, public testing::WithParamInterface<ResolutionCase> {};

// Works out the expected pixels from the card's size in millimetres, then compares them with the
// bitmap headers.
TEST_P(Resolution, ImagesHaveTheCardsSizeAtTheResolution) {
    const ResolutionCase& c = GetParam();
    start(lines({"[feeder]", "cards = 1", "documents = hk-permit"}),
          "[Device1]\nDPI = " + std::to_string(c.dpiIndex) + "\nMergeImage = " + std::to_string(c.merge) +
              "\n");
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const ScannedImages scanned = scanCard();
    // This must stop the test on failure: headerOf copes with an empty image, but the resolution
    // is read directly at byte 38 below.
    ASSERT_EQ(scanned.code, 0);
    // At 150 dpi the width is 85.6 * 150 / 25.4 = 505.5, rounded to 506, and the height is 318.9,
    // rounded to 319.
    const int width = static_cast<int>(std::lround(85.6 * c.dpi / 25.4)),
              height = static_cast<int>(std::lround(54.0 * c.dpi / 25.4));
    const Bitmap first = headerOf(scanned.first);
    EXPECT_NEAR(first.width, width, 12);
    // The resolution is stated in the header, in pixels per metre.
    EXPECT_NEAR(le32(scanned.first.data() + 38) * 0.0254, c.dpi, 1);
    // Merging puts both sides in the first image, one above the other, and leaves the second
    // empty. At 300 dpi that is about 1276 rows. The tolerance doubles because two crops add up.
    if (c.merge) {
        EXPECT_TRUE(scanned.second.empty());
        EXPECT_NEAR(first.height, 2 * height, 24);
    } else {
        EXPECT_NEAR(first.height, height, 12);
        EXPECT_NEAR(headerOf(scanned.second).width, width, 12);
    }
}

// Pairs the three resolutions with both merge settings. The resolution and the suffix together
// keep the names unique, as in "150Merged".
INSTANTIATE_TEST_SUITE_P(DpiAndMerge, Resolution,
                         testing::Values(ResolutionCase{0, 150, 0}, ResolutionCase{1, 200, 0},
                                         ResolutionCase{2, 300, 0}, ResolutionCase{0, 150, 1},
                                         ResolutionCase{1, 200, 1}, ResolutionCase{2, 300, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.dpi) +
                                    (info.param.merge ? "Merged" : "Separate");
                         });

// Three cards turned by up to 2 degrees at 300 dpi, with the crop's deskew on and off. The crop
// looks for the top and bottom within 20 rows of the image's borders: a turned card's outline
// leaves up to 35 more rows of bed there, which the plain crop keeps and the deskewed one does not.
class SkewedFeeder : public SimulatorTest, public testing::WithParamInterface<int> {};

// Both settings scan the same scenario apart from the deskew key, so a difference in size comes
// from the crop.
TEST_P(SkewedFeeder, CardsComeOutUprightWithDeskew) {
    const bool deskew = GetParam() == 1;
    start(lines({"[scanner]", "skew = 2", deskew ? "deskew = 1" : "deskew = 0", "seed = 4", "[feeder]",
                 "cards = 3", "documents = tw-permit"}),
          lines({"[Device1]", "DPI = 2", "MergeImage = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    // Collects the greatest height over six images, because a card may happen to lie nearly
    // straight. One tall image is enough to show the plain crop's extra rows.
    int tallest = 0;
    for (int card = 0; card < 3; ++card) {
        const ScannedImages scanned = scanCard();
        ASSERT_EQ(scanned.code, 0);
        for (const auto* image : {&scanned.first, &scanned.second}) {
            const Bitmap bitmap = headerOf(*image);
            // The allowance is 4 pixels here instead of the 12 used for plain crops, so leftover
            // bed around a turned card fails the check.
            if (deskew) {
                EXPECT_NEAR(bitmap.width, 1011, 4) << "card " << card;
                EXPECT_NEAR(bitmap.height, 638, 4) << "card " << card;
            }
            tallest = std::max(tallest, bitmap.height);
        }
    }
    // An upright card has 638 rows, so more than 650 means that bed was kept. With deskew on, the
    // check in the loop already holds the height to 642.
    if (!deskew) EXPECT_GT(tallest, 650);
    EXPECT_EQ(sdk().CloseConnection(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Deskew, SkewedFeeder, testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "On" : "Off"; });

// Index 3 is refused with 5, as the settings run from 0 to 2. Index 0 is then taken on the open
// device, and the scan comes out about 506 pixels wide instead of the 1011 that the file's DPI = 2
// would give.
TEST_F(SimulatorTest, SetIniDpiOverridesConfigureIni) {
    start(lines({"[feeder]", "cards = 1"}), lines({"[Device1]", "DPI = 2", "MergeImage = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    EXPECT_EQ(sdk().SetIniDPI(1, 3), 5);
    ASSERT_EQ(sdk().SetIniDPI(1, 0), 0);
    EXPECT_NEAR(headerOf(scanCard().first).width, 506, 8);
}

// ---- Light ------------------------------------------------------------------------------------

class Light : public SimulatorTest, public testing::WithParamInterface<int> {};

// Settings 0 to 3 must give grey images and 4 a coloured one. The pixels decide this, since a grey
// scan is delivered with 24 bits as well.
TEST_P(Light, SingleLightsGiveGreyImagesAndWhiteLightColourOnes) {
    start(lines({"[feeder]", "cards = 1", "documents = tw-permit"}),
          "[Device1]\nDPI = 0\nMergeImage = 0\nScanLight = " + std::to_string(GetParam()) + "\n");
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const ScannedImages scanned = scanCard();
    ASSERT_FALSE(scanned.first.empty());
    auto image = platform::decodeImageFile(scanned.first.data(), scanned.first.size());
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->format, platform::PixelFormat::Bgr24);
    bool grey = true;
    // Takes the pixels as packed triples without row padding and stops at the first one whose
    // three channels differ.
    for (std::size_t i = 0; grey && i + 2 < image->pixels.size(); i += 3)
        grey = image->pixels[i] == image->pixels[i + 1] && image->pixels[i] == image->pixels[i + 2];
    // Comparing two truth values tests both directions: with setting 4 a wholly grey image fails,
    // and with the others a single coloured pixel does.
    EXPECT_EQ(grey, GetParam() != 4);
}

INSTANTIATE_TEST_SUITE_P(ScanLight, Light, testing::Values(0, 1, 2, 3, 4));

// ---- Saving -----------------------------------------------------------------------------------

struct FormatCase {
    // The number passed to the library: 0 writes BMP, 1 JPEG and 2 PNG. The extension must be
    // chosen to match, as the test builds the file name from it.
    int format;
    const char* extension;
    float scale;
};

class Saving : public SimulatorTest, public testing::WithParamInterface<FormatCase> {};

// Checks the file twice: its first bytes show which format was really written, whatever the
// extension says, and decoding it shows that the image is whole and has the scaled size.
TEST_P(Saving, SavePicToFileIIWritesTheImageInItsFormat) {
    const FormatCase& c = GetParam();
    start(lines({"[feeder]", "cards = 1"}), lines({"[Device1]", "DPI = 0", "MergeImage = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const ScannedImages scanned = scanCard();
    ASSERT_FALSE(scanned.first.empty());
    const std::string path = folder().file(std::string("saved.") + c.extension);
    ASSERT_EQ(sdk().SavePicToFileII(1, scanned.first.data(), static_cast<int>(scanned.first.size()),
                                    path.c_str(), c.format, c.scale),
              0);
    auto file = platform::readWholeFile(path);
    ASSERT_TRUE(file.has_value());
    const std::uint8_t* b = file->data();
    // JPEG files start with FF D8. For PNG the letters are compared from byte 1, because the first
    // byte of its signature is not a letter.
    const bool signature = c.format == 0   ? b[0] == 'B' && b[1] == 'M'
                           : c.format == 1 ? b[0] == 0xFF && b[1] == 0xD8
                                           : b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
    EXPECT_TRUE(signature);
    auto saved = platform::readImageFile(path);
    ASSERT_TRUE(saved.has_value());
    const Bitmap original = headerOf(scanned.first);
    // The size is rounded to the nearest pixel: a width of 506 at scale 0.5 gives 253, while 507
    // would give 254.
    EXPECT_EQ(saved->width, static_cast<int>(std::lround(original.width * static_cast<double>(c.scale))));
    EXPECT_EQ(saved->height, static_cast<int>(std::lround(original.height * static_cast<double>(c.scale))));
}

// BMP and PNG appear twice with different scales, so the scale adds a suffix to keep the names
// apart: "bmp" and "bmpHalf".
INSTANTIATE_TEST_SUITE_P(Formats, Saving,
                         testing::Values(FormatCase{0, "bmp", 1.0f}, FormatCase{1, "jpg", 1.0f},
                                         FormatCase{2, "png", 1.0f}, FormatCase{0, "bmp", 0.5f},
                                         FormatCase{2, "png", 2.0f}),
                         [](const auto& info) {
                             return std::string(info.param.extension) + (info.param.scale == 1.0f ? ""
                                                                         : info.param.scale < 1   ? "Half"
                                                                                                  : "Double");
                         });

// Arguments the call cannot use give 5, while a sound request whose folder does not exist gives
// 12. A valid scan is made first so that each case has one thing wrong with it.
TEST_F(SimulatorTest, SavePicToFileIIRefusesWhatItCannotUse) {
    start(lines({"[feeder]", "cards = 1"}), lines({"[Device1]", "DPI = 0", "MergeImage = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const ScannedImages scanned = scanCard();
    const auto* data = scanned.first.data();
    const int length = static_cast<int>(scanned.first.size());
    const std::string path = folder().file("x.bmp");
    // Starts with the right two letters and is longer than the 54 header bytes, so it has to be
    // refused for what its header says.
    const std::uint8_t garbage[64] = {'B', 'M', 1, 2, 3};
    struct Case {
        const char* what;
        const std::uint8_t* data;
        int length;
        const char* path;
        int format;
        float scale;
        int code;
    } cases[] = {
        {"no data", nullptr, length, path.c_str(), 0, 1.0f, 5},
        {"negative length", data, -1, path.c_str(), 0, 1.0f, 5},
        {"too short", data, 30, path.c_str(), 0, 1.0f, 5},
        {"not a bitmap", garbage, 64, path.c_str(), 0, 1.0f, 5},
        {"unknown format", data, length, path.c_str(), 3, 1.0f, 5},
        {"no path", data, length, nullptr, 0, 1.0f, 5},
        {"zero scale", data, length, path.c_str(), 0, 0.0f, 5},
        {"huge scale", data, length, path.c_str(), 0, 5.0f, 5},
        {"missing folder", data, length, "/nonexistent-folder/x.bmp", 0, 1.0f, 12},
    };
    // The loop goes on after a failed case, and the text in "what" tells which one it was.
    for (const auto& c : cases)
        EXPECT_EQ(sdk().SavePicToFileII(1, c.data, c.length, c.path, c.format, c.scale), c.code) << c.what;
}

// The setting is made before the scan. The image then lacks the 14 bytes of file header and starts
// with the 40-byte info header, whose first field is its own length.
TEST_F(SimulatorTest, ImagesWithoutFileHeaderWhenAsked) {
    start(lines({"[feeder]", "cards = 1"}), lines({"[Device1]", "DPI = 0", "MergeImage = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    ASSERT_EQ(sdk().SetHeadFileFormat(1, 0), 0);
    const ScannedImages scanned = scanCard();
    // Stops the test if there is no full info header, as the next line reads from the data without
    // a check of its own.
    ASSERT_GE(scanned.first.size(), 40u);
    EXPECT_EQ(le32(scanned.first.data()), 40u); // the info header comes first
    // Such an image is still accepted back.
    const std::string path = folder().file("headless.png");
    EXPECT_EQ(sdk().SavePicToFileII(1, scanned.first.data(), static_cast<int>(scanned.first.size()),
                                    path.c_str(), 2, 1.0f),
              0);
}

// Without a scan there is nothing to write and the call gives 11. The same call succeeds after
// one, without being handed any image data, so the library must keep both sides itself.
TEST_F(SimulatorTest, SavePicToFileWritesTheLastScan) {
    start(lines({"[feeder]", "cards = 1"}), lines({"[Device1]", "DPI = 0", "MergeImage = 0"}));
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const std::string front = folder().file("front.jpg"), back = folder().file("back.jpg");
    EXPECT_EQ(sdk().SavePicToFile(1, front.c_str(), back.c_str(), 1), 11); // nothing scanned yet
    scanCard();
    ASSERT_EQ(sdk().SavePicToFile(1, front.c_str(), back.c_str(), 1), 0);
    // Decoding the files shows more than their existence: each must hold a complete image.
    EXPECT_TRUE(platform::readImageFile(front).has_value());
    EXPECT_TRUE(platform::readImageFile(back).has_value());
}

} // namespace
} // namespace kv27test
