// The interpretation of machine-readable lines: each format, check digits failing, look-alikes put
// right by position or by check digit, uncertain readings, and lengths that fit nothing.

#include "MrzInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace mrzread {
namespace {

// Documents whose check digits all hold, one per format. The Taiwan and the Hong Kong and Macau
// permits are laid out as our card design draws them; the others follow ICAO 9303's examples.
const std::string kTaiwan = "CTA012345676<<<<<<<<<<<<<<<<<<"
                            "9001022M2905051TWN<<<<<<<<<<<6"
                            "GUO<<BISHENG<<<<<<<<<<<<<<<<<<";
// Positions from 0: code 0 to 1, number 2 to 10 with its check digit at 11, expiry 13 to 18 with
// 19, birth 21 to 26 with 27, composite 29. Expiry comes before birth, unlike in the other
// layouts. The third letter belongs to the number: C12345678 sums to 198, hence the 8 at 11.
const std::string kHongKongMacau = "CSC123456788<3308154<8511205<4";
// The lines start at 0, 30 and 60. Number 5 to 13 with its check digit at 14; birth 30 to 35 with
// 36, sex 37, expiry 38 to 43 with 44, nationality 45 to 47, second optional data 48 to 58,
// composite 59. The tests below address characters by these positions.
const std::string kTd1 = "I<UTOD231458907<<<<<<<<<<<<<<<"
                         "7408122F1204159UTO<<<<<<<<<<<6"
                         "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
// The second line starts at 36: number 36 to 44 with its check digit at 45, nationality 46 to 48,
// birth check digit 55, sex 56, expiry check digit 63, optional data 64 to 70, composite 71.
const std::string kTd2 = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<"
                         "D231458907UTO7408122F1204159<<<<<<<6";
// The second line starts at 44. Its optional data, 72 to 85, has a check digit of its own at 86,
// before the composite at 87. That data must hold neither 6 nor G: either would leave a position
// uncertain, and the document would no longer be valid.
const std::string kTd3 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
                         "L898902C36UTO7408122F1204159ZE184237B<<<<<10";
// A visa has no composite, and its optional data, 72 to 87, stands under no check digit. The 6s in
// it therefore leave nothing uncertain, unlike a 6 in a passport's optional data.
const std::string kMrvA = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
                          "L8988901C4XXX4009078F96121096ZE184226B<<<<<<";
const std::string kMrvB = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<"
                          "L8988901C4XXX4009078F9612109<<<<<<<<";
// The same forms with no look-alike where letters and digits both stand.
const std::string kTd1Plain = "I<UTOAC7349KT46X7K3<<<<<<<<<<<"
                              "7408122F1204159UTOP9<<<<<<<<<5"
                              "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
// AC7349KT4 sums to 386, hence its check digit 6. Neither it nor X7K3 holds a character with a
// look-alike, so when a test breaks a check digit there is no second reading of these fields that
// could make it hold again.
const std::string kTd2Plain = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<"
                              "AC7349KT46UTO7408122F1204159X7K3<<<1";
// X7K3 sums to 293, hence the 3 at 86; the 4 after it is the composite.
const std::string kTd3Plain = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
                              "AC7349KT46UTO7408122F1204159X7K3<<<<<<<<<<34";
const std::string kMrvAPlain = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
                               "AC7349KT46UTO7408122F1204159<<<<<<<<<<<<<<<<";
const std::string kMrvBPlain = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<"
                               "AC7349KT46UTO7408122F1204159<<<<<<<<";

// Changes a copy, so the shared constants stay as they are. The position must lie inside the text,
// since the index is not checked.
std::string withChar(std::string text, std::size_t position, char c) {
    text[position] = c;
    return text;
}

TEST(CheckDigit, SevenThreeOneOverCharacterValues) {
    // The weight restarts at 7 for each text: Z is 35 x 7 = 245, so 5, and A is 10 x 7 = 70, so 0,
    // the same as a filler gives. L898902C3 sums to 316, so 6. Empty text sums to 0.
    const struct {
        const char* text;
        int digit;
    } cases[] = {{"L898902C3", 6}, {"740812", 2}, {"120415", 9}, {"<<<", 0}, {"A", 0}, {"Z", 5}, {"", 0}, {"D23145890", 7}};
    for (const auto& c : cases) EXPECT_EQ(checkDigit(c.text), c.digit) << c.text;
}

struct FormatCase {
    const char* label;
    std::string text;
    Format format;
    const char* code;
    const char* number;
    const char* birth;
    const char* expiry;
    const char* sex;         // "-" where the format has none
    const char* nationality; // "-" where the format has none
    const char* surname;     // "-" where the format has none
    const char* given;
    // The checks that must hold; one not listed must be Absent, not merely failing.
    std::vector<CheckId> checks;
};

TEST(Interpret, EachFormatWithItsFields) {
    using C = CheckId;
    const std::vector<FormatCase> cases = {
        {"Taiwan permit", kTaiwan, Format::TaiwanPermit, "CTA", "01234567", "900102", "290505", "M", "TWN", "GUO", "BISHENG",
         {C::DocumentNumber, C::BirthDate, C::ExpiryDate, C::Composite}},
        {"Hong Kong and Macau permit", kHongKongMacau, Format::HongKongMacauPermit, "CS", "C12345678", "851120", "330815", "-",
         "-", "-", "", {C::DocumentNumber, C::BirthDate, C::ExpiryDate, C::Composite}},
        {"TD1", kTd1, Format::Td1, "I", "D23145890", "740812", "120415", "F", "UTO", "ERIKSSON", "ANNA MARIA",
         {C::DocumentNumber, C::BirthDate, C::ExpiryDate, C::Composite}},
        {"TD2", kTd2, Format::Td2, "I", "D23145890", "740812", "120415", "F", "UTO", "ERIKSSON", "ANNA MARIA",
         {C::DocumentNumber, C::BirthDate, C::ExpiryDate, C::Composite}},
        {"TD3", kTd3, Format::Td3, "P", "L898902C3", "740812", "120415", "F", "UTO", "ERIKSSON", "ANNA MARIA",
         {C::DocumentNumber, C::BirthDate, C::ExpiryDate, C::OptionalData, C::Composite}},
        {"MRV-A", kMrvA, Format::MrvA, "V", "L8988901C", "400907", "961210", "F", "XXX", "ERIKSSON", "ANNA MARIA",
         {C::DocumentNumber, C::BirthDate, C::ExpiryDate}},
        {"MRV-B", kMrvB, Format::MrvB, "V", "L8988901C", "400907", "961210", "F", "XXX", "ERIKSSON", "ANNA MARIA",
         {C::DocumentNumber, C::BirthDate, C::ExpiryDate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = interpret(c.text);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->format, c.format);
        EXPECT_TRUE(result->valid);
        EXPECT_TRUE(result->corrections.empty());
        EXPECT_TRUE(result->uncertainPositions.empty());
        EXPECT_EQ(result->lines, c.text);
        EXPECT_EQ(result->field(FieldId::DocumentCode).text, c.code);
        EXPECT_EQ(result->field(FieldId::DocumentNumber).text, c.number);
        EXPECT_TRUE(result->field(FieldId::DocumentNumber).checked);
        EXPECT_EQ(result->field(FieldId::BirthDate).text, c.birth);
        EXPECT_EQ(result->field(FieldId::ExpiryDate).text, c.expiry);
        // Gives "-" for a field the format lacks, to tell it from a field that is there but empty,
        // which gives "".
        const auto optional = [](const FieldValue& f) { return f.present ? f.text : std::string("-"); };
        EXPECT_EQ(optional(result->field(FieldId::Sex)), c.sex);
        EXPECT_EQ(optional(result->field(FieldId::Nationality)), c.nationality);
        EXPECT_EQ(optional(result->field(FieldId::Surname)), c.surname);
        // A format without a surname has no names at all, so the given name in its case is not
        // compared.
        if (result->field(FieldId::Surname).present) {
            EXPECT_EQ(result->field(FieldId::GivenNames).text, c.given);
            EXPECT_FALSE(result->field(FieldId::Surname).checked);
            EXPECT_FALSE(result->field(FieldId::GivenNames).checked);
        }
        // Goes through every check, listed or not, so a check reported for a format that has none
        // is caught too.
        for (std::size_t k = 0; k < kCheckCount; ++k) {
            const auto id = static_cast<CheckId>(k);
            const bool expected = std::find(c.checks.begin(), c.checks.end(), id) != c.checks.end();
            EXPECT_EQ(result->check(id), expected ? CheckResult::Holds : CheckResult::Absent) << checkName(id);
        }
    }
}

TEST(Interpret, OptionalDataOfEachLayout) {
    const struct {
        std::string text;
        const char* first;
        const char* second;
        // The composite counts as cover: TD1 and TD2 have no separate check digit for optional
        // data, yet the field is checked there. The Taiwan permit has a composite as well, but its
        // optional data is expected unchecked.
        bool firstChecked;
    } cases[] = {{kTd1Plain, "X7K3", "P9", true},
                 {kTd2Plain, "X7K3", "-", true},
                 {kTd3Plain, "X7K3", "-", true},
                 {kMrvA, "6ZE184226B", "-", false},
                 {kTaiwan, "", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = interpret(c.text);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->valid);
        EXPECT_EQ(result->field(FieldId::OptionalData).text, c.first);
        EXPECT_EQ(result->field(FieldId::OptionalData).checked, c.firstChecked);
        const FieldValue& second = result->field(FieldId::OptionalData2);
        // "-" means the layout has no second optional field; the Taiwan permit has one that is
        // empty, so "" is expected.
        EXPECT_EQ(second.present ? second.text : std::string("-"), c.second);
    }
}

// Each check digit made wrong alone: its own check fails, and the composite where it covers the
// check digit; every other check still holds, and nothing is corrected.
TEST(Interpret, EachCheckDigitFailingAlone) {
    using C = CheckId;
    const struct {
        const char* label;
        std::string text;
        // Position of the check digit in the lines run together. For the TD3 number that is 44 for
        // the first line plus 9 for the number, so 53.
        std::size_t digit;
        std::vector<CheckId> failing;
    } cases[] = {
        {"CT number", kTaiwan, 11, {C::DocumentNumber, C::Composite}},
        {"CT birth", kTaiwan, 36, {C::BirthDate, C::Composite}},
        {"CT expiry", kTaiwan, 44, {C::ExpiryDate, C::Composite}},
        {"CT composite", kTaiwan, 59, {C::Composite}},
        {"CS number", kHongKongMacau, 11, {C::DocumentNumber, C::Composite}},
        {"CS expiry", kHongKongMacau, 19, {C::ExpiryDate, C::Composite}},
        {"CS birth", kHongKongMacau, 27, {C::BirthDate, C::Composite}},
        {"CS composite", kHongKongMacau, 29, {C::Composite}},
        {"TD1 number", kTd1Plain, 14, {C::DocumentNumber, C::Composite}},
        {"TD1 birth", kTd1Plain, 36, {C::BirthDate, C::Composite}},
        {"TD1 expiry", kTd1Plain, 44, {C::ExpiryDate, C::Composite}},
        {"TD1 composite", kTd1Plain, 59, {C::Composite}},
        {"TD2 number", kTd2Plain, 45, {C::DocumentNumber, C::Composite}},
        {"TD2 birth", kTd2Plain, 55, {C::BirthDate, C::Composite}},
        {"TD2 expiry", kTd2Plain, 63, {C::ExpiryDate, C::Composite}},
        {"TD2 composite", kTd2Plain, 71, {C::Composite}},
        {"TD3 number", kTd3Plain, 53, {C::DocumentNumber, C::Composite}},
        {"TD3 birth", kTd3Plain, 63, {C::BirthDate, C::Composite}},
        {"TD3 expiry", kTd3Plain, 71, {C::ExpiryDate, C::Composite}},
        {"TD3 optional data", kTd3Plain, 86, {C::OptionalData, C::Composite}},
        {"TD3 composite", kTd3Plain, 87, {C::Composite}},
        {"MRV-A number", kMrvAPlain, 53, {C::DocumentNumber}},
        {"MRV-A birth", kMrvAPlain, 63, {C::BirthDate}},
        {"MRV-A expiry", kMrvAPlain, 71, {C::ExpiryDate}},
        {"MRV-B number", kMrvBPlain, 45, {C::DocumentNumber}},
        {"MRV-B birth", kMrvBPlain, 55, {C::BirthDate}},
        {"MRV-B expiry", kMrvBPlain, 63, {C::ExpiryDate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const char digit = c.text[c.digit];
        // Guards the table: a position that missed the check digit would change some other
        // character and test something else.
        ASSERT_TRUE(digit >= '0' && digit <= '9');
        // 3, 4, 7 and 9 look like no letter: the changed check digit is taken as read.
        const char wrong = digit == '3' ? '4' : '3';
        const auto result = interpret(withChar(c.text, c.digit, wrong));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->valid);
        EXPECT_TRUE(result->corrections.empty());
        EXPECT_TRUE(result->uncertainPositions.empty());
        for (std::size_t k = 0; k < kCheckCount; ++k) {
            const auto id = static_cast<CheckId>(k);
            // Which checks a format lacks is tested in EachFormatWithItsFields.
            if (result->check(id) == CheckResult::Absent) continue;
            const bool fails = std::find(c.failing.begin(), c.failing.end(), id) != c.failing.end();
            // The composite must fail along with a check digit it covers, because the weights 7, 3
            // and 1 share no factor with 10 and so any changed digit changes the sum modulo 10. In
            // the TD1 number case 6 becomes 3 at weight 7: the sum falls from 1005 to 984, which
            // asks for 4 where 5 stands.
            EXPECT_EQ(result->check(id), fails ? CheckResult::Fails : CheckResult::Holds) << checkName(id);
        }
    }
}

// A look-alike read where the position admits only the other class, or where the check digit
// picks one reading: the document comes out as printed, with the correction reported.
TEST(Interpret, LookAlikesPutRight) {
    // The last case shows the composite deciding alone. With 0 at 49 the composite is 8; an O
    // there, 24 at weight 3, would add 72 and ask for 0, so the 0 is taken. In the TD3 number an O
    // for the 0 raises the sum from 316 to 340, which does not fit the check digit 6.
    const struct {
        const char* label;
        std::string printed;
        std::size_t position;
        char read;
    } cases[] = {
        // Digits only: the permit's number, dates, check digits.
        {"O in a number", kTaiwan, 3, 'O'},
        {"Q in a number", kTaiwan, 3, 'Q'},
        {"D in a number", kTaiwan, 3, 'D'},
        {"I in a number", kTaiwan, 4, 'I'},
        {"Z in a number", kTaiwan, 5, 'Z'},
        {"S in a number", kTaiwan, 8, 'S'},
        {"G in a number", kTaiwan, 9, 'G'},
        {"B in a number", kHongKongMacau, 10, 'B'},
        {"G as a check digit", kTaiwan, 11, 'G'},
        {"O in a birth date", kTaiwan, 31, 'O'},
        {"I in an expiry date", kHongKongMacau, 17, 'I'},
        {"G as the composite", kTd1, 59, 'G'},
        // Letters only: names, codes, states, nationalities, the permit number's letter.
        {"0 in a name", kTaiwan, 62, '0'},
        {"6 in a name", kTaiwan, 60, '6'},
        {"8 in a given name", kTaiwan, 65, '8'},
        {"1 in a given name", kTaiwan, 66, '1'},
        {"5 in a given name", kTaiwan, 67, '5'},
        {"1 in a TD3 name", kTd3, 7, '1'},
        {"0 in an issuing state", kTd1, 4, '0'},
        {"0 in a nationality", kTd3, 56, '0'},
        {"1 in a document code", kTd1, 0, '1'},
        {"1 in the CS number's letter", withChar(withChar(kHongKongMacau, 2, 'I'), 0, 'C'), 2, '1'},
        // Letters and digits: the check digit decides.
        {"O in a TD3 number", kTd3, 44 + 5, 'O'},
        {"D in a TD3 number", kTd3, 44 + 5, 'D'},
        {"O in TD1 optional data under the composite", withChar(withChar(kTd1Plain, 49, '0'), 59, '8'), 49, 'O'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The read character must differ from the printed one, or there would be no correction to
        // find.
        ASSERT_NE(c.printed[c.position], c.read);
        const std::string read = withChar(c.printed, c.position, c.read);
        const auto result = interpret(read);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->lines, c.printed);
        ASSERT_EQ(result->corrections.size(), 1u);
        EXPECT_EQ(result->corrections[0].position, static_cast<int>(c.position));
        EXPECT_EQ(result->corrections[0].read, c.read);
        EXPECT_EQ(result->corrections[0].given, c.printed[c.position]);
    }
}

// The permits' lines hold no field where letters and digits both stand: every single look-alike
// read anywhere in them comes back as printed, and a wrong check digit never makes them valid.
TEST(Interpret, PermitLinesComeBackFromEveryLookAlike) {
    // Three letters share the digit 0, so the way from letter to digit is plain, but a 0 among
    // letters can come back only as O.
    const std::pair<char, char> lookAlikes[] = {{'O', '0'}, {'Q', '0'}, {'D', '0'}, {'I', '1'}, {'Z', '2'},
                                                {'S', '5'}, {'G', '6'}, {'B', '8'}};
    for (const std::string& printed : {kTaiwan, kHongKongMacau}) {
        for (std::size_t i = 0; i < printed.size(); ++i) {
            for (auto [letter, digit] : lookAlikes) {
                // Swaps in both directions: a printed digit becomes its letter, a printed letter
                // its digit. Q and D are left out of the second, since a 0 read for them would
                // come back as O and not as printed. The value 0, not the character '0', means
                // that this pair does not apply here.
                const char read = printed[i] == digit ? letter : printed[i] == letter && letter != 'Q' && letter != 'D' ? digit : 0;
                if (read == 0) continue;
                const auto result = interpret(withChar(printed, i, read));
                ASSERT_TRUE(result.has_value());
                EXPECT_EQ(result->lines, printed) << i << ' ' << read;
                EXPECT_TRUE(result->valid) << i << ' ' << read;
            }
        }
        // The check digit positions of both permits in one list: 11, 36, 44 and 59 for Taiwan, 11,
        // 19, 27 and 29 for Hong Kong and Macau.
        for (std::size_t digit : {11, 19, 27, 29, 36, 44, 59}) {
            // Passes over the other permit's positions: 36 and beyond lie past the 30 characters
            // of the one line, and 19, 27 and 29 are fillers in the Taiwan permit.
            if (digit >= printed.size() || printed[digit] < '0' || printed[digit] > '9') continue;
            for (char wrong = '0'; wrong <= '9'; ++wrong)
                if (wrong != printed[digit]) EXPECT_FALSE(interpret(withChar(printed, digit, wrong))->valid) << digit << wrong;
        }
    }
}

TEST(Interpret, NameWithDigitsReadForLettersComesOutWhole) {
    // The permit reader's trouble case: O read as 0 in a name; the check digits cannot see it.
    std::string read = kTaiwan;
    read[62] = '0'; // GUO read as GU0
    read[66] = '1'; // BISHENG read as B1SHENG
    const auto result = interpret(read);
    ASSERT_TRUE(result.has_value());
    // Corrections do not take validity away; only a failing check or an uncertain position does.
    EXPECT_TRUE(result->valid);
    EXPECT_EQ(result->field(FieldId::Surname).text, "GUO");
    EXPECT_EQ(result->lines, kTaiwan);
    EXPECT_EQ(result->corrections.size(), 2u);
}

TEST(Interpret, WhatNoPositionAdmitsIsUncertain) {
    const struct {
        const char* label;
        std::string text;
        std::size_t position;
        char read;
        FieldId field;
    } cases[] = {
        {"3 in a name", kTaiwan, 60, '3', FieldId::Surname},
        {"X in a date", kTaiwan, 31, 'X', FieldId::BirthDate},
        {"unreadable mark in a number", kHongKongMacau, 5, '?', FieldId::DocumentNumber},
        {"lower-case letter", kTd3, 6, 'r', FieldId::Surname},
        {"digit in a filler", kHongKongMacau, 12, '0', FieldId::DocumentCode},
        {"sex neither M, F nor X", kTd1, 37, 'N', FieldId::Sex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = interpret(withChar(c.text, c.position, c.read));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->valid);
        // The whole list is compared, so the one bad character must not make any other position
        // uncertain, even where its check digit now fails, as for the X in the birth date.
        EXPECT_EQ(result->uncertainPositions, std::vector<int>{static_cast<int>(c.position)});
        // DocumentCode stands here for no field: position 12 of the Hong Kong and Macau line is a
        // filler between the number's check digit and the expiry date, so only its position can be
        // reported.
        if (c.field != FieldId::DocumentCode) EXPECT_TRUE(result->field(c.field).uncertain);
    }
}

TEST(Interpret, AmbiguousDocumentNumberIsUncertain) {
    // L898902C3 read as L89B902C3: both L898902C3 and LB9B902C3 make its check digit hold with
    // one change, so neither is taken.
    const std::string read = withChar(kTd3, 44 + 3, 'B');
    // As read the number sums to 337, so 7 where 6 stands. Giving 8 for the B takes off 21 and
    // makes 316; giving B for the first 8 adds 9 and makes 346. Both end in 6. The composite
    // cannot choose either, since it starts at the number and gives these characters the same
    // weights.
    const auto result = interpret(read);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->valid);
    EXPECT_TRUE(result->field(FieldId::DocumentNumber).uncertain);
    EXPECT_EQ(result->field(FieldId::DocumentNumber).text, "L89B902C3");
    // The two positions at which the readings differ, the first 8 and the B. The text stays as
    // read at both, and so nothing counts as corrected.
    EXPECT_EQ(result->uncertainPositions, (std::vector<int>{44 + 1, 44 + 3}));
    EXPECT_TRUE(result->corrections.empty());
}

TEST(Interpret, GAndSixWhereBothStandAreAlwaysUncertain) {
    // ICAO's passport example: personal number ZE184226B. Its check digit holds with 6 and with G.
    const std::string specimen = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
                                 "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
    const auto result = interpret(specimen);
    // 6 and G are worth 6 and 16, so exchanging them moves the sum by ten times the weight and its
    // last digit stays. Here the weight is 3: ZE184226B sums to 401 and ZE18422GB to 431, both
    // giving 1.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->check(CheckId::OptionalData), CheckResult::Holds);
    EXPECT_EQ(result->check(CheckId::Composite), CheckResult::Holds);
    // Every check holds, so the uncertain position alone keeps the document from being valid.
    EXPECT_FALSE(result->valid);
    EXPECT_EQ(result->uncertainPositions, std::vector<int>{72 + 7});
    EXPECT_TRUE(result->field(FieldId::OptionalData).uncertain);
}

TEST(Interpret, OptionalDataWithoutCheckIsLeftAsRead) {
    // A visa's optional data has no check digit: a look-alike there stays, and the field is
    // reported as unchecked.
    const auto result = interpret(withChar(kMrvA, 72, 'G'));
    ASSERT_TRUE(result.has_value());
    // The verdict says nothing about this field: the G could have been a 6, yet nothing is
    // uncertain. A caller has to look at checked to know that.
    EXPECT_TRUE(result->valid);
    EXPECT_EQ(result->field(FieldId::OptionalData).text, "GZE184226B");
    EXPECT_FALSE(result->field(FieldId::OptionalData).checked);
}

TEST(Interpret, NamesSplitAtTheDoubleFiller) {
    // The first double filler ends the surname, and a single one inside a name becomes a space.
    // Without a double filler the whole line is the surname, as with the name of 30 letters that
    // leaves no room for one.
    const struct {
        const char* name;
        const char* surname;
        const char* given;
    } cases[] = {{"ERIKSSON<<ANNA<MARIA", "ERIKSSON", "ANNA MARIA"},
                 {"VAN<DER<BERG<<JAN", "VAN DER BERG", "JAN"},
                 {"ONLYSURNAME", "ONLYSURNAME", ""},
                 {"", "", ""},
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", ""}};
    for (const auto& c : cases) {
        std::string text = kTd1;
        std::string name = c.name;
        // Pads the name with fillers to the full line; the replacement below then keeps the text
        // at 90 characters, without which it would fit no format. No check digit covers the names,
        // so none has to be worked out again.
        name.resize(30, '<');
        text.replace(60, 30, name);
        const auto result = interpret(text);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->field(FieldId::Surname).text, c.surname) << c.name;
        EXPECT_EQ(result->field(FieldId::GivenNames).text, c.given) << c.name;
    }
}

TEST(Interpret, LinesSeparatedOrRunTogether) {
    // Breaks of both kinds, blanks before a break, two breaks at the end, and lines run together
    // with a final break must all give the same document.
    const std::string lines[] = {kTd3.substr(0, 44) + "\n" + kTd3.substr(44),
                                 kTd3.substr(0, 44) + "\r\n" + kTd3.substr(44) + "\r\n",
                                 kTd3.substr(0, 44) + "  \n" + kTd3.substr(44) + "\n\n",
                                 kTd3 + "\n"};
    for (const std::string& text : lines) {
        const auto result = interpret(text);
        ASSERT_TRUE(result.has_value()) << text;
        EXPECT_EQ(result->format, Format::Td3);
        EXPECT_TRUE(result->valid);
        // Breaks and blanks are gone from the result, so positions count the same however the
        // lines were separated.
        EXPECT_EQ(result->lines, kTd3);
    }
}

TEST(Interpret, LengthsThatFitNoFormatAreRefused) {
    const std::string thirty(30, '<');
    // Run together, only 30, 72, 88 and 90 characters fit a format; 29, 31, 89 and 91 miss by one,
    // and 60 is two lines of 30, which no format has. With breaks, the lines must agree in length,
    // and an empty line between others counts as a line. A blank in front is not dropped as
    // trailing ones are, so the last case has 31 characters.
    const std::string cases[] = {
        "",
        "\n\n",
        std::string(29, '<'),
        std::string(31, '<'),
        std::string(60, '<'),
        std::string(89, '<'),
        std::string(91, '<'),
        std::string(176, '<'),
        thirty + "\n" + thirty,
        thirty + "\n" + thirty + "\n" + thirty + "\n" + thirty,
        thirty + "\n" + thirty + "\n" + std::string(31, '<'),
        thirty + "\n\n" + thirty + "\n" + thirty,
        kTd3.substr(0, 44) + "\n" + kTd3.substr(44, 43),
        std::string(36, '<') + "\n" + std::string(44, '<'),
        " " + kHongKongMacau,
    };
    for (const std::string& text : cases) EXPECT_FALSE(interpret(text).has_value()) << '"' << text << '"';
}

// Three lines of 30 are the Taiwan permit when the code is CT and TD1 otherwise; two lines of 36
// or 44 are a visa when the first character is V. Only the format is asked for, and the results
// are used without a test for a value because each text has a length that fits.
TEST(Interpret, CodeDecidesBetweenLayoutsOfOneLength) {
    EXPECT_EQ(interpret(kTaiwan)->format, Format::TaiwanPermit);
    EXPECT_EQ(interpret(withChar(kTaiwan, 1, 'O'))->format, Format::Td1);
    EXPECT_EQ(interpret(kTd1)->format, Format::Td1);
    EXPECT_EQ(interpret(kMrvB)->format, Format::MrvB);
    EXPECT_EQ(interpret(kTd2)->format, Format::Td2);
    EXPECT_EQ(interpret(kMrvA)->format, Format::MrvA);
    EXPECT_EQ(interpret(kTd3)->format, Format::Td3);
    // The Hong Kong and Macau line is the only one of 30 characters: its code is not needed.
    EXPECT_EQ(interpret(withChar(kHongKongMacau, 1, 'T'))->format, Format::HongKongMacauPermit);
}

} // namespace
} // namespace mrzread
