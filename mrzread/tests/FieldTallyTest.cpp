// The tally of interpreted fields against the printed ones.

#include "FieldTally.h"

#include <gtest/gtest.h>

namespace mrzread {
namespace {

const std::string kTaiwan = "CTA012345676<<<<<<<<<<<<<<<<<<"
                            "9001022M2905051TWN<<<<<<<<<<<6"
                            "GUO<<BISHENG<<<<<<<<<<<<<<<<<<";

std::string withChar(std::string text, std::size_t position, char c) {
    text[position] = c;
    return text;
}

TEST(FieldTally, CountsExactCorrectedAndWrong) {
    FieldTally tally;
    tally.add(kTaiwan, kTaiwan);                        // 10 fields exact
    tally.add(kTaiwan, withChar(kTaiwan, 62, '0'));     // surname corrected, 9 exact
    tally.add(kTaiwan, withChar(kTaiwan, 62, 'Q'));     // surname wrong, and valid: no check covers it
    tally.add(kTaiwan, withChar(kTaiwan, 31, '7'));     // birth date wrong, flagged by its check digit
    tally.add(kTaiwan, kTaiwan.substr(0, 89));          // fits no format: every field flagged
    EXPECT_EQ(tally.documents(), 5);
    EXPECT_EQ(tally.fields(), 50);
    EXPECT_EQ(tally.exact(), 10 + 9 + 9 + 9);
    EXPECT_EQ(tally.corrected(), 1);
    EXPECT_EQ(tally.wrongWhileValid(), 1);
    EXPECT_EQ(tally.wrongAndFlagged(), 1 + 10);
    EXPECT_EQ(tally.fitNoFormat(), 1);
    EXPECT_EQ(tally.validDocuments(), 3);
    EXPECT_EQ(tally.wholeDocuments(), 2);
    ASSERT_EQ(tally.wrongWhileValidCases().size(), 1u);
    EXPECT_EQ(tally.wrongWhileValidCases()[0], "surname: printed GUO, interpreted GUQ");
}

} // namespace
} // namespace mrzread
