/*
 * Turns the recorded JSON files of a folder into the CardData that the record builders take.
 * Counting only looks for file names in sequence, so a number within the count may still be
 * refused once its file is parsed, and callers must handle an empty result. Text fields that are
 * absent or not strings come out empty, but an unreadable file, a missing chip, a document type
 * without a chip or an unknown nation refuses the whole card. No state is kept between calls, so a
 * changed file takes effect at the next one.
 */
#include "ReplayedCards.h"

#include "CardRecord.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <nlohmann/json.hpp>

namespace sdtsim {

namespace {

// Bounds the search for consecutive files in replayCardCount.
constexpr int kMaxCards = 100000;
constexpr std::size_t kMaxCardFileBytes = 1u << 20;
constexpr int kLastNationCode = 59;

std::string cardFile(const std::string& folder, int number) {
    return platform::joinPath(folder, "card-" + std::to_string(number) + ".json");
}

std::string text(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The nation's two-digit code from its name, by the chip reader's own table, so that the reader
// gives back the name the card was recorded with.
std::optional<std::string> nationCode(const std::string& name) {
    // The table is compared in GBK, so the UTF-8 name from the JSON is converted once before the
    // search.
    const std::string wanted = platform::utf8ToGbk(name);
    // Codes below 10 get a leading zero, since the card field holds two digits: 1 gives "01", 12
    // gives "12".
    for (int code = 1; code <= kLastNationCode; ++code)
        if (chipreader::nationText(code) == wanted) return (code < 10 ? "0" : "") + std::to_string(code);
    return std::nullopt;
}

} // namespace

int replayCardCount(const std::string& folder) {
    int count = 0;
    // Numbering starts at 1 and a gap ends the count: with card-1, card-2 and card-4 the result is
    // 2.
    while (count < kMaxCards && platform::fileExists(cardFile(folder, count + 1)))
        ++count;
    return count;
}

std::optional<CardData> replayedChip(const std::string& folder, int number, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<CardData> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    const auto bytes = platform::readWholeFile(cardFile(folder, number), kMaxCardFileBytes);
    if (!bytes) return fail("card " + std::to_string(number) + " cannot be read");
    // The final false turns parse exceptions off; malformed JSON then gives a discarded value,
    // which is no object and fails the next check.
    const auto root = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!root.is_object()) return fail("card " + std::to_string(number) + " is not a JSON object");
    const auto chip = root.find("chip");
    if (chip == root.end() || !chip->is_object()) return fail("card " + std::to_string(number) + " has no chip");
    const std::string document = text(root, "document");
    CardData card;
    const std::string sex = text(*chip, "sex");
    card.sex = sex == "男" ? "1" : sex == "女" ? "2" : sex;
    card.birth = text(*chip, "birth");
    card.id = text(*chip, "idNumber");
    card.authority = text(*chip, "authority");
    card.validFrom = text(*chip, "validFrom");
    card.validTo = text(*chip, "validTo");
    // Only the presence of a recorded fingerprint counts here; its content is not carried over
    // into the card.
    card.hasFingerprint = !text(*chip, "fingerprint").empty();
    if (document == "foreign") {
        card.kind = CardKind::ForeignPermanentResident;
        card.name = text(*chip, "englishName");
        // On a foreign card "name" is the Chinese name, while CardData::name takes the Latin one.
        card.chineseName = text(*chip, "name");
        card.nationality = text(*chip, "nationality");
        return card;
    }
    if (document != "resident" && document != "residence")
        return fail("card " + std::to_string(number) + " is a \"" + document + "\", which has no chip");
    card.kind = document == "resident" ? CardKind::Resident : CardKind::Residence;
    card.name = text(*chip, "name");
    card.address = text(*chip, "address");
    card.passNumber = text(*chip, "passNumber");
    card.issueCount = text(*chip, "issueCount");
    const std::string nation = text(*chip, "nation");
    // Only a resident card needs a known nation; a residence card keeps the field empty whatever
    // the file says.
    if (card.kind == CardKind::Resident) {
        const auto code = nationCode(nation);
        if (!code) return fail("card " + std::to_string(number) + ": no nation is called \"" + nation + "\"");
        card.nation = *code;
    }
    return card;
}

} // namespace sdtsim
