#pragma once
// What the virtual card holds, and the bytes the reader makes of it: the 256-byte UCS-2LE text
// record in the layout of the card type, the compact photo and the fingerprint data.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sdtsim {

enum class CardKind { Resident, ForeignPermanentResident, Residence };

// Field values as readable UTF-8 text; each is padded with spaces (or cut) to its field.
struct CardData {
    CardKind kind = CardKind::Resident;
    std::string name;        // resident and residence: the name; foreign card: the Latin name
    std::string chineseName; // foreign card only
    std::string sex;         // "1" male, "2" female, anything else as given
    std::string nation;      // two digits (resident and residence cards)
    std::string nationality; // three letters (foreign card)
    std::string birth;
    std::string address;
    std::string id; // identity number, or the foreign card's number
    std::string authority;
    std::string validFrom;
    std::string validTo;
    std::string passNumber; // residence permit only
    std::string issueCount; // residence permit only
    std::string newAddress; // latest added address; empty when none
    bool hasFingerprint = true;
};

inline constexpr std::size_t kTextRecordSize = 256;
inline constexpr std::size_t kFingerprintSize = 1024;

// UTF-8 to UCS-2LE code units; characters beyond the basic plane and invalid bytes become '?'.
std::vector<std::uint8_t> utf8ToUcs2le(std::string_view utf8);

// The card's text record, in the layout of its kind.
std::vector<std::uint8_t> textRecord(const CardData& card);

// The card's photo file in the stand-in format: a simple portrait whose colours follow the
// card's number, so that two cards differ and one card always gives the same photo.
std::vector<std::uint8_t> photoFile(const CardData& card);

// 1024 bytes of fingerprint data that follow the card's number; empty when the card has none.
std::vector<std::uint8_t> fingerprintData(const CardData& card);

// The latest added address as UCS-2LE, at most 260 bytes.
std::vector<std::uint8_t> newAddressRecord(const CardData& card);

} // namespace sdtsim
