/*
 * Drives the virtual reader through whole sessions and checks both the answers and the data it
 * hands out. Each test works in its own temporary folder, where the setup file exists only once
 * the test has written it, so leaving it out exercises the defaults. Rewriting the file between
 * openings shows that the reader picks up the new setup. Text records are checked by cutting
 * fields out at byte offsets and turning them back into UTF-8.
 */
#include "VirtualReader.h"

#include "ReplayedCards.h"
#include "StandInPhoto.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif
#include <sdtapi.h>

#include <cstring>

using testing_support::TempFolder;

namespace {

// The UCS-2LE field at offset/length as UTF-8, trailing spaces kept.
std::string fieldText(const std::vector<std::uint8_t>& record, std::size_t offset, std::size_t length) {
    // Length counts bytes, two for each character: a 30-byte field gives 15 characters.
    return platform::gbkToUtf8(platform::ucs2leToGbk(record.data() + offset, length));
}

class VirtualReaderTest : public ::testing::Test {
  protected:
    // Takes effect at the reader's next openPort, not at once. The fatal assertion requires a void
    // function and leaves only this helper, not the calling test.
    void writeSetup(const std::string& text) {
        ASSERT_TRUE(platform::writeWholeFile(setup_, text.data(), text.size()));
    }
    TempFolder folder_;
    // Declared after folder_, because members are initialised in order and this one uses it.
    std::string setup_ = folder_.file("sim.ini");
};

TEST_F(VirtualReaderTest, WithoutSetupReadsSampleResidentCard) {
    sdtsim::VirtualReader reader(setup_);
    EXPECT_EQ(reader.findCard(1001), SDT_PORT_ERROR) << "port not open";
    ASSERT_EQ(reader.openPort(1001), SDT_OK);
    // 17 lies just past the default range 1-16. The failed opening does not close port 1001, which
    // the next calls go on using.
    EXPECT_EQ(reader.openPort(17), SDT_PORT_ERROR);
    EXPECT_EQ(reader.samStatus(1001), SDT_OK);
    char samId[128] = {};
    EXPECT_EQ(reader.samId(1001, samId), SDT_OK);
    EXPECT_STREQ(samId, "05.01-20261215-0000012345-0000067890");
    EXPECT_EQ(reader.findCard(1001), SDT_CARD_FOUND);
    EXPECT_EQ(reader.selectCard(1001), SDT_OK);

    unsigned textLength = 0, photoLength = 0, fingerprintLength = 0;
    ASSERT_EQ(reader.readToFiles(1001, folder_.file("WZ.txt").c_str(), &textLength,
                                 folder_.file("XP.wlt").c_str(), &photoLength, folder_.file("fg.bin").c_str(),
                                 &fingerprintLength),
              SDT_OK);
    EXPECT_EQ(textLength, 256u);
    EXPECT_EQ(fingerprintLength, 1024u);
    auto record = *platform::readWholeFile(folder_.file("WZ.txt"));
    ASSERT_EQ(record.size(), 256u);
    // The 30-byte name field holds 15 characters: the two of the name and 13 spaces of padding.
    EXPECT_EQ(fieldText(record, 0, 30), "张三" + std::string(13, ' '));
    // 18 digits at two bytes each fill the 36-byte field exactly, so no padding follows.
    EXPECT_EQ(fieldText(record, 122, 36), "110101199003070014");
    auto photo = *platform::readWholeFile(folder_.file("XP.wlt"));
    EXPECT_EQ(photo.size(), photoLength);
    EXPECT_TRUE(wltrs::decodePhoto(photo).has_value());
#if !defined(_WIN32) // Windows files take the rights of their folder
    // The card's data is readable by its owner only.
    for (const char* name : {"WZ.txt", "XP.wlt", "fg.bin"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder_.file(name).c_str(), &info), 0) << name;
        // The mask drops the file type bits and keeps the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
#endif
    EXPECT_EQ(reader.closePort(1001), SDT_OK);
    // The first call took the port out of the open set, so closing it again is an error.
    EXPECT_EQ(reader.closePort(1001), SDT_PORT_ERROR);
}

// The replay folder's chips in turn: each read card is taken away at the next search, the travel
// permits (no chip) are passed over, and a card not read stays while the port is reopened.
TEST_F(VirtualReaderTest, ReplaysTheChipsOfARecordedFolderInTurn) {
    writeSetup("[reader]\nreplay = " + std::string(REPLAY_DIR) + "\n");
    sdtsim::VirtualReader reader(setup_);
    ASSERT_EQ(reader.openPort(1001), SDT_OK);
    // Runs one full find, select and read, and so uses up a card with each call. It uses EXPECT
    // because fatal assertions cannot stand in a function that returns a value. The length is the
    // caller's choice, since the name field is 30 bytes on resident and residence cards and 120 is
    // read for the foreign one.
    auto readName = [&](std::size_t length) {
        EXPECT_EQ(reader.findCard(1001), SDT_CARD_FOUND);
        EXPECT_EQ(reader.selectCard(1001), SDT_OK);
        unsigned char text[256] = {}, photo[1024] = {};
        unsigned textLength = 0, photoLength = 0;
        EXPECT_EQ(reader.readToBuffers(1001, text, &textLength, photo, &photoLength, nullptr, nullptr), SDT_OK);
        std::vector<std::uint8_t> record(text, text + 256);
        return fieldText(record, 0, length);
    };
    // Card 1 (resident), 2 (foreign: its Latin name first), 3 (residence), then 1 again.
    const std::string first = readName(30);
    // Three Chinese characters take three UTF-8 bytes each, hence the 9; the padding after them is
    // left out.
    EXPECT_EQ(first.substr(0, 9), "马丰秀");
    const std::string foreign = readName(120);
    EXPECT_NE(foreign.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << foreign;
    const std::string residence = readName(30);
    EXPECT_NE(residence, first);
    EXPECT_EQ(readName(30), first);
    // Card 2 lies on the reader now, unread: closing and opening keeps it there.
    EXPECT_EQ(reader.findCard(1001), SDT_CARD_FOUND);
    EXPECT_EQ(reader.closePort(1001), SDT_OK);
    ASSERT_EQ(reader.openPort(1001), SDT_OK);
    EXPECT_EQ(readName(120), foreign);

    // The resident card's record carries its nation's code; a name the chip reader's table does
    // not know refuses the card: no card is found.
    const auto nation = fieldText(std::vector<std::uint8_t>(sdtsim::textRecord(*sdtsim::replayedChip(REPLAY_DIR, 1, nullptr))), 32, 4);
    // The 4-byte field at offset 32 holds two characters, the code that nationCode found for the
    // recorded name.
    EXPECT_EQ(nation.size(), 2u);
    EXPECT_NE(nation, "00");
    TempFolder odd;
    // The folder's only card has a nation name that is not in the table, so no card is left to lay
    // on the reader.
    const std::string card = R"({"document": "resident", "chip": {"name": "王芳", "nation": "火星"}})";
    ASSERT_TRUE(platform::writeWholeFile(odd.file("card-1.json"), card.data(), card.size()));
    std::string why;
    EXPECT_FALSE(sdtsim::replayedChip(odd.path(), 1, &why));
    EXPECT_NE(why.find("火星"), std::string::npos) << why;
    writeSetup("[reader]\nreplay = " + odd.path() + "\n");
    // Opening succeeds even without a usable card; only the search reports it. Card 2 was read
    // last, so the reader asks for card 3, which wraps to card 1 in this folder of one.
    ASSERT_EQ(reader.openPort(1002), SDT_OK);
    EXPECT_EQ(reader.findCard(1002), SDT_NO_CARD);
}

TEST_F(VirtualReaderTest, SamplesGiveTheLayoutsOfTheirCardTypes) {
    // The mark is a short text that tells the layouts apart or sits at a place special to one; the
    // field is a second sample from the same record.
    struct Case {
        const char* file;
        std::size_t markOffset;
        const char* mark;
        std::size_t fieldOffset, fieldLength;
        const char* field;
    };
    const Case cases[] = {
        {"resident.ini", 248, " ", 0, 6, "李小红"},        {"foreign.ini", 248, "I", 158, 4, "约翰"},
        {"foreign.ini", 152, "CAN", 0, 22, "SMITH, JOHN"}, {"residence.ini", 248, "J", 220, 18, "H01234567"},
        {"residence.ini", 238, "02", 32, 4, "00"},
    };
    for (const auto& c : cases) {
        auto record = sdtsim::textRecord(sdtsim::readSetup(std::string(SAMPLES_DIR) + "/" + c.file).card);
        // Marks are ASCII, so their byte length in the record is twice strlen: "CAN" covers 6
        // bytes. The length of the other field is given outright, because strlen would count three
        // bytes for a Chinese character.
        EXPECT_EQ(fieldText(record, c.markOffset, 2 * std::strlen(c.mark)), c.mark) << c.file;
        EXPECT_EQ(fieldText(record, c.fieldOffset, c.fieldLength), c.field) << c.file;
    }
}

TEST_F(VirtualReaderTest, ScriptedFailuresAndSelectionCount) {
    // Port 6 is outside the listed ports, and the scripted 0x60 replaces the status of a port that
    // is in fact open.
    writeSetup("[reader]\nports=5,1001-1002\n[card]\nselectFailures=2\nfingerprint=0\n[results]"
               "\nGetSAMStatus=0x60\n");
    sdtsim::VirtualReader reader(setup_);
    EXPECT_EQ(reader.openPort(6), SDT_PORT_ERROR);
    ASSERT_EQ(reader.openPort(5), SDT_OK);
    EXPECT_EQ(reader.samStatus(5), 0x60);
    EXPECT_EQ(reader.findCard(5), SDT_CARD_FOUND);
    EXPECT_EQ(reader.selectCard(5), SDT_SELECT_FAILED);
    EXPECT_EQ(reader.selectCard(5), SDT_SELECT_FAILED);
    EXPECT_EQ(reader.selectCard(5), SDT_OK);
    // Starting at 9 shows that the fingerprint length is really set to 0 and not just left alone.
    unsigned lengths[3] = {9, 9, 9};
    ASSERT_EQ(reader.readToFiles(5, folder_.file("WZ.txt").c_str(), &lengths[0],
                                 folder_.file("XP.wlt").c_str(), &lengths[1], folder_.file("fg.bin").c_str(),
                                 &lengths[2]),
              SDT_OK);
    EXPECT_EQ(lengths[2], 0u);
    EXPECT_FALSE(platform::fileExists(folder_.file("fg.bin")));

    // The scripted 144 is returned as it stands, and since it is not SDT_OK, port 1 is not opened.
    writeSetup("[card]\npresent=0\n[results]\nReadBaseFPMsgToFile=0x41\nOpenPort=144\n");
    EXPECT_EQ(reader.openPort(1), 144) << "the setup is read again at each opening";
    writeSetup("[card]\npresent=0\n");
    // The new file has neither [results] nor ports, so the scripted answer is gone and the default
    // ranges, which include port 1, apply again.
    ASSERT_EQ(reader.openPort(1), SDT_OK);
    EXPECT_EQ(reader.findCard(1), SDT_NO_CARD);
}

TEST(CardImage, Utf8ToUcs2) {
    // 汉 is U+6C49, stored low byte first as 49 6C.
    EXPECT_EQ(sdtsim::utf8ToUcs2le("A汉"), (std::vector<std::uint8_t>{'A', 0, 0x49, 0x6C}));
    EXPECT_EQ(sdtsim::utf8ToUcs2le("\xFF"), (std::vector<std::uint8_t>{'?', 0}));
    // One character beyond the basic plane takes four UTF-8 bytes, and each byte becomes its own
    // '?'.
    EXPECT_EQ(sdtsim::utf8ToUcs2le("\xF0\x9F\x98\x80"),
              (std::vector<std::uint8_t>{'?', 0, '?', 0, '?', 0, '?', 0}));
}

} // namespace
