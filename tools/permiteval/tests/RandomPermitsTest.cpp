// Random permits of both layouts, their names drawn from the whole alphabet with a letter O in
// every one, read through the shipped libPermitScan.so, libGlyphSort.so and SegRecog.dat of the
// build's bin folder: no field may come back wrong from a call that succeeded. Also what the
// redrawn letters give the card: names with O, and check digits that still hold.

#include "CardDesign.h"
#include "CardRenderer.h"
#include "CardValues.h"
#include "PermitCheck.h"
#include "PermitScan.h"
#include "Random.h"
#include "ScanMaker.h"
#include "platform/Dib.h"
#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace cardsynth;

namespace {

TEST(RedrawnLetters, NamesCarryOAndTheLinesTheirCheckDigits) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        CardValues tw = randomValues(seed, "tw-back"), hk = randomValues(seed, "hk-front");
        redrawLetters(tw, seed, true);
        redrawLetters(hk, seed, true);
        const std::string& name = tw.at("mrz3");
        ASSERT_EQ(name.size(), 30u) << name;
        EXPECT_NE(name.find('O'), std::string::npos) << name;
        EXPECT_NE(name.find("<<"), std::string::npos) << name;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '<'; })) << name;
        EXPECT_EQ(tw.at("nameEn").find(','), name.find("<<")) << tw.at("nameEn") << " / " << name;
        EXPECT_LE(tw.at("nameEn").size(), 18u) << "longer than the first QR code holds: " << tw.at("nameEn");

        const std::string number = hk.at("docNumber"), mrz = hk.at("mrz");
        EXPECT_EQ(number, hk.at("hkDocNumber"));
        ASSERT_EQ(mrz.size(), 30u) << mrz;
        EXPECT_EQ(mrz.substr(2, 9), number);
        EXPECT_EQ(mrz[11] - '0', icaoCheckDigit(mrz.substr(2, 9))) << mrz;
        EXPECT_EQ(mrz[29] - '0', icaoCheckDigit(mrz.substr(2, 10) + mrz.substr(13, 7) + mrz.substr(21, 7))) << mrz;
        const std::string qr1 = randomValues(seed, "hk-back").at("qr1");
        CardValues back = randomValues(seed, "hk-back");
        redrawLetters(back, seed, true);
        EXPECT_NE(back.at("qr1").find("|" + number + "|"), std::string::npos) << back.at("qr1");
        EXPECT_NE(back.at("qr2").find("|" + number + "|"), std::string::npos) << back.at("qr2");
        EXPECT_EQ(std::count(back.at("qr1").begin(), back.at("qr1").end(), '|'), std::count(qr1.begin(), qr1.end(), '|'));
    }
    // Without the O, the draw is still from the whole alphabet and stays the same for a seed.
    CardValues a = randomValues(7, "tw-back"), b = randomValues(7, "tw-back");
    redrawLetters(a, 7, false);
    redrawLetters(b, 7, false);
    EXPECT_EQ(a, b);
}

// 24 permits, 12 of each layout, shifted by up to 10 pixels (every field region stays inside),
// with noise up to sigma 6 and blur up to sigma 1 as permiteval draws them.
constexpr int kPermits = 24;
constexpr int kShift = 10;
// Every call must succeed and read every field but a few: a dictionary that refuses more would
// hide its wrong reads behind failures.
constexpr int kExactFieldsAtLeast = 80; // of 84

TEST(RandomPermits, NoFieldIsReadWrongByACallThatSucceeds) {
    const std::string bin = platform::programFolder();
    for (const char* name : {"libGlyphSort.so", "libQrPeek.so", "SegRecog.dat"})
        ASSERT_TRUE(platform::fileExists(bin + "/" + name)) << name << " missing beside the test in " << bin;
    std::string error;
    const auto design = loadDesign(defaultDesignPath(), &error);
    ASSERT_TRUE(design.has_value()) << error;
    for (const auto& [key, font] : design->fonts)
        if (!platform::fileExists(font.file)) GTEST_SKIP() << "design font missing: " << font.file;
    ASSERT_EQ(InitPermitScan(bin.c_str()), PERMITSCAN_INIT_OK);

    CardRenderer renderer(*design);
    toolsupport::Random random(2025);
    permiteval::WrongAsSuccess wrong;
    int fields = 0, exact = 0, failedCalls = 0;
    for (int n = 0; n < kPermits; ++n) {
        const bool taiwan = n % 2 == 0;
        const std::string sideNames[2] = {taiwan ? "tw-front" : "hk-front", taiwan ? "tw-back" : "hk-back"};
        const std::uint64_t cardSeed = random.next();
        CardValues values[2] = {randomValues(cardSeed, sideNames[0]), randomValues(cardSeed, sideNames[1])};
        platform::DibBitmap bitmaps[2];
        for (int side = 0; side < 2; ++side) {
            redrawLetters(values[side], cardSeed, true);
            auto card = renderer.draw(*design->side(sideNames[side]), values[side], &error);
            ASSERT_TRUE(card.has_value()) << error;
            // One draw per statement: a call's arguments are evaluated in an unspecified order.
            const int dy = random.integer(-kShift, kShift);
            const int dx = random.integer(-kShift, kShift);
            platform::Image image = shifted(*card, dx, dy);
            distort(image, {random.uniform(0, 6), random.uniform(0, 1.0), random.uniform(-8, 8), random.uniform(0.95, 1.05)}, random);
            bitmaps[side] = platform::DibBitmap::from(image);
        }
        DibImage d1{bitmaps[0].fileHeader.data(), bitmaps[0].infoHeader.data(), nullptr, bitmaps[0].bits.data()};
        DibImage d2{bitmaps[1].fileHeader.data(), bitmaps[1].infoHeader.data(), nullptr, bitmaps[1].bits.data()};
        std::int32_t anchorIndex = -1, anchorSide = 0;
        PermitResult result{};
        const int code = PermitScan(&d1, &d2, &anchorIndex, &anchorSide, &result);
        const auto expected = permiteval::expectedFields(taiwan, values[0], values[1]);
        fields += static_cast<int>(expected.size());
        failedCalls += code != PERMITSCAN_OK;
        for (std::size_t f = 0; f < expected.size() && result.fields != nullptr && static_cast<int>(f) < result.fieldCount; ++f) {
            const PermitField& field = result.fields[f];
            const std::string got(field.text, static_cast<std::size_t>(std::clamp(field.textLength, 0, 260)));
            exact += got == expected[f];
            if (code == PERMITSCAN_OK) {
                wrong.add(expected[f], got);
                EXPECT_EQ(got, expected[f]) << "permit " << n << " field " << f << ": read wrong while the call succeeded";
            }
        }
        ReleaseOCRResult(&result);
    }
    ReleasePermitScan();
    std::printf("%d fields, %d exact, %d wrong while the call succeeded (O read as 0: %d, 0 read as O: %d), %d calls failed\n",
                fields, exact, wrong.fields(), wrong.lookAlike(0, 0), wrong.lookAlike(0, 1), failedCalls);
    EXPECT_EQ(wrong.fields(), 0);
    EXPECT_GE(exact, kExactFieldsAtLeast);
    EXPECT_LE(failedCalls, 1);
}

} // namespace
