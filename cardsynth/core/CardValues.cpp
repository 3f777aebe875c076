/*
 * Produces the texts a card side is filled with, from the design's samples, from a JSON file or
 * from a seeded random holder, and computes the check digits that tie them together. randomValues
 * draws one holder for all three cards from a single random stream, and the side's name only
 * selects which card's values the shared keys show. redrawLetters then works on such a finished
 * set, relying on the layout randomValues gave the machine-readable line and QR texts. The
 * sequence of draws is what makes a seed repeatable, so adding, removing or reordering one changes
 * every value drawn after it.
 */
#include "CardValues.h"

#include "Random.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace cardsynth {

using toolsupport::Random;

CardValues sampleValues(const Side& side) {
    CardValues values;
    for (const auto& element : side.elements) {
        std::string key = valueKey(element.text);
        // When several elements share a key, the last one's sample stands.
        if (!key.empty()) values[key] = element.sample;
    }
    return values;
}

std::optional<CardValues> valuesFromJson(const std::string& path, std::string* error) {
    try {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read the file");
        CardValues values;
        for (const auto& [key, value] : nlohmann::json::parse(in).items()) {
            // Entries that are not strings are passed over without an error; a side that uses such
            // a key fails later, when it is drawn.
            if (value.is_string()) values[key] = value.get<std::string>();
        }
        return values;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = path + ": " + e.what();
        return std::nullopt;
    }
}

int icaoCheckDigit(std::string_view text) {
    static constexpr int kWeights[] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Characters other than digits and capitals, lower-case letters included, count 0 just as
        // '<' does.
        const int value = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : 0;
        // The weights repeat every three characters, so a character's position matters.
        // "AB2134<<<" sums to 70 + 33 + 2 + 7 + 9 + 4 = 125, giving 5.
        sum += value * kWeights[i % 3];
    }
    return sum % 10;
}

// The input must consist of digits, as nothing here tests them.
char identityCheckCharacter(std::string_view first17) {
    static constexpr int kWeights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (std::size_t i = 0; i < 17 && i < first17.size(); ++i) sum += (first17[i] - '0') * kWeights[i];
    // The remainder indexes the string directly, and remainder 2 gives the letter X. Seventeen
    // ones sum to 100, which leaves 1 and so gives '0'.
    return "10X98765432"[sum % 11];
}

namespace {

// Both spellings of a syllable are kept together so that one draw gives matching Chinese and Latin
// names.
struct Syllable {
    const char* hanzi;
    const char* pinyin;
};

constexpr Syllable kSurnames[] = {
    {"王", "WANG"}, {"李", "LI"},     {"张", "ZHANG"}, {"刘", "LIU"},  {"陈", "CHEN"}, {"杨", "YANG"},
    {"赵", "ZHAO"}, {"黄", "HUANG"},  {"周", "ZHOU"},  {"吴", "WU"},   {"徐", "XU"},   {"孙", "SUN"},
    {"胡", "HU"},   {"朱", "ZHU"},    {"高", "GAO"},   {"林", "LIN"},  {"何", "HE"},   {"郭", "GUO"},
    {"马", "MA"},   {"罗", "LUO"},    {"梁", "LIANG"}, {"宋", "SONG"}, {"郑", "ZHENG"}, {"谢", "XIE"},
};

constexpr Syllable kGiven[] = {
    {"伟", "WEI"},  {"芳", "FANG"}, {"娜", "NA"},    {"敏", "MIN"},   {"静", "JING"}, {"丽", "LI"},
    {"强", "QIANG"}, {"磊", "LEI"}, {"军", "JUN"},   {"洋", "YANG"},  {"勇", "YONG"}, {"艳", "YAN"},
    {"杰", "JIE"},  {"涛", "TAO"},  {"明", "MING"},  {"超", "CHAO"},  {"秀", "XIU"},  {"霞", "XIA"},
    {"平", "PING"}, {"刚", "GANG"}, {"桂", "GUI"},   {"华", "HUA"},   {"建", "JIAN"}, {"国", "GUO"},
    {"文", "WEN"},  {"小", "XIAO"}, {"海", "HAI"},   {"晓", "XIAO"},  {"志", "ZHI"},  {"思", "SI"},
    {"三", "SAN"},  {"丰", "FENG"}, {"子", "ZI"},    {"安", "AN"},    {"宇", "YU"},   {"欣", "XIN"},
};

// The code becomes the first six digits of the identity number, so it must stay exactly six
// characters and belong to the address and authority beside it.
struct Region {
    const char* code;
    const char* address;
    const char* authority;
};

constexpr Region kRegions[] = {
    {"110101", "北京市东城区景山前街", "北京市公安局东城分局"},
    {"110105", "北京市朝阳区建国路", "北京市公安局朝阳分局"},
    {"310101", "上海市黄浦区南京东路", "上海市公安局黄浦分局"},
    {"440106", "广东省广州市天河区体育西路", "广州市公安局天河区分局"},
    {"330106", "浙江省杭州市西湖区文三路", "杭州市公安局西湖区分局"},
    {"510107", "四川省成都市武侯区人民南路", "成都市公安局武侯区分局"},
};

// Repeating an entry is how it is weighted: the first one fills four of the nine places.
constexpr const char* kNations[] = {"汉", "汉", "汉", "汉", "回", "满", "壮", "苗", "蒙古"};
constexpr const char* kHkEndorsements[] = {"香港 个人旅游 一年多次", "香港 团队旅游 三月一次", "香港 探亲 三月一次",
                                           "香港 商务 一年多次"};
constexpr const char* kMoEndorsements[] = {"澳门 团队旅游 三月一次", "澳门 个人旅游 一年一次", "澳门 探亲 三月一次",
                                           "澳门 商务 一年多次"};

// Takes one draw and reduces it by the table's length, so lengthening a table changes what
// existing seeds pick from it.
template <class T, std::size_t N> const T& pick(const T (&items)[N], Random& random) {
    return items[random.next() % N];
}

struct Date {
    int year, month, day;
};

int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 has 29 days in February, 1900 has
    // 28.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

Date randomDate(int firstYear, int lastYear, Random& random) {
    // Braces evaluate their parts from left to right, so the year is drawn before the month on
    // every compiler. The day waits for its own statement because its range depends on both.
    Date d{random.integer(firstYear, lastYear), random.integer(1, 12), 1};
    d.day = random.integer(1, daysIn(d.year, d.month));
    return d;
}

// The last day of validity: the day before the same date `years` later.
Date validUntil(Date issued, int years) {
    Date d{issued.year + years, issued.month, issued.day};
    // 29 February may not exist in the target year, so the day is brought back into the month
    // before one is taken off.
    if (d.day > daysIn(d.year, d.month)) d.day = daysIn(d.year, d.month);
    // Stepping back from the first of a month borrows from the month, and from the year in
    // January: 2021.01.01 plus five years gives 2025.12.31. The day is set last because it needs
    // the new month and year.
    if (--d.day == 0) {
        if (--d.month == 0) {
            d.month = 12;
            --d.year;
        }
        d.day = daysIn(d.year, d.month);
    }
    return d;
}

// Three numbers are passed whatever the pattern holds, and printf ignores surplus ones, so "%02d"
// works with two dummy zeros. Patterns may contain int conversions only.
std::string format(const char* pattern, int a, int b, int c) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string dotted(Date d) { return format("%04d.%02d.%02d", d.year, d.month, d.day); }
std::string compact(Date d) { return format("%04d%02d%02d", d.year, d.month, d.day); }
std::string yymmdd(Date d) { return format("%02d%02d%02d", d.year % 100, d.month, d.day); }

std::string digits(int count, Random& random) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>('0' + random.integer(0, 9));
    return out;
}

// The digit is appended right after its field, as in "800101" to "8001014": 8 * 7 + 1 * 7 + 1 * 1
// = 64.
std::string withCheck(const std::string& text) { return text + static_cast<char>('0' + icaoCheckDigit(text)); }

// resize also cuts a longer text, so the result has exactly `length` characters either way.
std::string padded(std::string text, std::size_t length) {
    text.resize(length, '<');
    return text;
}

std::string latinWord(Random& random, int shortest, int longest) {
    std::string word(static_cast<std::size_t>(random.integer(shortest, longest)), 'A');
    for (char& c : word) c = static_cast<char>('A' + random.integer(0, 25));
    return word;
}

// The '|'-separated field `index` of a QR text replaced by `value`.
std::string withQrField(const std::string& text, std::size_t index, const std::string& value) {
    // Fields count from 0, and the loop moves `begin` past one separator for each field skipped.
    // In "A|B|C" index 1 replaces B. A text with too few fields comes back unchanged.
    std::size_t begin = 0;
    for (std::size_t i = 0; i < index && begin != std::string::npos; ++i) {
        begin = text.find('|', begin);
        if (begin != std::string::npos) ++begin;
    }
    if (begin == std::string::npos) return text;
    const std::size_t end = text.find('|', begin);
    return text.substr(0, begin) + value + (end == std::string::npos ? "" : text.substr(end));
}

} // namespace

void redrawLetters(CardValues& v, std::uint64_t seed, bool withO) {
    Random random(seed);
    // As long as the longest pinyin names at most (16 letters and spaces): the first QR code has
    // room for no more.
    std::vector<std::string> words{latinWord(random, 2, 6)};
    // Both branches keep the printed form within 16 characters: 6 + 1 + 4 + 1 + 4 for two given
    // names, 6 + 1 + 9 for one.
    if (random.integer(0, 1) == 1) {
        words.push_back(latinWord(random, 2, 4));
        words.push_back(latinWord(random, 2, 4));
    } else {
        words.push_back(latinWord(random, 2, 9));
    }
    if (withO) {
        // One letter of one randomly chosen word is overwritten, so the lengths stay as drawn;
        // other letters may be O by chance.
        std::string& word = words[static_cast<std::size_t>(random.integer(0, static_cast<int>(words.size()) - 1))];
        word[static_cast<std::size_t>(random.integer(0, static_cast<int>(word.size()) - 1))] = 'O';
    }
    std::string givenSpaced, givenMrz;
    for (std::size_t i = 1; i < words.size(); ++i) {
        givenSpaced += (i > 1 ? " " : "") + words[i];
        givenMrz += (i > 1 ? "<" : "") + words[i];
    }
    v["nameEn"] = words[0] + ", " + givenSpaced;
    v["mrz3"] = padded(words[0] + "<<" + givenMrz, 30);

    // The Hong Kong and Macau number, its check digit and the line's final check digit.
    const std::string oldNumber = v["hkDocNumber"];
    // The old number is kept aside because the comparison below needs it after the entry has been
    // replaced.
    std::string number = oldNumber;
    if (!number.empty()) number[0] = static_cast<char>('A' + random.integer(0, 25));
    v["hkDocNumber"] = number;
    // docNumber follows only when it held this same number, as it does on "hk-" sides. On the
    // others it is a different card's number and must stay.
    if (v["docNumber"] == oldNumber) v["docNumber"] = number;
    const std::string& mrz = v["mrz"];
    // The offsets fit the line randomValues builds: "CS", nine characters of number and its check
    // digit fill 0 to 11, the expiry with its digit starts at 13 and the birth date with its digit
    // at 21. A line of another length is left alone.
    if (mrz.size() == 30) {
        // The parts are copied out before v["mrz"] is assigned, since `mrz` refers to that same
        // entry. Expiry and birth keep their own check digits; only the number's and the final one
        // change.
        const std::string numberPart = withCheck(number), expiry = mrz.substr(13, 7), birth = mrz.substr(21, 7);
        v["mrz"] = "CS" + numberPart + "<" + expiry + "<" + birth + "<" +
                   static_cast<char>('0' + icaoCheckDigit(numberPart + expiry + birth));
    }
    // Fields 1 and 2 are the number and the name in the qr1 text; the name stands there without
    // the comma of nameEn.
    v["qr1"] = withQrField(withQrField(v["qr1"], 1, number), 2, words[0] + " " + givenSpaced);
    v["qr2"] = withQrField(v["qr2"], 1, number);
}

// All three cards are drawn whatever the side, and the name is consulted only after the last draw.
// That is what keeps front and back of a card in agreement.
CardValues randomValues(std::uint64_t seed, const std::string& sideName) {
    Random random(seed);
    CardValues v;
    const Syllable& surname = pick(kSurnames, random);
    const int givenCount = random.integer(1, 2);
    std::string givenZh, givenEn;
    for (int i = 0; i < givenCount; ++i) {
        const Syllable& s = pick(kGiven, random);
        givenZh += s.hanzi;
        givenEn += s.pinyin;
    }
    const bool male = random.integer(0, 1) == 1;
    const Date birth = randomDate(1950, 2005, random);
    const std::string nameZh = std::string(surname.hanzi) + givenZh;
    const std::string nameEn = std::string(surname.pinyin) + ", " + givenEn;
    const std::string mrzName = padded(std::string(surname.pinyin) + "<<" + givenEn, 30);

    // Taiwan residents' travel permit: valid five years.
    const Date twIssued = randomDate(2019, 2025, random);
    const Date twUntil = validUntil(twIssued, 5);
    const std::string twNumber = digits(8, random);
    v["nameZh"] = nameZh;
    v["nameEn"] = nameEn;
    v["sexZh"] = male ? "男" : "女";
    v["birth"] = dotted(birth);
    v["validity"] = dotted(twIssued) + "-" + dotted(twUntil);
    v["issueCount"] = format("%02d", random.integer(1, 6), 0, 0);
    v["docNumber"] = twNumber;
    v["serial"] = "NO." + compact(twIssued) + digits(3, random);
    const char twLetter = static_cast<char>('A' + random.integer(0, 25));
    // The digit after the letter follows the holder's sex, 1 for male and 2 for female, in step
    // with sexZh and the M or F of mrz2.
    v["twIdNumber"] = std::string(1, twLetter) + (male ? "1" : "2") + digits(8, random);
    const std::string twLine1 = padded("CTA" + withCheck(twNumber), 30);
    const std::string twBirth = withCheck(yymmdd(birth)), twExpiry = withCheck(yymmdd(twUntil));
    const std::string twLine2Head = twBirth + (male ? "M" : "F") + twExpiry + "TWN";
    v["mrz1"] = twLine1;
    // The head has 7 + 1 + 7 + 3 = 18 characters and is padded to 29, so the final check digit is
    // the 30th. It covers number, birth and expiry with their own check digits; substr(3, 9) picks
    // the eight-digit number and its digit from the first line.
    v["mrz2"] = padded(twLine2Head, 29) + static_cast<char>('0' + icaoCheckDigit(twLine1.substr(3, 9) + twBirth + twExpiry));
    v["mrz3"] = mrzName;

    // Hong Kong and Macau travel permit: valid ten years.
    const Date hkIssued = randomDate(2015, 2025, random);
    const Date hkUntil = validUntil(hkIssued, 10);
    const std::string hkNumber = "C" + digits(8, random);
    v["hkDocNumber"] = hkNumber;
    v["hkValidity"] = dotted(hkIssued) + "-" + dotted(hkUntil);
    const std::string hkNumberPart = withCheck(hkNumber), hkExpiry = withCheck(yymmdd(hkUntil)), hkBirth = withCheck(yymmdd(birth));
    v["mrz"] = "CS" + hkNumberPart + "<" + hkExpiry + "<" + hkBirth + "<" +
               static_cast<char>('0' + icaoCheckDigit(hkNumberPart + hkExpiry + hkBirth));
    // Capping the last year at 2027 cannot turn the range round, because permits are issued no
    // later than 2025.
    const Date hkEndorsement = randomDate(hkIssued.year, std::min(hkUntil.year, 2027), random);
    const Date moEndorsement = randomDate(hkIssued.year, std::min(hkUntil.year, 2027), random);
    v["endorsementHk"] = pick(kHkEndorsements, random);
    v["endorsementUntil"] = dotted(hkEndorsement);
    v["endorsementMo"] = pick(kMoEndorsements, random);
    v["endorsementUntil2"] = dotted(moEndorsement);
    std::string qrName = std::string(surname.pinyin) + " " + givenEn;
    // redrawLetters replaces fields 1 and 2 by position, so their places must not move.
    v["qr1"] = "HKMO1|" + hkNumber + "|" + qrName + "|" + compact(hkEndorsement);
    v["qr2"] = "HKMO2|" + hkNumber + "|MO|" + compact(moEndorsement) + "|" + std::to_string(random.integer(1, 9));

    // Resident identity card.
    const Region& region = pick(kRegions, random);
    // The sequence digit is drawn in a statement of its own: the operands of + are evaluated in an
    // unspecified order, and compilers on different processors draw them differently.
    const char sexDigit = static_cast<char>('0' + 2 * random.integer(0, 4) + (male ? 1 : 0));
    // Six digits of region, eight of birth date, two random ones and the sex digit make the 17
    // that the check character needs. The sex digit is odd for a man and even for a woman.
    // digits() is the only draw in this expression, so evaluation order cannot alter the result.
    const std::string first17 = std::string(region.code) + compact(birth) + digits(2, random) + sexDigit;
    v["name"] = nameZh;
    v["sex"] = male ? "男" : "女";
    v["nation"] = pick(kNations, random);
    v["birthText"] = std::to_string(birth.year) + "年" + std::to_string(birth.month) + "月" + std::to_string(birth.day) + "日";
    v["address1"] = std::string(region.address) + std::to_string(random.integer(1, 199)) + "号";
    v["address2"] = "";
    v["idNumber"] = first17 + identityCheckCharacter(first17);
    v["authority"] = region.authority;
    const Date idIssued = randomDate(2010, 2025, random);
    v["idValidity"] = dotted(idIssued) + "-" + dotted(validUntil(idIssued, 20));

    // The sides share some key names for values of their own card.
    if (sideName.rfind("hk-", 0) == 0) {
        // These copies come after all values are built, replacing the Taiwan permit's entries
        // under the shared keys. Sides with neither prefix keep those entries.
        v["docNumber"] = v["hkDocNumber"];
        v["validity"] = v["hkValidity"];
    } else if (sideName.rfind("id-", 0) == 0) {
        v["validity"] = v["idValidity"];
    }
    return v;
}

} // namespace cardsynth
