// The exported face of libPermitScan.so, loaded with the libraries and dictionary of the build's
// bin folder (where this program lives too): initialisation codes and what stays loaded, the
// checks of PermitScan's arguments and images, and the result record's life.

#include "PermitScan.h"
#include "platform/SharedLibrary.h"
#include "TempFolder.h"
#include "TestImages.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using permitscan_testing::cropped;
using permitscan_testing::HostBitmap;
using permitscan_testing::referenceRender;
using testing_support::TempFolder;

namespace {

const std::string& binFolder() {
    static const std::string folder = platform::programFolder();
    return folder;
}

// True when the library at `path` is loaded in this process (it is not loaded by the check).
bool isLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
#endif
}

// A record full of 0x5A bytes, to see what a call writes.
PermitResult untouchedResult() {
    PermitResult result;
    std::memset(&result, 0x5A, sizeof result);
    return result;
}

class PermitScanApi : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {CARDSCAN_LIBRARY_FILE("GlyphSort"), CARDSCAN_LIBRARY_FILE("QrPeek"), "SegRecog.dat"})
            ASSERT_TRUE(std::filesystem::exists(binFolder() + "/" + name)) << name << " missing beside the test in " << binFolder();
    }
    void TearDown() override { ReleasePermitScan(); }

    // A reference side as a host bitmap at the given depth; skips the test when it is missing.
    static std::optional<HostBitmap> side(const std::string& name, int bitCount, int width = 0, int height = 0) {
        auto render = referenceRender(name);
        if (!render) return std::nullopt;
        if (width > 0) *render = cropped(*render, width, height);
        return HostBitmap::from(*render, bitCount);
    }
};

#define REQUIRE_SIDE(var, ...)                                                                 \
    auto var = side(__VA_ARGS__);                                                              \
    if (!var) GTEST_SKIP() << "reference renders not found (CARDSCAN_SOURCE_DIR)"

// --- InitPermitScan and what stays loaded ---

TEST_F(PermitScanApi, InitialisesFromTheBinFolder) {
    EXPECT_EQ(InitPermitScan(nullptr), PERMITSCAN_INIT_NO_FOLDER);
    EXPECT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    EXPECT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK) << "a second initialisation";
}

struct FolderCase {
    const char* name;
    std::vector<const char*> files; // copied from the bin folder
    int code;
    bool glyphSortStaysLoaded;
};

class InitFolder : public PermitScanApi, public testing::WithParamInterface<FolderCase> {};

TEST_P(InitFolder, CodeAndLoadedLibraries) {
    const FolderCase& c = GetParam();
    TempFolder folder;
    for (const char* file : c.files) std::filesystem::copy_file(binFolder() + "/" + file, folder.file(file));
    const std::string glyphSort = folder.file(CARDSCAN_LIBRARY_FILE("GlyphSort")), qrPeek = folder.file(CARDSCAN_LIBRARY_FILE("QrPeek"));

    EXPECT_EQ(InitPermitScan(folder.path().c_str()), c.code);
    EXPECT_EQ(isLoaded(glyphSort), c.glyphSortStaysLoaded);
    EXPECT_EQ(isLoaded(qrPeek), c.code == PERMITSCAN_INIT_OK);
    if (c.code != PERMITSCAN_INIT_OK) {
        // Not initialised: reading refuses with its own code.
        REQUIRE_SIDE(front, "tw-front", 24);
        REQUIRE_SIDE(back, "tw-back", 24);
        DibImage image1 = front->descriptor(), image2 = back->descriptor();
        std::int32_t index = -1, sideCode = -1;
        PermitResult result{};
        EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_NOT_INITIALISED);
        ReleaseOCRResult(&result);
    }
    ReleasePermitScan();
    EXPECT_FALSE(isLoaded(glyphSort)) << "released";
    EXPECT_FALSE(isLoaded(qrPeek)) << "released";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InitFolder,
    testing::Values(FolderCase{"Complete", {CARDSCAN_LIBRARY_FILE("GlyphSort"), CARDSCAN_LIBRARY_FILE("QrPeek"), "SegRecog.dat"}, 0, true},
                    // The QR decoder missing: nothing stays loaded, though the Taiwan permit needs none.
                    FolderCase{"NoQrPeek", {CARDSCAN_LIBRARY_FILE("GlyphSort"), "SegRecog.dat"}, 2, false},
                    // The dictionary missing: the classifier stays loaded until released.
                    FolderCase{"NoDictionary", {CARDSCAN_LIBRARY_FILE("GlyphSort"), CARDSCAN_LIBRARY_FILE("QrPeek")}, 2, true},
                    FolderCase{"NoGlyphSort", {CARDSCAN_LIBRARY_FILE("QrPeek"), "SegRecog.dat"}, 2, false},
                    FolderCase{"Empty", {}, 2, false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(PermitScanApi, MissingOrOverlongFolderGives2) {
    EXPECT_EQ(InitPermitScan("/nonexistent/cardscan"), PERMITSCAN_INIT_LOAD_FAILED);
    const std::string overlong = "/" + std::string(300, 'a');
    EXPECT_EQ(InitPermitScan(overlong.c_str()), PERMITSCAN_INIT_LOAD_FAILED);
    EXPECT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK) << "a good folder after failures";
}

// --- PermitScan's arguments ---

TEST_F(PermitScanApi, RefusesToReadBeforeInitialisationAndAfterRelease) {
    REQUIRE_SIDE(front, "tw-front", 24);
    REQUIRE_SIDE(back, "tw-back", 24);
    DibImage image1 = front->descriptor(), image2 = back->descriptor();
    std::int32_t index = -1, sideCode = -1;
    PermitResult result = untouchedResult();
    ReleasePermitScan();
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_NOT_INITIALISED);
    EXPECT_EQ(result.fields, nullptr);
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    result = {};
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_OK);
    ReleaseOCRResult(&result);
    ReleasePermitScan();
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_NOT_INITIALISED);
    ReleasePermitScan(); // twice is harmless
}

// A missing image or result is refused before anything is written; a missing anchorIndex or
// anchorSide only when the anchor search would need it: after the images are judged, with
// `fields` already null like on every failure.
TEST_F(PermitScanApi, MissingArgumentGives1) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    REQUIRE_SIDE(front, "tw-front", 24);
    DibImage image = front->descriptor();
    std::int32_t index = 77, sideCode = 77;
    const struct {
        const char* name;
        bool image1, image2, index, side, resultUntouched;
    } cases[] = {{"image1", false, true, true, true, true}, {"image2", true, false, true, true, true},
                 {"anchorIndex", true, true, false, true, false}, {"anchorSide", true, true, true, false, false}};
    for (const auto& c : cases) {
        PermitResult result = untouchedResult();
        PermitResult expected = result;
        if (!c.resultUntouched) expected.fields = nullptr;
        EXPECT_EQ(PermitScan(c.image1 ? &image : nullptr, c.image2 ? &image : nullptr, c.index ? &index : nullptr,
                             c.side ? &sideCode : nullptr, &result),
                  PERMITSCAN_BAD_ARGUMENT)
            << c.name << " null";
        EXPECT_EQ(std::memcmp(&result, &expected, sizeof result), 0) << c.name << " null: the result was written";
        EXPECT_EQ(index, 77);
        EXPECT_EQ(sideCode, 77);
    }
    EXPECT_EQ(PermitScan(&image, &image, &index, &sideCode, nullptr), PERMITSCAN_BAD_ARGUMENT);
}

TEST_F(PermitScanApi, InvalidImageWithoutAnchorIndexGives3) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    REQUIRE_SIDE(front, "tw-front", 24);
    front->fileHeader[0] = 'X';
    DibImage image = front->descriptor();
    std::int32_t sideCode = 77;
    PermitResult result = untouchedResult();
    EXPECT_EQ(PermitScan(&image, &image, nullptr, &sideCode, &result), PERMITSCAN_BAD_IMAGE);
    EXPECT_EQ(result.fields, nullptr);
    EXPECT_EQ(sideCode, 77);
}

// --- Bit depths: a 24-bit first image converts both; otherwise both must be 8-bit grey ---

struct DepthCase {
    int bits1, bits2, code;
};

class ImageDepths : public PermitScanApi, public testing::WithParamInterface<DepthCase> {};

TEST_P(ImageDepths, ConvertOrRefuse) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    const DepthCase& c = GetParam();
    REQUIRE_SIDE(front, "tw-front", c.bits1);
    REQUIRE_SIDE(back, "tw-back", c.bits2);
    DibImage image1 = front->descriptor(), image2 = back->descriptor();
    std::int32_t index = -1, sideCode = -1;
    PermitField marker{};
    PermitResult result{};
    result.fields = &marker; // must be cleared before anything can fail
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), c.code);
    if (c.code == PERMITSCAN_OK) {
        EXPECT_EQ(index, 0);
        EXPECT_EQ(sideCode, 1);
        EXPECT_EQ(result.anchor1X, 583);
        EXPECT_EQ(result.anchor1Y, 46);
        EXPECT_EQ(result.anchor2X, 86);
        EXPECT_EQ(result.anchor2Y, 47);
        EXPECT_EQ(result.fieldCount, 3);
        EXPECT_EQ(result.failedField, -1);
        ASSERT_NE(result.fields, nullptr);
        EXPECT_NE(result.fields, &marker);
    } else {
        EXPECT_EQ(result.fields, nullptr);
    }
    ReleaseOCRResult(&result);
    EXPECT_EQ(result.fields, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Depths, ImageDepths,
                         testing::Values(DepthCase{24, 24, 0}, DepthCase{24, 8, 0}, DepthCase{8, 8, 0},
                                         // Reading a 24-bit or 1-bit second image as 8-bit grey would
                                         // misread it (and read past the rows of a 1-bit one).
                                         DepthCase{8, 24, 3}, DepthCase{8, 1, 3}, DepthCase{1, 8, 3}, DepthCase{1, 1, 3},
                                         DepthCase{1, 24, 3}),
                         [](const testing::TestParamInfo<DepthCase>& info) {
                             return "Bits" + std::to_string(info.param.bits1) + "And" + std::to_string(info.param.bits2);
                         });

// 8-bit images used as they are need no palette (it is never looked at) and no "BM" mark.
TEST_F(PermitScanApi, GreyImagesAreReadWithoutTheirPalette) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    REQUIRE_SIDE(front, "tw-front", 8);
    REQUIRE_SIDE(back, "tw-back", 8);
    DibImage image1 = front->descriptor(), image2 = back->descriptor();
    image1.palette = nullptr;
    image2.palette = nullptr;
    image2.fileHeader[0] = 'X';
    std::int32_t index = -1, sideCode = -1;
    PermitResult result{};
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_OK);
    EXPECT_EQ(index, 0);
    ReleaseOCRResult(&result);
}

// A 1-bit second image behind a 24-bit first image is converted (to 0 and 255), not refused: its
// anchor is found at its place and its fields read as from the 24-bit image, which a conversion
// that read the packed rows as bytes, or swapped ink and paper, would not give.
TEST_F(PermitScanApi, OneBitSecondImageIsConvertedBehindAColourFirstImage) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    REQUIRE_SIDE(front, "tw-front", 24);
    REQUIRE_SIDE(colourBack, "tw-back", 24);
    REQUIRE_SIDE(back, "tw-back", 1);
    auto read = [](HostBitmap& first, HostBitmap& second, PermitResult& result) {
        DibImage image1 = first.descriptor(), image2 = second.descriptor();
        std::int32_t index = -1, sideCode = -1;
        const int code = PermitScan(&image1, &image2, &index, &sideCode, &result);
        EXPECT_EQ(index, 0);
        std::vector<std::string> texts;
        for (int f = 0; result.fields != nullptr && f < result.fieldCount; ++f)
            texts.emplace_back(result.fields[f].text, static_cast<std::size_t>(result.fields[f].textLength));
        ReleaseOCRResult(&result);
        return std::make_pair(code, texts);
    };
    PermitResult colour{}, oneBit{};
    const auto [colourCode, colourTexts] = read(*front, *colourBack, colour);
    const auto [oneBitCode, oneBitTexts] = read(*front, *back, oneBit);
    ASSERT_EQ(colourCode, PERMITSCAN_OK);
    EXPECT_EQ(oneBitCode, PERMITSCAN_OK);
    EXPECT_EQ(oneBit.anchor2X, colour.anchor2X);
    EXPECT_EQ(oneBit.anchor2Y, colour.anchor2Y);
    ASSERT_EQ(oneBitTexts.size(), 3u);
    EXPECT_EQ(oneBitTexts, colourTexts);
}

// A call that fails before any field is read: the code, and `fields` cleared (it starts out
// pointing at a marker, so a forgotten clear shows).
void expectFailureWithoutFields(HostBitmap& first, HostBitmap& second, int code, const std::string& name) {
    DibImage image1 = first.descriptor(), image2 = second.descriptor();
    std::int32_t index = -1, sideCode = -1;
    PermitField marker{};
    PermitResult result{};
    result.fields = &marker;
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), code) << name;
    EXPECT_EQ(result.fields, nullptr) << name;
}

TEST_F(PermitScanApi, InvalidDescriptorGives3WithoutFields) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    const struct {
        const char* name;
        int bits1, bits2;
        std::function<void(HostBitmap&, HostBitmap&)> spoil;
    } cases[] = {
        {"first type", 24, 24, [](HostBitmap& a, HostBitmap&) { a.fileHeader[0] = 'X'; }},
        {"second type", 24, 24, [](HostBitmap&, HostBitmap& b) { b.fileHeader[1] = 'X'; }},
        {"second top-down", 24, 8, [](HostBitmap&, HostBitmap& b) { b.infoHeader[11] = 0xFF; }},
        {"second 32 bits", 24, 24, [](HostBitmap&, HostBitmap& b) { b.infoHeader[14] = 32; }},
        {"first top-down, grey", 8, 8, [](HostBitmap& a, HostBitmap&) { a.infoHeader[11] = 0xFF; }},
        {"second zero width, grey", 8, 8, [](HostBitmap&, HostBitmap& b) { std::fill_n(b.infoHeader.begin() + 4, 4, 0); }},
    };
    for (const auto& c : cases) {
        REQUIRE_SIDE(front, "tw-front", c.bits1);
        REQUIRE_SIDE(back, "tw-back", c.bits2);
        c.spoil(*front, *back);
        expectFailureWithoutFields(*front, *back, PERMITSCAN_BAD_IMAGE, c.name);
    }
}

// --- Anchors through the export ---

TEST_F(PermitScanApi, NoAnchorGives4WithoutFields) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    REQUIRE_SIDE(back, "tw-back", 24);
    HostBitmap blank = HostBitmap::blank(1012, 638, 24);
    std::fill(blank.bits.begin(), blank.bits.end(), 230);
    const struct {
        const char* name;
        HostBitmap *first, *second;
    } cases[] = {{"blank first", &blank, &*back}, {"blank second", &*back, &blank}};
    for (const auto& c : cases) {
        expectFailureWithoutFields(*c.first, *c.second, PERMITSCAN_NO_ANCHOR, c.name);
    }
}

TEST_F(PermitScanApi, SecondSideAsFirstImageGives5) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    const struct {
        const char *first, *second;
        int anchorIndex, x, y;
    } cases[] = {{"tw-back", "tw-front", 1, 86, 47}, {"hk-back", "hk-front", 3, 115, 69}};
    for (const auto& c : cases) {
        REQUIRE_SIDE(first, c.first, 24);
        REQUIRE_SIDE(second, c.second, 24);
        DibImage image1 = first->descriptor(), image2 = second->descriptor();
        std::int32_t index = -1, sideCode = -1;
        PermitResult result{};
        EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_NO_LAYOUT) << c.first;
        EXPECT_EQ(index, c.anchorIndex);
        EXPECT_EQ(sideCode, 4);
        EXPECT_EQ(result.anchor1X, c.x);
        EXPECT_EQ(result.anchor1Y, c.y);
        EXPECT_EQ(result.failedField, -1);
        EXPECT_EQ(result.fields, nullptr);
        ReleaseOCRResult(&result);
    }
}

TEST_F(PermitScanApi, ImageTooSmallForTheSearchWindowGives7) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    REQUIRE_SIDE(front, "tw-front", 24, 683, 151);
    REQUIRE_SIDE(back, "tw-back", 24);
    DibImage image1 = front->descriptor(), image2 = back->descriptor();
    std::int32_t index = -1, sideCode = -1;
    PermitResult result{};
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_OUTSIDE_IMAGE);
    EXPECT_EQ(result.fields, nullptr);
}

// Field 0 of the Taiwan permit spans rows 513 to 570 of the first image: a first image 571 rows
// high makes its bottom reach the last row (y + h = height), which the strict bound refuses.
TEST_F(PermitScanApi, FieldReachingTheLastRowGives7) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    REQUIRE_SIDE(front, "tw-front", 24, 1012, 571);
    REQUIRE_SIDE(back, "tw-back", 24);
    DibImage image1 = front->descriptor(), image2 = back->descriptor();
    std::int32_t index = -1, sideCode = -1;
    PermitResult result{};
    EXPECT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_OUTSIDE_IMAGE);
    EXPECT_EQ(result.fieldCount, 3);
    EXPECT_EQ(result.failedField, 0);
    ASSERT_NE(result.fields, nullptr);
    EXPECT_EQ(result.fields[0].textLength, 0);
    ReleaseOCRResult(&result);
    EXPECT_EQ(result.fields, nullptr);
}

// --- The result record ---

TEST_F(PermitScanApi, ReadsBothPermitsAndReleasesTheirFields) {
    ASSERT_EQ(InitPermitScan(binFolder().c_str()), PERMITSCAN_INIT_OK);
    const struct {
        const char *first, *second;
        int anchorIndex, fieldCount;
        std::vector<int> sources;
    } cases[] = {{"tw-front", "tw-back", 0, 3, {0, 1, 1}}, {"hk-front", "hk-back", 2, 4, {2, 2, 3, 3}}};
    for (const auto& c : cases) {
        REQUIRE_SIDE(first, c.first, 24);
        REQUIRE_SIDE(second, c.second, 24);
        DibImage image1 = first->descriptor(), image2 = second->descriptor();
        std::int32_t index = -1, sideCode = -1;
        PermitResult result{};
        ASSERT_EQ(PermitScan(&image1, &image2, &index, &sideCode, &result), PERMITSCAN_OK) << c.first;
        EXPECT_EQ(index, c.anchorIndex);
        EXPECT_EQ(sideCode, 1);
        ASSERT_EQ(result.fieldCount, c.fieldCount);
        ASSERT_NE(result.fields, nullptr);
        for (int f = 0; f < c.fieldCount; ++f) {
            EXPECT_EQ(result.fields[f].fieldSource, c.sources[static_cast<std::size_t>(f)]) << f;
            EXPECT_GT(result.fields[f].textLength, 0) << f;
        }
        ReleaseOCRResult(&result);
        EXPECT_EQ(result.fields, nullptr);
        ReleaseOCRResult(&result); // twice: nothing left to free
        EXPECT_EQ(result.fields, nullptr);
    }
    ReleaseOCRResult(nullptr);
}

} // namespace
