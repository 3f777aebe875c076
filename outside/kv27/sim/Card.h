#pragma once
// One card in the virtual feeder: its document, the values printed on its two sides and, for the
// three identity cards, what its chip holds. The chip data are made from the printed values, so
// the two always agree.

#include "CardValues.h"
#include "Scenario.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv27 {

// The chip's fields as UTF-8 text; dates as YYYYMMDD.
struct ChipData {
    std::string name;        // Chinese name
    std::string englishName; // foreign card
    std::string sex;         // "男" or "女"
    std::string nation;      // resident card: the nation's name
    std::string nationality; // foreign card: three letters
    std::string birth;
    std::string address;
    std::string idNumber; // the foreign card's number for that card
    std::string authority;
    std::string validFrom;
    std::string validTo;
    std::string passNumber; // residence card
    std::string issueCount; // residence card
    std::string cardVersion = "01";
    std::string authorityCode = "1500";
    std::vector<std::uint8_t> fingerprint; // 1024 bytes; empty on the foreign card
};

struct Card {
    int number = 0; // 1-based, in the session of its device
    Document document = Document::Resident;
    std::uint64_t seed = 0;
    std::string frontSide, backSide; // side names of the card design
    cardsynth::CardValues front, back;
    std::optional<ChipData> chip; // none on the travel permits
    int readTries = 0;            // retries the chip read needs
};

// The value names a scenario may set: the design's placeholders and the simulator's own extras.
std::vector<std::string> cardValueNames();

// The card `number` of a session: the document and values the order gives, the rest drawn from
// `seed`, which decides everything else.
Card makeCard(Document document, int number, std::uint64_t seed, const CardOrder& order);

// The chip type GetIDCardType reports: 0 resident, 1 foreign, 2 residence; none for permits.
std::optional<int> chipType(Document document);

} // namespace kv27
