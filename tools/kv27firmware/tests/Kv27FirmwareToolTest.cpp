// The firmware tool as a user runs it: sample files, one file of a given version, and the check.

#include "Firmware.h"
#include "RunTool.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTool;
using testing_support::TempFolder;

// Reads the samples back with firmwareVersionOf(), the same function that --check relies on, and
// then runs --check itself.
TEST(Kv27FirmwareTool, SamplesAreOneSoundFileAndOneDamagedOfEachKind) {
    TempFolder folder;
    ASSERT_EQ(runTool(KV27FIRMWARE, "--samples " + folder.path(), false).status, 0);
    auto good = platform::readWholeFile(folder.file("good.rv"));
    ASSERT_TRUE(good.has_value());
    // No --version was given, so this is the tool's own default for samples.
    EXPECT_EQ(kv27::firmwareVersionOf(*good), "V1.1.0");
    for (const char* kind : {"crc", "body", "cut", "magic"}) {
        auto damaged = platform::readWholeFile(folder.file(std::string("damaged-") + kind + ".rv"));
        ASSERT_TRUE(damaged.has_value()) << kind;
        EXPECT_FALSE(kv27::firmwareVersionOf(*damaged).has_value()) << kind;
    }
    // One sound and one damaged file together: the status must be 1, yet the sound file must still
    // be listed with its version.
    const auto check = runTool(
        KV27FIRMWARE, "--check " + folder.file("good.rv") + " " + folder.file("damaged-crc.rv"), false);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("good.rv: version V1.1.0"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("damaged-crc.rv: damaged"), std::string::npos) << check.out;
}

TEST(Kv27FirmwareTool, WritesTheVersionAskedFor) {
    TempFolder folder;
    const std::string path = folder.file("fw.rv");
    ASSERT_EQ(runTool(KV27FIRMWARE, "--version V2.0.7 --size 100 -o " + path, false).status, 0);
    auto file = platform::readWholeFile(path);
    ASSERT_TRUE(file.has_value());
    // The file is the header and the body asked for, with nothing after them.
    EXPECT_EQ(file->size(), kv27::kFirmwareHeaderSize + 100);
    EXPECT_EQ(kv27::firmwareVersionOf(*file), "V2.0.7");
    // All 28 characters are printable, so only the length can be the reason for the refusal.
    EXPECT_EQ(runTool(KV27FIRMWARE, "--version " + std::string(28, 'V') + " -o " + path, false).status, 2);
    // Version and default size are acceptable here, which leaves the unknown damage kind as the
    // cause of status 2.
    EXPECT_EQ(runTool(KV27FIRMWARE, "--version V1 --damage sideways -o " + path, false).status, 2);
}

} // namespace
