// The exported face: argument checks, the copy into the caller's record, and the names.

#include "MrzRead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds the C interface of the reader whole texts and checks the record it fills, using one valid
// Taiwan permit of three 30-character lines as the common base. The correction tests copy that
// text and damage it at chosen positions, counted from 0 across all 90 characters, so the second
// line starts at 30 and the third at 60. Return code, validity, fields, checks and corrections are
// asserted separately, because a text can be read successfully and still not be valid.
const std::string kTaiwan = "CTA012345676<<<<<<<<<<<<<<<<<<"
                            "9001022M2905051TWN<<<<<<<<<<<6"
                            "GUO<<BISHENG<<<<<<<<<<<<<<<<<<";

int32_t readText(const std::string& text, MrzResult& result) {
    return MrzRead(text.data(), static_cast<int32_t>(text.size()), &result);
}

TEST(MrzReadApi, RefusesMissingAndOversizedInput) {
    MrzResult result;
    // Fills the record with a pattern that is neither zero nor an expected value, so that a
    // cleared field can only have been written by the call.
    std::memset(&result, 0x5A, sizeof result);
    EXPECT_EQ(MrzRead(nullptr, 10, &result), MRZREAD_BAD_ARGUMENT);
    EXPECT_EQ(result.format, MRZREAD_FORMAT_NONE);
    EXPECT_EQ(MrzRead("abc", -1, &result), MRZREAD_BAD_ARGUMENT);
    EXPECT_EQ(MrzRead("abc", 3, nullptr), MRZREAD_BAD_ARGUMENT);
    // One character over the limit, so the refusal is tested exactly at its edge.
    const std::string huge(MRZREAD_MAX_INPUT + 1, '<');
    EXPECT_EQ(readText(huge, result), MRZREAD_TOO_LONG);
    // The earlier calls have already written to the record, so the pattern is laid again before
    // the next check for clearing.
    std::memset(&result, 0x5A, sizeof result);
    // 31 characters are one more than a 30-character permit line: short enough to be accepted as
    // input, yet fitting no format.
    EXPECT_EQ(readText(std::string(31, '<'), result), MRZREAD_NO_FORMAT);
    EXPECT_EQ(result.format, MRZREAD_FORMAT_NONE);
    EXPECT_EQ(result.correctionCount, 0);
    EXPECT_EQ(result.fields[0].text[0], '\0');
}

TEST(MrzReadApi, ReadsOnlyTheGivenLength) {
    // The permit's line followed by bytes that would make the text too long: only length counts.
    const std::string line = "CSC123456788<3308154<8511205<4";
    // The buffer holds 34 characters and the call is told 30; reading on to the terminator would
    // take in the four X.
    const std::string buffer = line + "XXXX";
    MrzResult result;
    ASSERT_EQ(MrzRead(buffer.data(), static_cast<int32_t>(line.size()), &result), MRZREAD_OK);
    EXPECT_EQ(result.format, MRZREAD_FORMAT_HONG_KONG_MACAU_PERMIT);
    EXPECT_EQ(result.valid, 1);
    EXPECT_STREQ(result.fields[MRZREAD_FIELD_DOCUMENT_NUMBER].text, "C12345678");
    // The permit's single line carries no name, so the field must be reported as absent.
    EXPECT_EQ(result.fields[MRZREAD_FIELD_SURNAME].present, 0);
}

TEST(MrzReadApi, CopiesFieldsChecksAndCorrections) {
    std::string read = kTaiwan;
    read[31] = 'O';  // birth 900102 read as 9O0102
    read[62] = '0';  // GUO read as GU0
    read[65] = '3';  // B read as 3: no letter looks like it
    MrzResult result;
    ASSERT_EQ(readText(read, result), MRZREAD_OK);
    EXPECT_EQ(result.format, MRZREAD_FORMAT_TAIWAN_PERMIT);
    // MRZREAD_OK says that a format was found and read; validity is a separate answer, here 0 with
    // one letter left uncertain.
    EXPECT_EQ(result.valid, 0);
    EXPECT_STREQ(result.fields[MRZREAD_FIELD_BIRTH_DATE].text, "900102");
    EXPECT_STREQ(result.fields[MRZREAD_FIELD_SURNAME].text, "GUO");
    EXPECT_STREQ(result.fields[MRZREAD_FIELD_GIVEN_NAMES].text, "3ISHENG");
    EXPECT_EQ(result.fields[MRZREAD_FIELD_GIVEN_NAMES].uncertain, 1);
    // No check digit covers the names, so a wrong letter there can be flagged as uncertain but not
    // caught by a sum.
    EXPECT_EQ(result.fields[MRZREAD_FIELD_GIVEN_NAMES].checked, 0);
    EXPECT_EQ(result.fields[MRZREAD_FIELD_BIRTH_DATE].checked, 1);
    EXPECT_EQ(result.fields[MRZREAD_FIELD_BIRTH_DATE].corrected, 1);
    EXPECT_EQ(result.fields[MRZREAD_FIELD_SURNAME].corrected, 1);
    EXPECT_EQ(result.fields[MRZREAD_FIELD_GIVEN_NAMES].corrected, 0);
    EXPECT_EQ(result.fields[MRZREAD_FIELD_DOCUMENT_NUMBER].corrected, 0);
    EXPECT_EQ(result.fields[MRZREAD_FIELD_ISSUING_STATE].present, 0);
    // With weights 7, 3, 1 the restored 900102 gives 63+0+0+7+0+2 = 72, whose last digit is the
    // printed check digit 2.
    EXPECT_EQ(result.checks[MRZREAD_CHECK_BIRTH_DATE], MRZREAD_CHECK_HOLDS);
    EXPECT_EQ(result.checks[MRZREAD_CHECK_COMPOSITE], MRZREAD_CHECK_HOLDS);
    EXPECT_EQ(result.checks[MRZREAD_CHECK_OPTIONAL_DATA], MRZREAD_CHECK_ABSENT);
    ASSERT_EQ(result.correctionCount, 2);
    EXPECT_EQ(result.corrections[0].position, 31);
    EXPECT_EQ(result.corrections[0].read, 'O');
    EXPECT_EQ(result.corrections[0].given, '0');
    EXPECT_EQ(result.corrections[1].position, 62);
    ASSERT_EQ(result.uncertainCount, 1);
    EXPECT_EQ(result.uncertainPositions[0], 65);
    // Three lines of 30 stand one after another with no separators, which is why the positions
    // above index this string directly.
    EXPECT_EQ(std::strlen(result.lines), 90u);
}

TEST(MrzReadApi, EveryPositionCorrectedFitsTheRecord) {
    // A name of digits only: ninety positions at most, each corrected once.
    std::string read = kTaiwan;
    // Overwrites the whole third line, fillers included. With no filler left to end the surname,
    // all 30 letters land in that one field, which must also hold the terminator.
    for (std::size_t i = 60; i < 90; ++i) read[i] = '0';
    MrzResult result;
    ASSERT_EQ(readText(read, result), MRZREAD_OK);
    EXPECT_EQ(result.correctionCount, 30);
    EXPECT_STREQ(result.fields[MRZREAD_FIELD_SURNAME].text, "OOOOOOOOOOOOOOOOOOOOOOOOOOOOOO");
}

TEST(MrzReadApi, NamesOfFormatsFieldsAndChecks) {
    // The last two codes lie outside the known formats. They must give an empty string and not
    // null, which EXPECT_STREQ tells apart.
    const std::vector<std::pair<int32_t, const char*>> formats = {
        {MRZREAD_FORMAT_NONE, ""}, {MRZREAD_FORMAT_TD1, "TD1"}, {MRZREAD_FORMAT_TD2, "TD2"}, {MRZREAD_FORMAT_TD3, "TD3"},
        {MRZREAD_FORMAT_MRV_A, "MRV-A"}, {MRZREAD_FORMAT_MRV_B, "MRV-B"}, {MRZREAD_FORMAT_TAIWAN_PERMIT, "CT"},
        {MRZREAD_FORMAT_HONG_KONG_MACAU_PERMIT, "CS"}, {8, ""}, {-1, ""}};
    for (auto [code, name] : formats) EXPECT_STREQ(MrzFormatName(code), name) << code;
    EXPECT_STREQ(MrzFieldName(MRZREAD_FIELD_DOCUMENT_NUMBER), "documentNumber");
    EXPECT_STREQ(MrzFieldName(MRZREAD_FIELD_GIVEN_NAMES), "givenNames");
    EXPECT_STREQ(MrzFieldName(MRZREAD_FIELD_OPTIONAL_DATA_2), "optionalData2");
    EXPECT_STREQ(MrzFieldName(MRZREAD_FIELD_COUNT), "");
    EXPECT_STREQ(MrzFieldName(-1), "");
    EXPECT_STREQ(MrzCheckName(MRZREAD_CHECK_COMPOSITE), "composite");
    EXPECT_STREQ(MrzCheckName(MRZREAD_CHECK_COUNT), "");
}

} // namespace
