/*
 * Sets up each simulator test in an SDK folder of its own and carries out the steps tests share.
 * SetUp clears the environment settings and skips the test if the build or a font is incomplete.
 * The test then calls start, which writes its files before loading the SDK, and only after that
 * can openWithCard and scanCard use it.
 */
#include "SimulatorTestBase.h"

#include "CardDesign.h"
#include "platform/FileSystem.h"

#include <cstdlib>

namespace kv27test {

namespace {

// The fonts of the card design are Debian packages; without them no card can be drawn.
std::string missingFont() {
    auto design = cardsynth::loadDesign(platform::joinPath(KV27_BIN_DIR, "card-design.json"), nullptr);
    if (!design) return "card-design.json";
    for (const auto& [key, font] : design->fonts)
        if (!platform::fileExists(font.file)) return font.file;
    return {};
}

} // namespace

void SimulatorTest::SetUp() {
    unsetenv("KV27_SIM_CONFIG");
    unsetenv("KV27_SIM_TRACE");
    folder_ = std::make_unique<SimulatorFolder>(KV27_BIN_DIR);
    if (!folder_->complete()) GTEST_SKIP() << "not built beside the SDK: " << folder_->missing();
    const std::string font = missingFont();
    if (!font.empty()) GTEST_SKIP() << "missing: " << font;
}

void SimulatorTest::start(const std::string& scenario, const std::string& configure) {
    folder_->writeScenario(scenario);
    if (!configure.empty()) folder_->writeConfigure(configure);
    std::string error;
    // A failed ASSERT leaves only this function, not the calling test.
    ASSERT_TRUE(folder_->load(&error)) << error;
}

void SimulatorTest::openWithCard(int dev) {
    ASSERT_EQ(sdk().OpenConnection(dev), 0);
    ASSERT_EQ(sdk().CheckHaveIdCard(dev, 100), 0);
}

ScannedImages SimulatorTest::scanCard(int dev) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(sdk().CheckHaveIdCard(dev, 100), 0);
    EXPECT_EQ(sdk().StartScanIdCard(dev), 0);
    ScannedImages images = fetchImages(sdk(), dev);
    EXPECT_EQ(sdk().BackIdCardToRerec(dev), 0);
    return images;
}

std::string lines(std::initializer_list<const char*> text) {
    std::string out;
    for (const char* line : text)
        out += std::string(line) + "\n";
    return out;
}

} // namespace kv27test
