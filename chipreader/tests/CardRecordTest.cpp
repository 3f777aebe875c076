// The pure record functions: type mark, field conversion, trailing spaces, nation table.
#include "CardRecord.h"
#include "ScriptedReader.h"

#include <gtest/gtest.h>

namespace chipreader::testing {
namespace {

TextRecord toRecord(const std::vector<std::uint8_t>& bytes) {
    TextRecord record{};
    std::copy_n(bytes.begin(), record.size(), record.begin());
    return record;
}

TEST(CardRecord, TypeMark) {
    struct Case {
        std::uint8_t mark, after;
        CardType type;
    };
    const Case cases[] = {{'I', 0, CardType::ForeignPermanentResident},
                          {'J', 0, CardType::Residence},
                          {'I', 1, CardType::Resident},
                          {'J', 0x4E, CardType::Resident},
                          {' ', 0, CardType::Resident},
                          {'i', 0, CardType::Resident},
                          {0, 0, CardType::Resident}};
    for (const auto& c : cases) {
        auto record = toRecord(RecordBuilder().byte(248, c.mark).byte(249, c.after).bytes());
        EXPECT_EQ(cardTypeOf(record), c.type) << int(c.mark) << "," << int(c.after);
    }
}

TEST(CardRecord, FieldStopsAtUcs2ZeroAndMarksUnconvertible) {
    auto bytes = RecordBuilder().put(0, 8, u"AB").bytes();
    EXPECT_EQ(fieldText(bytes, 0, 8), "AB  ");
    bytes[2] = 0; // 'B' -> U+0000 ends the field
    EXPECT_EQ(fieldText(bytes, 0, 8), "A");
    auto symbol = RecordBuilder().put(0, 4, u"\uAC00\u4E2D").bytes(); // Hangul has no GBK form
    EXPECT_EQ(utf8(fieldText(symbol, 0, 4)), "?中");
    EXPECT_EQ(fieldText(bytes, 250, 20), "   ") << "clipped to the record";
}

TEST(CardRecord, TrailingSpacesRespectDoubleByteCharacters) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"ab  ", "ab"},           {"    ", ""}, {"", ""}, {" a b ", " a b"}, {"\xD5\xC5 ", "\xD5\xC5"},
        {"\xB0\x20", "\xB0\x20"}, // a lead byte owns the byte after it
        {"a\xB0", "a\xB0"}};
    for (const auto& c : cases)
        EXPECT_EQ(withoutTrailingSpaces(c.in), c.out) << c.in;
}

TEST(CardRecord, NationTableEnds) {
    EXPECT_EQ(utf8(nationText(1)), "汉");
    EXPECT_EQ(utf8(nationText(56)), "基诺");
    EXPECT_EQ(utf8(nationText(60)), "其他");
    EXPECT_EQ(utf8(nationText(98)), "外国血统");
    EXPECT_EQ(utf8(nationText(99)), "其他");
    EXPECT_EQ(utf8(nationText(-1)), "其他");
}

TEST(CardRecord, SlotsCutAtTheirCapacity) {
    TextSlot slot(5);
    slot.assign("abcdefgh");
    EXPECT_EQ(slot.text(), "abcd");
    ResidentSlots slots;
    CardCodes codes;
    std::vector<std::uint8_t> address(300, 0x41); // 'A' 'A' ... as UCS-2 units 0x4141
    decodeResident(toRecord(residentRecord()), address, false, slots, codes);
    EXPECT_LE(slots.newAddress.text().size(), 70u);
}

TEST(CardRecord, RareCharactersOfNamesKeepTheirUserDefinedCodes) {
    // U+E000 and U+E765 are the first and last characters of code page 936's user-defined area,
    // where rare characters of names are kept (GBK AA A1 and A7 A0).
    auto record = toRecord(RecordBuilder().put(0, 30, u"\u5F20\uE000\uE765").bytes());
    ResidentSlots slots;
    CardCodes codes;
    decodeResident(record, {}, false, slots, codes);
    EXPECT_EQ(slots.name.text(), "\xD5\xC5\xAA\xA1\xA7\xA0");
    EXPECT_EQ(utf8(slots.name.text()), "\u5F20\uE000\uE765");
}

TEST(CardRecord, NewAddressOfOddLengthKeepsItsLastByte) {
    // 'A', 'B', then the odd fifth byte 'C' pairs with the buffer's zero byte.
    const std::vector<std::uint8_t> cases[] = {{'A', 0, 'B', 0, 'C'}, {'A', 0, 'B', 0, 'C', 0}};
    for (const auto& bytes : cases) {
        ResidentSlots slots;
        CardCodes codes;
        decodeResident(toRecord(residentRecord()), bytes, false, slots, codes);
        EXPECT_EQ(slots.newAddress.text(), "ABC");
    }
}

} // namespace
} // namespace chipreader::testing
