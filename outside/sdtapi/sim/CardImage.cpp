/*
 * Builds the raw contents of a simulated card from its CardData: text record, photo, fingerprint
 * and latest address. Text is turned into UCS-2LE by utf8ToUcs2le, and putField lays it at fixed
 * byte offsets over a record filled with spaces. The photo and the fingerprint take their
 * variation from a hash of the card's id, so the same id gives the same bytes each time. No state
 * is kept between calls.
 */
#include "CardImage.h"

#include "StandInPhoto.h"

#include <algorithm>
#include <cmath>

namespace sdtsim {

namespace {

// A field of the text record: its byte offset and length.
struct Field {
    // Both are in bytes, two for each UCS-2 unit, so they must be even; a length of 2 holds one
    // character. putField does not check that the field lies within the record.
    std::size_t offset;
    std::size_t length;
};

// Writes the text at the field, cut at whole characters and padded with UCS-2 spaces.
void putField(std::vector<std::uint8_t>& record, Field field, std::string_view utf8) {
    std::vector<std::uint8_t> units = utf8ToUcs2le(utf8);
    for (std::size_t i = 0; i < field.length; i += 2) {
        bool fromText = i + 1 < units.size();
        record[field.offset + i] = fromText ? units[i] : 0x20;
        record[field.offset + i + 1] = fromText ? units[i + 1] : 0x00;
    }
}

std::uint32_t hashOf(std::string_view text) {
    std::uint32_t hash = 2166136261u; // FNV-1a: a fixed, portable spread of the card number
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

} // namespace

// Malformed input never fails; it turns into question marks.
std::vector<std::uint8_t> utf8ToUcs2le(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    auto put = [&out](unsigned unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        // A length of 0 marks a byte that cannot start a character here: a stray continuation
        // byte, the overlong leads 0xC0 and 0xC1, or the lead of a four-byte character, which has
        // no single UCS-2 unit.
        std::size_t length = lead < 0x80                     ? 1
                             : (lead >= 0xC2 && lead < 0xE0) ? 2
                             : (lead >= 0xE0 && lead < 0xF0) ? 3
                                                             : 0;
        unsigned code = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E5 BC A0 gives 0x5, then 0x17C, then 0x5F20,
            // stored as 20 5F.
            code = code << 6 | (next & 0x3Fu);
        }
        // Refuses three-byte forms of codes that fit in two bytes, and surrogates, which are no
        // characters on their own.
        if (valid && length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) valid = false;
        put(valid ? code : '?');
        // After an error only one byte is skipped, so that a good character right behind it is
        // still read. A four-byte character therefore becomes four question marks.
        i += valid ? length : 1;
    }
    return out;
}

std::vector<std::uint8_t> textRecord(const CardData& card) {
    std::vector<std::uint8_t> record(kTextRecordSize, 0);
    // Needed for the bytes that no field below covers, such as 242 to 247, which would otherwise
    // stay zero.
    putField(record, {0, kTextRecordSize}, ""); // all spaces
    switch (card.kind) {
    case CardKind::Resident:
    case CardKind::Residence:
        putField(record, {0, 30}, card.name);
        putField(record, {30, 2}, card.sex);
        putField(record, {32, 4}, card.nation);
        putField(record, {36, 16}, card.birth);
        putField(record, {52, 70}, card.address);
        putField(record, {122, 36}, card.id);
        putField(record, {158, 30}, card.authority);
        putField(record, {188, 16}, card.validFrom);
        putField(record, {204, 16}, card.validTo);
        // A residence card shares the first 220 bytes with the resident card and adds its own
        // fields behind them.
        if (card.kind == CardKind::Residence) {
            putField(record, {220, 18}, card.passNumber);
            putField(record, {238, 4}, card.issueCount);
            putField(record, {248, 2}, "J");
        }
        break;
    case CardKind::ForeignPermanentResident:
        // This layout differs from the start: the name takes 60 characters, and the birth date
        // stands at 220 instead of 36.
        putField(record, {0, 120}, card.name);
        putField(record, {120, 2}, card.sex);
        putField(record, {122, 30}, card.id);
        putField(record, {152, 6}, card.nationality);
        putField(record, {158, 30}, card.chineseName);
        putField(record, {188, 16}, card.validFrom);
        putField(record, {204, 16}, card.validTo);
        putField(record, {220, 16}, card.birth);
        putField(record, {248, 2}, "I");
        break;
    }
    return record;
}

std::vector<std::uint8_t> photoFile(const CardData& card) {
    using wltrs::kPhotoHeight;
    using wltrs::kPhotoWidth;
    std::uint32_t seed = hashOf(card.id);
    // Takes a colour value from base to base + spread - 1 out of the seed, so channel(0, 20, 40)
    // lies between 20 and 59. Different shifts let the channels vary apart from each other.
    auto channel = [seed](int shift, int base, int spread) {
        return static_cast<std::uint8_t>(base +
                                         static_cast<int>((seed >> shift) % static_cast<unsigned>(spread)));
    };
    wltrs::IndexedPhoto photo;
    photo.palette = {
        {250, 250, 252},                                                    // background
        {channel(0, 20, 40), channel(3, 20, 40), channel(6, 20, 50)},       // hair
        {channel(9, 130, 40), channel(12, 160, 40), channel(15, 200, 40)},  // face
        {channel(18, 40, 160), channel(21, 40, 160), channel(24, 40, 160)}, // clothes
    };
    photo.indices.assign(static_cast<std::size_t>(kPhotoWidth * kPhotoHeight), 0);
    // The head is an ellipse whose half width varies from 27 to 31 with the seed.
    const double cx = 51, cy = 54, rx = 27 + seed % 5, ry = 35;
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            // At most 1 inside the ellipse. There, rows above 54 - 35 * 0.45 = 38.25 are hair and
            // the rest is face; a rim up to 1.25 in the upper half adds more hair.
            double head = dx * dx + dy * dy;
            std::uint8_t index = 0;
            if (head <= 1.0)
                index = y < cy - ry * 0.45 ? 1 : 2;
            else if (head <= 1.25 && y < cy)
                index = 1;
            // The shoulders start at row 100, below the head's lower edge at 89, and widen by two
            // pixels on each side per row.
            if (y >= 100 && std::abs(x - cx) < 22 + (y - 100) * 2) index = 3;
            photo.indices[static_cast<std::size_t>(y * kPhotoWidth + x)] = index;
        }
    }
    auto file = wltrs::encodePhoto(photo);
    // A photo that cannot be encoded comes back as an empty vector.
    return file ? *file : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> fingerprintData(const CardData& card) {
    if (!card.hasFingerprint) return {};
    std::vector<std::uint8_t> data(kFingerprintSize);
    // Setting the lowest bit keeps the state from being zero, which the xorshift steps below would
    // never leave.
    std::uint32_t state = hashOf(card.id) | 1u;
    for (auto& b : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state);
    }
    data[0] = 'C'; // a fixed header so that a reader of the file can recognise it
    data[1] = 0x01;
    return data;
}

std::vector<std::uint8_t> newAddressRecord(const CardData& card) {
    std::vector<std::uint8_t> units = utf8ToUcs2le(card.newAddress);
    // 260 is even, so the cut falls between two units. Unlike the record's fields, a shorter
    // address is not padded, and an empty one gives no bytes.
    if (units.size() > 260) units.resize(260);
    return units;
}

} // namespace sdtsim
