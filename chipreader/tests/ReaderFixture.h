#pragma once
// Fixtures by device state, over the scripted stand-ins: a library object whose folder holds the
// four files that binding requires (closed), one with the port open, and one with a card read.

#include "ChipReader.h"
#include "platform/SharedLibrary.h"
#include "ScriptedReader.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace chipreader::testing {

class ClosedReader : public ::testing::Test {
  protected:
    void SetUp() override {
        resetScript();
        for (const char* name : {CARDSCAN_LIBRARY_FILE("sdtapi"), CARDSCAN_LIBRARY_FILE("WltRS"), CARDSCAN_LIBRARY_FILE("TraceSink"), "config.ini"}) {
            ASSERT_TRUE(platform::writeWholeFile(folder_.file(name), "", 0));
        }
        reader_ = makeReader(1);
    }
    void TearDown() override {
        reader_.reset();
        resetScript();
    }

    std::unique_ptr<ChipReader> makeReader(int logLevel) {
        LoadSettings settings{folder(), folder(), logLevel};
        return std::make_unique<ChipReader>(settings, scriptedLibraries());
    }

    // The module folder, with its trailing '/'.
    std::string folder() const { return folder_.path() + "/"; }
    std::string file(const std::string& name) const { return folder_.file(name); }

    // The captured log as "message|value" lines.
    static std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& call : script().log)
            lines.push_back(call.message + "|" + call.value);
        return lines;
    }

    testing_support::TempFolder folder_;
    std::unique_ptr<ChipReader> reader_;
};

class OpenReader : public ClosedReader {
  protected:
    void SetUp() override {
        ClosedReader::SetUp();
        ASSERT_EQ(reader_->initComm(1001), 0);
        script().log.clear();
    }
};

// A card in the field, read with ZOLT_ReadContent: resident card unless a test says otherwise.
class CardReader : public OpenReader {
  protected:
    void SetUp() override {
        OpenReader::SetUp();
        putCard(residentRecord());
    }

    static void putCard(const std::vector<std::uint8_t>& record) {
        script().textFile = record;
        script().textLength = static_cast<unsigned>(record.size());
        script().photoFile = std::vector<std::uint8_t>(1024, 0x5A);
        script().photoLength = 1024;
        script().fingerprintFile = std::vector<std::uint8_t>(1024, 0xF1);
        script().fingerprintLength = 1024;
    }

    int readCard(const std::vector<std::uint8_t>& record) {
        putCard(record);
        if (int rc = reader_->authenticate(); rc != 0) return rc;
        return reader_->readContent();
    }

    std::string get(TextField field, int size = 256) {
        std::string buffer(static_cast<std::size_t>(size), '\x7F');
        EXPECT_EQ(reader_->text(field, buffer.data(), size), 0);
        return utf8(buffer.c_str());
    }
};

} // namespace chipreader::testing
