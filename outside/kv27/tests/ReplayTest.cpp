// Recorded cards played back through the entry points: the chip records and images a host gets,
// the folder's cards in turn, and card files the simulator must refuse. On Linux also a recording
// made by the drawing simulator, which plays back as the drawn cards scanned.

#include "SdkFixture.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kv27test {
namespace {

// The recorded cards that travel with the simulator: one of each document.
const std::string kSampleFolder = platform::joinPath(CARDSCAN_SOURCE_ROOT, "data/replay");

std::string fingerprintHex() {
    std::string hex;
    for (int i = 0; i < 1024; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[(i * 7) >> 4 & 15];
        hex += kDigits[(i * 7) & 15];
    }
    return hex;
}

// A resident card and a Taiwan permit, the permit's sides those of the sample folder's permit (the
// resident card reuses them: only its chip is looked at).
constexpr const char* kResidentCard = R"({"document": "resident", "readTries": 1,
  "front": {"side": "id-front", "image": "tw-front.png"}, "back": {"side": "id-back", "image": "tw-back.png"},
  "values": {"name": "王芳"},
  "chip": {"name": "王芳", "sex": "女", "nation": "汉", "birth": "19900307", "address": "北京市东城区正义路1号",
           "idNumber": "110101199003070026", "authority": "北京市公安局东城分局", "validFrom": "20200101",
           "validTo": "20400101", "fingerprint": "FINGERPRINT"}})";
constexpr const char* kPermitCard = R"({"document": "tw-permit",
  "front": {"side": "tw-front", "image": "tw-front.png"}, "back": {"side": "tw-back", "image": "tw-back.png"},
  "values": {"docNumber": "01234567"}})";

class Replay : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<SimulatorFolder>(KV27_BIN_DIR);
        if (!folder_->complete()) GTEST_SKIP() << "not built beside the SDK: " << folder_->missing();
        cards_ = folder_->file("cards");
        ASSERT_TRUE(platform::createFolder(cards_));
        for (const char* side : {"front", "back"})
            ASSERT_TRUE(platform::copyFileReplacing(platform::joinPath(kSampleFolder, "card-4-" + std::string(side) + ".png"),
                                                    platform::joinPath(cards_, "tw-" + std::string(side) + ".png")));
    }

    void writeCard(int number, std::string text) const {
        const auto at = text.find("FINGERPRINT");
        if (at != std::string::npos) text.replace(at, 11, fingerprintHex());
        ASSERT_TRUE(platform::writeWholeFile(platform::joinPath(cards_, "card-" + std::to_string(number) + ".json"),
                                             text.data(), text.size()));
    }

    void start(int cards) {
        folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = " + std::to_string(cards) +
                               "\nreplay = cards\n");
        std::string error;
        ASSERT_TRUE(folder_->load(&error)) << error;
        ASSERT_EQ(sdk().OpenConnection(1), 0);
    }

    const Sdk& sdk() const { return folder_->sdk(); }

    // The next card: checked, scanned, its images fetched, and taken away.
    ScannedImages scanAndRemove() {
        EXPECT_EQ(sdk().StartScanIdCard(1), 0);
        ScannedImages images = fetchImages(sdk(), 1);
        EXPECT_EQ(sdk().BackIdCard(1), 0);
        return images;
    }

    std::unique_ptr<SimulatorFolder> folder_;
    std::string cards_;
};

TEST_F(Replay, PlaysTheFolderInTurnWithItsChipRecordsAndImages) {
    writeCard(1, kResidentCard);
    writeCard(2, kPermitCard);
    start(3);

    // Card 1: the chip record is the folder's, as GBK; the fingerprint as recorded.
    ASSERT_EQ(sdk().CheckHaveIdCard(1, 1000), 0);
    int type = -1;
    ASSERT_EQ(sdk().GetIDCardType(1, &type), 0);
    EXPECT_EQ(type, 0);
    testing_support::TempFolder photos;
    ID2Info info{};
    ASSERT_EQ(sdk().GetID2InfoEx(1, &info, photos.path().c_str()), 0);
    EXPECT_EQ(platform::gbkToUtf8(info.name), "王芳");
    EXPECT_EQ(platform::gbkToUtf8(info.sex), "女");
    EXPECT_STREQ(info.idNumber, "110101199003070026");
    EXPECT_EQ(info.fingerprint[1], 7);
    EXPECT_EQ(info.fingerprint[1023], static_cast<std::uint8_t>(1023 * 7));
    EXPECT_TRUE(platform::fileExists(platform::gbkToUtf8(info.photoPath))) << info.photoPath;
    int tries = -1;
    EXPECT_EQ(sdk().GetReadCardTryTime(1, &tries), 0);
    EXPECT_EQ(tries, 1);
    const ScannedImages first = scanAndRemove();
    EXPECT_EQ(first.code, 0);
    EXPECT_GT(first.first.size(), 100000u);

    // Card 2: a permit, read from its replayed sides by the permit reader beside the SDK.
    ASSERT_EQ(sdk().CheckHaveIdCard(1, 1000), 0);
    EXPECT_EQ(sdk().GetIDCardType(1, &type), 10);
    ASSERT_EQ(sdk().StartScanIdCard(1), 0);
    const ScannedImages permit = fetchImages(sdk(), 1);
    ASSERT_EQ(permit.code, 0);
    int docType = 0;
    TWCardInfo tw{};
    HKCardInfo hk{};
    const auto half = static_cast<int>(permit.first.size());
    EXPECT_EQ(sdk().GetPassportInfoFromImage(1, permit.first.data(), half, nullptr, 0, &docType, &tw, &hk), 0);
    EXPECT_EQ(docType, 4);
    EXPECT_STREQ(tw.docNumber, "67358846");
    EXPECT_EQ(sdk().BackIdCard(1), 0);

    // Card 3 of the session is the folder's first again; then the feeder is empty.
    ASSERT_EQ(sdk().CheckHaveIdCard(1, 1000), 0);
    EXPECT_EQ(sdk().GetIDCardType(1, &type), 0);
    scanAndRemove();
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 50), 6);
}

struct BadCard {
    const char* what;
    const char* file; // card-1.json
};

class RefusedCard : public Replay, public testing::WithParamInterface<BadCard> {};

// A card that cannot be played leaves the slot empty: the host sees no card, never a wrong one.
TEST_P(RefusedCard, LeavesTheSlotEmpty) {
    writeCard(1, GetParam().file);
    start(1);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 50), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCard,
    testing::Values(
        BadCard{"NotJson", "{\"document\": "},
        BadCard{"UnknownDocument", R"({"document": "passport", "front": {"image": "tw-front.png"},
                                       "back": {"image": "tw-back.png"}})"},
        BadCard{"ResidentWithoutChip", R"({"document": "resident", "front": {"image": "tw-front.png"},
                                           "back": {"image": "tw-back.png"}})"},
        BadCard{"MissingImage", R"({"document": "tw-permit", "front": {"image": "tw-front.png"},
                                    "back": {"image": "none.png"}})"},
        // The image exists, one folder up: a card file names files of its own folder only.
        BadCard{"ImageOutsideTheFolder", R"({"document": "tw-permit", "front": {"image": "../cards/tw-front.png"},
                                             "back": {"image": "tw-back.png"}})"},
        BadCard{"FingerprintOfTheWrongLength",
                R"({"document": "resident", "front": {"image": "tw-front.png"}, "back": {"image": "tw-back.png"},
                    "chip": {"name": "王芳", "fingerprint": "0102"}})"}),
    [](const testing::TestParamInfo<BadCard>& info) { return std::string(info.param.what); });

// The sample folder through the calls a host makes of each document: the chip's record, or the
// permit's fields read from the scan, as the card's file says.
TEST_F(Replay, TheSampleFolderGivesWhatItsCardFilesSay) {
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 5\nreplay = " + kSampleFolder + "\n");
    std::string error;
    ASSERT_TRUE(folder_->load(&error)) << error;
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    const int types[] = {0, 1, 2, -1, -1};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE("card " + std::to_string(n));
        const auto bytes = platform::readWholeFile(platform::joinPath(kSampleFolder, "card-" + std::to_string(n) + ".json"), 1 << 20);
        ASSERT_TRUE(bytes);
        const auto truth = nlohmann::json::parse(bytes->begin(), bytes->end());
        ASSERT_EQ(sdk().CheckHaveIdCard(1, 1000), 0);
        int type = -1;
        sdk().GetIDCardType(1, &type);
        EXPECT_EQ(type, types[n - 1]);
        if (type >= 0) {
            char text[4096] = {};
            ASSERT_EQ(sdk().GetIDCardInfo(1, text, sizeof text), 0);
            EXPECT_NE(std::string(text).find(truth["chip"]["idNumber"].get<std::string>()), std::string::npos) << text;
        }
        ASSERT_EQ(sdk().StartScanIdCard(1), 0);
        const ScannedImages scan = fetchImages(sdk(), 1);
        ASSERT_EQ(scan.code, 0);
        if (type < 0) {
            int docType = 0;
            TWCardInfo tw{};
            HKCardInfo hk{};
            EXPECT_EQ(sdk().GetPassportInfoFromImage(1, scan.first.data(), static_cast<int>(scan.first.size()),
                                                     nullptr, 0, &docType, &tw, &hk), 0);
            const std::string number = truth["values"]["docNumber"].get<std::string>();
            EXPECT_EQ(docType == 4 ? tw.docNumber : hk.docNumber, number);
            EXPECT_EQ(docType, truth["document"] == "tw-permit" ? 4 : 5);
        }
        EXPECT_EQ(sdk().BackIdCard(1), 0);
    }
}

TEST_F(Replay, AnEmptyFolderFeedsNoCard) {
    start(-1);
    EXPECT_EQ(sdk().CheckHaveIdCard(1, 50), 6);
}

#ifndef _WIN32
// The drawing simulator records each card as it is fed; played back with the same seed, the scans
// and chip records are those of the drawn cards, byte for byte.
TEST_F(Replay, ARecordingPlaysBackAsTheDrawnCards) {
    const std::string session = "[scanner]\ndevices = 1\nnoise = 2\n[feeder]\ncards = 5\n"
                                "documents = resident, foreign, residence, tw-permit, hk-permit\n";
    folder_->writeScenario(session + "record = cards\n");
    std::string error;
    ASSERT_TRUE(folder_->load(&error)) << error;
    ASSERT_EQ(sdk().OpenConnection(1), 0);
    std::vector<ScannedImages> drawn;
    std::vector<std::string> records;
    auto cycle = [](const Sdk& sdk, std::vector<ScannedImages>& scans, std::vector<std::string>& texts) {
        for (int card = 0; card < 5; ++card) {
            ASSERT_EQ(sdk.CheckHaveIdCard(1, 1000), 0) << card;
            char text[4096] = {};
            const int code = sdk.GetIDCardInfo(1, text, sizeof text);
            texts.push_back(std::to_string(code) + " " + text);
            EXPECT_EQ(sdk.StartScanIdCard(1), 0);
            scans.push_back(fetchImages(sdk, 1));
            EXPECT_EQ(sdk.BackIdCard(1), 0);
        }
    };
    cycle(sdk(), drawn, records);
    ASSERT_TRUE(platform::fileExists(platform::joinPath(cards_, "card-5.json")));

    // A second copy of the SDK, whose devices have scanned nothing yet, as the first one's had not.
    SimulatorFolder replayer(KV27_BIN_DIR);
    replayer.writeScenario(session + "replay = " + cards_ + "\n");
    ASSERT_TRUE(replayer.load(&error)) << error;
    ASSERT_EQ(replayer.sdk().OpenConnection(1), 0);
    std::vector<ScannedImages> replayed;
    std::vector<std::string> replayedRecords;
    cycle(replayer.sdk(), replayed, replayedRecords);
    ASSERT_EQ(replayed.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(replayedRecords[i], records[i]) << "card " << i + 1;
        EXPECT_EQ(replayed[i].code, drawn[i].code) << "card " << i + 1;
        EXPECT_TRUE(replayed[i].first == drawn[i].first) << "card " << i + 1;
        EXPECT_TRUE(replayed[i].second == drawn[i].second) << "card " << i + 1;
    }
}
#endif

} // namespace
} // namespace kv27test
