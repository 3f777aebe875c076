// The reference renders of both permits read exactly through the exported functions.
#include "PermitScan.h"

#include "platform/Dib.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace {

// With the variable unset this returns an empty string, so SetUp looks for "/truth.json" and skips
// the test when that is absent.
std::string referenceFolder() {
    const char* source = std::getenv("CARDSCAN_SOURCE_DIR");
    return source != nullptr ? std::string(source) + "/data/reference" : std::string();
}

struct Side {
    platform::DibBitmap bitmap;
    // The descriptor holds bare pointers into `bitmap`, so the Side must stay alive and unmoved
    // while it is in use. The palette is null because load() makes 24-bit bitmaps, which need
    // none.
    DibImage descriptor() { return {bitmap.fileHeader.data(), bitmap.infoHeader.data(), nullptr, bitmap.bits.data()}; }
};

Side load(const std::string& name) {
    std::string error;
    auto image = platform::readImageFile(referenceFolder() + "/" + name + ".png", &error);
    EXPECT_TRUE(image.has_value()) << error;
    return {platform::DibBitmap::from(*image, 24)};
}

// Applied to the expected text only: "O1O" becomes "010", so the reader must return the digit
// wherever the truth file has a capital O.
std::string zeroForO(std::string text) {
    for (char& c : text)
        if (c == 'O') c = '0';
    return text;
}

class ReferenceRenders : public testing::Test {
protected:
    void SetUp() override {
        if (!platform::fileExists(referenceFolder() + "/truth.json")) GTEST_SKIP() << "reference renders not found";
        ASSERT_EQ(InitPermitScan(platform::programFolder().c_str()), PERMITSCAN_INIT_OK);
        std::ifstream in(referenceFolder() + "/truth.json");
        truth_ = nlohmann::json::parse(in);
    }
    // Runs after a skip or a failed assertion in SetUp too, so the release may come without a
    // successful initialisation.
    void TearDown() override { ReleasePermitScan(); }

    std::vector<std::string> read(const std::string& front, const std::string& back, int expectedIndex) {
        Side first = load(front), second = load(back);
        DibImage d1 = first.descriptor(), d2 = second.descriptor();
        std::int32_t index = -1, side = 0;
        PermitResult result{};
        EXPECT_EQ(PermitScan(&d1, &d2, &index, &side, &result), PERMITSCAN_OK);
        EXPECT_EQ(index, expectedIndex);
        EXPECT_EQ(side, 1);
        std::vector<std::string> texts;
        // The strings copy each text by its length, since ReleaseOCRResult frees the fields before
        // they are returned. A null `fields` gives an empty list, which then fails the caller's
        // comparison.
        for (int f = 0; result.fields != nullptr && f < result.fieldCount; ++f)
            texts.emplace_back(result.fields[f].text, static_cast<std::size_t>(result.fields[f].textLength));
        ReleaseOCRResult(&result);
        return texts;
    }

    nlohmann::json truth_;
};

TEST_F(ReferenceRenders, TaiwanPermit) {
    const auto& front = truth_["tw-front"];
    const auto& back = truth_["tw-back"];
    // The three lines form one field, joined in order without a separator, and keep their letter
    // O.
    const std::vector<std::string> expected = {
        zeroForO(front["docNumber"]), zeroForO(back["twIdNumber"]),
        back["mrz1"].get<std::string>() + back["mrz2"].get<std::string>() + back["mrz3"].get<std::string>()};
    EXPECT_EQ(read("tw-front", "tw-back", 0), expected);
}

TEST_F(ReferenceRenders, HongKongMacauPermit) {
    const auto& front = truth_["hk-front"];
    const auto& back = truth_["hk-back"];
    // Both front texts have O turned into 0, while the two QR texts must match unchanged.
    const std::vector<std::string> expected = {zeroForO(front["docNumber"]), zeroForO(front["mrz"]), back["qr1"], back["qr2"]};
    EXPECT_EQ(read("hk-front", "hk-back", 2), expected);
}

} // namespace
