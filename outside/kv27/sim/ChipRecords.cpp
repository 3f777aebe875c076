/*
 * Turns a card's chip data, held as UTF-8, into fixed-size SDK records with GBK text, or into
 * key=value lines that stay UTF-8. The three fill functions work alike: they zero the record, then
 * pass each text through putGbk, which converts, cuts and pads it. The zeroing has to come first,
 * because the fingerprint copy and the single type letter add no padding of their own.
 */
#include "ChipRecords.h"

#include "platform/Gbk.h"

#include <algorithm>
#include <cstring>

namespace kv27 {

namespace {

// Longer data is cut to the field's 1024 bytes; shorter data leaves the tail as it was, so the
// record must be zeroed beforehand.
void putFingerprint(std::uint8_t (&field)[1024], const std::vector<std::uint8_t>& data) {
    std::memcpy(field, data.data(), std::min(data.size(), sizeof field));
}

} // namespace

void putGbk(char* field, std::size_t size, std::string_view utf8) {
    if (field == nullptr || size == 0) return;
    const std::string gbk = platform::utf8ToGbk(utf8);
    // One byte is held back for the terminator. Three two-byte characters in a field of 6 meet a
    // limit of 5, so 4 bytes are copied and the last 2 zeroed.
    const std::size_t length = platform::gbkPrefixLength(gbk, size - 1);
    std::memcpy(field, gbk.data(), length);
    std::memset(field + length, 0, size - length);
}

namespace {

// The resident and residence records share their first fields, by name and by place.
template <class Record> void putSharedFields(Record& r, const ChipData& chip) {
    putGbk(r.name, chip.name);
    putGbk(r.sex, chip.sex);
    putGbk(r.nation, chip.nation);
    putGbk(r.birthDate, chip.birth);
    putGbk(r.address, chip.address);
    putGbk(r.idNumber, chip.idNumber);
    putGbk(r.authority, chip.authority);
    // Both dates share one field: 20150101 and 20250101 become 20150101-20250101. The hyphen is
    // written even when both are empty.
    putGbk(r.validity, chip.validFrom + "-" + chip.validTo);
}

} // namespace

void fillResident(ID2Info& r, const ChipData& chip, const std::string& photoPath) {
    std::memset(&r, 0, sizeof r);
    putSharedFields(r, chip);
    putGbk(r.photoPath, photoPath);
    putFingerprint(r.fingerprint, chip.fingerprint);
}

void fillForeign(IDInfoForeign& r, const ChipData& chip, const std::string& photoPath) {
    std::memset(&r, 0, sizeof r);
    putGbk(r.englishName, chip.englishName);
    putGbk(r.sex, chip.sex);
    putGbk(r.cardNumber, chip.idNumber);
    putGbk(r.nationality, chip.nationality);
    putGbk(r.chineseName, chip.name);
    putGbk(r.validFrom, chip.validFrom);
    putGbk(r.validTo, chip.validTo);
    putGbk(r.birthDate, chip.birth);
    putGbk(r.cardVersion, chip.cardVersion);
    putGbk(r.authorityCode, chip.authorityCode);
    r.cardType[0] = 'I'; // the foreign permanent resident card's type letter
    putGbk(r.photoPath, photoPath);
}

void fillResidence(IDInfoGAT& r, const ChipData& chip, const std::string& photoPath) {
    std::memset(&r, 0, sizeof r);
    putSharedFields(r, chip);
    putGbk(r.passNumber, chip.passNumber);
    putGbk(r.issueCount, chip.issueCount);
    putGbk(r.photoPath, photoPath);
    putFingerprint(r.fingerprint, chip.fingerprint);
}

std::string chipInfoText(const Card& card) {
    if (!card.chip) return {};
    const ChipData& c = *card.chip;
    std::string text = "type=" + std::string(documentName(card.document)) + "\n";
    auto line = [&](const char* key, const std::string& value) {
        // An empty value gives no line, while the type line above is written for any card with a
        // chip.
        if (!value.empty()) text += std::string(key) + "=" + value + "\n";
    };
    line("name", c.name);
    line("englishName", c.englishName);
    line("sex", c.sex);
    line("nation", c.nation);
    line("nationality", c.nationality);
    line("birth", c.birth);
    line("address", c.address);
    line("idNumber", c.idNumber);
    line("authority", c.authority);
    line("validFrom", c.validFrom);
    line("validTo", c.validTo);
    line("passNumber", c.passNumber);
    line("issueCount", c.issueCount);
    return text;
}

} // namespace kv27
