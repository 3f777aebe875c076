/*
 * Turns the card's fixed-offset text record into GBK slots and numeric codes. cardTypeOf reads the
 * type mark; decodeResident and decodeForeign then each apply one of the two field layouts,
 * cutting fields out with fieldText and trimming padded ones with withoutTrailingSpaces. Both
 * reset their slots first, so no text of an earlier card survives, whereas the caller's CardCodes
 * is updated in place. No state is kept between calls.
 */
#include "CardRecord.h"

#include "platform/Gbk.h"

#include <algorithm>
#include <array>

namespace chipreader {

namespace {

// The texts that the library writes into slots, in UTF-8 here.
constexpr std::string_view kMale = "男";
constexpr std::string_view kFemale = "女";
// Four bytes in GBK, which with the terminator just fill the foreign sex slot of 5.
constexpr std::string_view kMaleForeign = "男/M";
constexpr std::string_view kFemaleForeign = "女/F";
constexpr std::string_view kForeignAuthority = "公安部/Ministry of Public Security";
// Lies past the end of kNations, so nationText tests for it separately.
constexpr int kForeignNationCode = 98;

// Nation codes 1..59 and 98 (GB 3304 for 1..56), short names.
constexpr std::string_view kNations[] = {
    "其他",   "汉",     "蒙古",   "回",       "藏",     "维吾尔", "苗",   "彝",     "壮",   "布依",
    "朝鲜",   "满",     "侗",     "瑶",       "白",     "土家",   "哈尼", "哈萨克", "傣",   "黎",
    "傈僳",   "佤",     "畲",     "高山",     "拉祜",   "水",     "东乡", "纳西",   "景颇", "柯尔克孜",
    "土",     "达斡尔", "仫佬",   "羌",       "布朗",   "撒拉",   "毛南", "仡佬",   "锡伯", "阿昌",
    "普米",   "塔吉克", "怒",     "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安",   "裕固", "京",
    "塔塔尔", "独龙",   "鄂伦春", "赫哲",     "门巴",   "珞巴",   "基诺", "柯尔",   "其他", "穿青",
};
constexpr std::string_view kForeignBlood = "外国血统";
constexpr std::string_view kOther = "其他";

// Low byte first. The offset is not checked and must leave room for two bytes.
std::uint16_t unitAt(const TextRecord& record, std::size_t offset) {
    return static_cast<std::uint16_t>(record[offset] | record[offset + 1] << 8);
}

int digitValue(std::uint8_t c) {
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::string gbk(std::string_view utf8) {
    return platform::utf8ToGbk(utf8);
}

// Sets the sex text and code from the card's mark ('1' or '2'); any other mark leaves the text
// empty and the code as it was.
void decodeSex(bool male, bool female, std::string_view maleText, std::string_view femaleText, TextSlot& slot,
               CardCodes& codes) {
    if (male) {
        slot.assign(gbk(maleText));
        codes.sex = 1;
    } else if (female) {
        slot.assign(gbk(femaleText));
        codes.sex = 2;
    }
}

} // namespace

// Both bytes of the character are compared, so one that merely has 0x49 ('I') as its low byte,
// such as U+4E49, does not count as the mark.
CardType cardTypeOf(const TextRecord& record) {
    if (record[249] == 0 && record[248] == 'I') return CardType::ForeignPermanentResident;
    if (record[249] == 0 && record[248] == 'J') return CardType::Residence;
    return CardType::Resident;
}

std::string fieldText(std::span<const std::uint8_t> record, std::size_t offset, std::size_t length) {
    if (offset >= record.size()) return {};
    // Cut to the record and then to an even number, so the loop below can read bytes in pairs
    // without passing the end.
    length = std::min(length, record.size() - offset) & ~std::size_t{1};
    std::size_t end = 0;
    // Only a pair of zero bytes ends the text; 'A' is stored as 41 00 and must not stop it.
    while (end < length && (record[offset + end] != 0 || record[offset + end + 1] != 0))
        end += 2;
    return platform::ucs2leToGbk(record.data() + offset, end);
}

// Walks from the front, because in GBK a byte's role depends on the one before it. keep marks the
// end of the last character that is not a space: "A B  " gives 3, so inner spaces stay, and a text
// of spaces alone becomes empty. A lead byte with nothing after it counts as one character and is
// kept.
std::string withoutTrailingSpaces(std::string_view gbk) {
    std::size_t keep = 0;
    std::size_t i = 0;
    while (i < gbk.size()) {
        auto lead = static_cast<unsigned char>(gbk[i]);
        std::size_t length = (lead >= 0x81 && lead <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
        i += length;
        if (!(length == 1 && lead == 0x20)) keep = i;
    }
    return std::string(gbk.substr(0, keep));
}

// Reads just the low bytes of the two characters: "01" gives 1 and "1x" gives 10.
int nationCodeOf(const TextRecord& record) {
    return 10 * digitValue(record[32]) + digitValue(record[34]);
}

// The code is the index into kNations, so the table's order must not change: 1 is "汉" and 59 "穿青".
std::string nationText(int code) {
    if (code >= 0 && code < static_cast<int>(std::size(kNations))) return gbk(kNations[code]);
    if (code == kForeignNationCode) return gbk(kForeignBlood);
    return gbk(kOther);
}

void decodeResident(const TextRecord& record, std::span<const std::uint8_t> newAddress, bool residence,
                    ResidentSlots& slots, CardCodes& codes) {
    slots = ResidentSlots{};
    std::span<const std::uint8_t> fields(record);
    // Fields follow one another without gaps, each starting where the last ended. Slot sizes match
    // them: 30 bytes hold 15 characters, at most 30 bytes in GBK, plus the terminator makes 31.
    slots.name.assign(withoutTrailingSpaces(fieldText(fields, 0, 30)));
    std::uint16_t sex = unitAt(record, 30);
    decodeSex(sex == '1', sex == '2', kMale, kFemale, slots.sex, codes);
    codes.nation = nationCodeOf(record);
    slots.nation.assign(nationText(codes.nation));
    slots.birth.assign(fieldText(fields, 36, 16));
    slots.address.assign(withoutTrailingSpaces(fieldText(fields, 52, 70)));
    slots.id.assign(withoutTrailingSpaces(fieldText(fields, 122, 36)));
    slots.authority.assign(withoutTrailingSpaces(fieldText(fields, 158, 30)));
    slots.validFrom.assign(fieldText(fields, 188, 16));
    slots.validTo.assign(fieldText(fields, 204, 16));
    // The reader's bytes go into a zeroed buffer two bytes longer than the text may be, which is
    // converted like a record field: an odd last byte pairs with a zero byte and is kept.
    std::array<std::uint8_t, kNewAddressBytes + 2> newAddressBuffer{};
    // Input beyond 70 bytes is dropped, so the last pair stays zero and ends the text; an empty
    // span leaves the slot empty.
    std::copy_n(newAddress.begin(), std::min(newAddress.size(), kNewAddressBytes), newAddressBuffer.begin());
    slots.newAddress.assign(fieldText(newAddressBuffer, 0, newAddressBuffer.size()));
    // For a resident card these two slots stay empty from the reset above.
    if (residence) {
        slots.passNumber.assign(fieldText(fields, 220, 18));
        slots.issueCount.assign(fieldText(fields, 238, 4));
    }
}

// The layout differs from decodeResident's: birth is at 220 instead of 36, and a second part of
// the name at 158, where the authority would be. The address slots are not filled.
void decodeForeign(const TextRecord& record, ForeignSlots& slots, CardCodes& codes) {
    slots = ForeignSlots{};
    std::span<const std::uint8_t> fields(record);
    // Each part is trimmed before joining, so the space between them stays even if one is empty.
    std::string name = withoutTrailingSpaces(fieldText(fields, 0, 120)) + " " +
                       withoutTrailingSpaces(fieldText(fields, 158, 30));
    slots.name.assign(name);
    std::string sex = fieldText(fields, 120, 2);
    decodeSex(sex.starts_with('1'), sex.starts_with('2'), kMaleForeign, kFemaleForeign, slots.sex, codes);
    // A fixed code, as this layout has letters for the nationality and no two-digit code.
    codes.nation = kForeignNationCode;
    // The nation slot tells the holder's nationality: the card's three-letter code.
    slots.nation.assign(withoutTrailingSpaces(fieldText(fields, 152, 6)));
    slots.birth.assign(fieldText(fields, 220, 16));
    slots.id.assign(withoutTrailingSpaces(fieldText(fields, 122, 30)));
    slots.authority.assign(gbk(kForeignAuthority));
    slots.validFrom.assign(fieldText(fields, 188, 16));
    slots.validTo.assign(fieldText(fields, 204, 16));
}

} // namespace chipreader
