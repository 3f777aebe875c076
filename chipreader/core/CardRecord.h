#pragma once
// The card's 256-byte text record: which of the three card types it is, and its UCS-2LE fields
// decoded into GBK text slots of fixed capacity.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace chipreader {

inline constexpr std::size_t kTextRecordSize = 256;
inline constexpr std::size_t kNewAddressBytes = 70; // UCS-2 bytes of the latest added address

using TextRecord = std::array<std::uint8_t, kTextRecordSize>;

enum class CardType : int { None = 0, Resident = 1, ForeignPermanentResident = 2, Residence = 3 };

// Byte 248 with byte 249 zero: 'I' foreign permanent resident card, 'J' residence permit;
// anything else is a resident identity card.
CardType cardTypeOf(const TextRecord& record);

// A zero-terminated GBK text of fixed capacity (bytes, terminator included); longer text is cut.
class TextSlot {
  public:
    explicit TextSlot(std::size_t capacity) : capacity_(capacity) {}
    void assign(std::string_view gbk) { text_.assign(gbk.substr(0, capacity_ - 1)); }
    void clear() { text_.clear(); }
    const std::string& text() const { return text_; }
    std::size_t capacity() const { return capacity_; }

  private:
    std::size_t capacity_;
    std::string text_;
};

// The slots of resident identity cards and residence permits.
struct ResidentSlots {
    TextSlot name{31}, sex{3}, nation{21}, birth{17}, address{71}, id{37}, authority{31}, validFrom{17},
        validTo{17}, newAddress{71}, passNumber{19}, issueCount{5};
};

// The slots of foreign permanent resident cards.
struct ForeignSlots {
    TextSlot name{151}, sex{5}, nation{61}, birth{17}, address{2}, id{31}, authority{37}, validFrom{17},
        validTo{17}, newAddress{2};
};

// The two codes; the sex code is left as it was when the card's sex field is neither 1 nor 2.
struct CardCodes {
    int sex = -1;
    int nation = -1;
};

// The field at offset/length converted to GBK; a UCS-2 zero ends it early.
std::string fieldText(std::span<const std::uint8_t> record, std::size_t offset, std::size_t length);

// The text without its trailing spaces; a space is only removed where a character begins, so a
// double-byte character is never split.
std::string withoutTrailingSpaces(std::string_view gbk);

// The nation code of the two characters at offset 32: each counts as its digit, or 0.
int nationCodeOf(const TextRecord& record);

// The nation's name in GBK for a code of the national standard; "其他" for codes without one.
std::string nationText(int code);

// Decodes a resident card or residence permit. newAddress is the UCS-2LE text that the reader
// gave for the latest added address (at most kNewAddressBytes are used).
void decodeResident(const TextRecord& record, std::span<const std::uint8_t> newAddress, bool residence,
                    ResidentSlots& slots, CardCodes& codes);

void decodeForeign(const TextRecord& record, ForeignSlots& slots, CardCodes& codes);

} // namespace chipreader
