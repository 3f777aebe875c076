/*
 * Checks reading and writing of INI settings against the rules of the Windows private profile
 * functions. Two tables drive most of it: one gives file contents and the integer expected from
 * them, the other the exact text of a file before and after one write. Files are prepared and
 * inspected as raw bytes, apart from the functions under test, so line ends count. Some
 * expectations differ on Windows, where the system rewrites all line ends. Single tests cover
 * string values, a missing folder and a negative number written and read back.
 */
#include "platform/Ini.h"

#include "platform/FileSystem.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using platform::readProfileInt;
using platform::readProfileString;
using platform::writeProfileString;
using testing_support::TempFolder;

namespace {

// Binary mode keeps "\r\n" as it stands in the file; text mode on Windows would hide the
// difference the write tests look for.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns. Earlier content is replaced.
void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct IntCase {
    const char* name;
    const char* content; // nullptr: no file at all
    const char* section;
    const char* key;
    int expected;
};

class ReadProfileInt : public testing::TestWithParam<IntCase> {};

TEST_P(ReadProfileInt, FollowsPrivateProfileRules) {
    TempFolder folder;
    std::string path = folder.file("settings.ini");
    if (GetParam().content != nullptr) spit(path, GetParam().content);
    // Every case passes 42 as the default, so an expected 42 means that no value was found.
    EXPECT_EQ(readProfileInt(GetParam().section, GetParam().key, 42, path), GetParam().expected);
}

// An empty or blank value gives the default, but text without leading digits gives 0. Numbers wrap
// to 32 bits: 4294967297 is 2^32 + 1 and reads as 1, and 99999999999 less 23 x 2^32 is 1215752191.
// Quotes are removed only as a pair, so a lone opening quote hides the digit and gives 0. The
// smallest int is written as a subtraction because 2147483648 itself does not fit in an int.
const IntCase kIntCases[] = {
    {"MissingFile", nullptr, "config", "Language", 42},
    {"MissingSection", "[other]\nLanguage=3\n", "config", "Language", 42},
    {"MissingKey", "[config]\nScanNum=3\n", "config", "Language", 42},
    {"LeadingZeros", "[config]\nLanguage=007\n", "config", "Language", 7},
    {"Negative", "[config]\nLanguage=-1\n", "config", "Language", -1},
    {"TrailingGarbage", "[config]\nLanguage=12abc\n", "config", "Language", 12},
    {"NoDigits", "[config]\nLanguage=abc\n", "config", "Language", 0},
    {"EmptyValue", "[config]\nLanguage=\n", "config", "Language", 42},
    {"BlankValue", "[config]\nLanguage=   \n", "config", "Language", 42},
    {"CaseInsensitiveNames", "[CONFIG]\nlanguage=5\n", "Config", "LANGUAGE", 5},
    {"SpacesAroundNamesAndValue", "  [ config ]  \n  Language  =  9  \n", "config", "Language", 9},
    {"CrLfLines", "[config]\r\nLanguage=11\r\n", "config", "Language", 11},
    {"CommentedOutKey", "[config]\n;Language=5\n", "config", "Language", 42},
    {"KeyOfAnotherSection", "[a]\nx=1\n[b]\ny=2\n", "a", "y", 42},
    {"FirstOfDuplicateKeys", "[config]\nLanguage=1\nLanguage=2\n", "config", "Language", 1},
    {"ExplicitPlus", "[config]\nLanguage=+8\n", "config", "Language", 8},
    {"WrapsBeyond32Bits", "[config]\nLanguage=4294967297\n", "config", "Language", 1},
    {"AllOnesIsMinusOne", "[config]\nLanguage=4294967295\n", "config", "Language", -1},
    {"WrapsLongValues", "[config]\nLanguage=99999999999\n", "config", "Language", 1215752191},
    {"WrapsNegativeValues", "[config]\nLanguage=-4294967297\n", "config", "Language", -1},
    {"LargestInt", "[config]\nLanguage=2147483647\n", "config", "Language", 2147483647},
    {"OneAboveLargestIntWraps", "[config]\nLanguage=2147483648\n", "config", "Language", -2147483647 - 1},
    {"QuotedValue", "[config]\nLanguage=\"-1\"\n", "config", "Language", -1},
    {"QuotedWithSpaces", "[config]\nLanguage=\" 12 \"\n", "config", "Language", 12},
    {"OpeningQuoteOnly", "[config]\nLanguage=\"5\n", "config", "Language", 0},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, ReadProfileInt, testing::ValuesIn(kIntCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadProfileString, ReturnsTrimmedValueOrDefault) {
    TempFolder folder;
    std::string path = folder.file("a.ini");
    spit(path, "[s]\nname =  two words  \n");
    EXPECT_EQ(readProfileString("s", "name", "none", path), "two words");
    EXPECT_EQ(readProfileString("s", "other", "none", path), "none");
    EXPECT_EQ(readProfileString("s", "name", "none", folder.file("missing.ini")), "none");
}

// The text in after has the line ends expected on Linux; the test adapts it for Windows.
struct WriteCase {
    const char* name;
    const char* before; // nullptr: no file yet
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class WriteProfileString : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteProfileString, KeepsEverythingElse) {
    TempFolder folder;
    std::string path = folder.file("settings.ini");
    const auto& c = GetParam();
    if (c.before != nullptr) spit(path, c.before);
#if defined(_WIN32)
    // The case is recognised by its name, so renaming it in the table means renaming it here.
    if (std::string(c.name) == "AddsKeyAtEndOfSection")
        GTEST_SKIP() << "Wine's WritePrivateProfileString drops the blank line before the next section";
#endif
    ASSERT_TRUE(writeProfileString(c.section, c.key, c.value, path));
#if defined(_WIN32)
    // Windows writes the whole file back with its own line ends, "\r\n" on every line; our
    // Linux module keeps each line's own.
    std::string after;
    // A '\r' is added only where none stands before the '\n': "A=1\nB=2\r\n" becomes
    // "A=1\r\nB=2\r\n", with no line end doubled.
    for (const char* p = c.after; *p != '\0'; ++p) {
        if (*p == '\n' && (after.empty() || after.back() != '\r')) after += '\r';
        after += *p;
    }
    EXPECT_EQ(slurp(path), after);
#else
    EXPECT_EQ(slurp(path), c.after);
#endif
    EXPECT_EQ(readProfileString(c.section, c.key, "", path), c.value);
}

// Sections and keys are found whatever their case, and a replaced key keeps the spelling in the
// file: writing "scanlight" leaves "ScanLight=4". Everything after the equals sign is replaced, a
// trailing "; colour" included. A new key goes before the blank line that closes its section,
// takes the line ends of the file, and first ends a last line that has none. A newly created file
// gets "\r\n".
const WriteCase kWriteCases[] = {
    {"UpdatesInPlaceKeepingComments",
     "; demo settings\n[config]\nLanguage=0 \n; images\nScanNum=3\n[Device1]\nLanguage=7\n", "config", "language",
     "1", "; demo settings\n[config]\nLanguage=1\n; images\nScanNum=3\n[Device1]\nLanguage=7\n"},
    {"AddsKeyAtEndOfSection", "[config]\nA=1\n\n[other]\nB=2\n", "CONFIG", "C", "3",
     "[config]\nA=1\nC=3\n\n[other]\nB=2\n"},
    {"AppendsNewSection", "[config]\nA=1\n", "Device2", "FileFormat", "2", "[config]\nA=1\n[Device2]\nFileFormat=2\n"},
    {"AppendsAfterUnterminatedLastLine", "[config]\nA=1", "config", "B", "2", "[config]\nA=1\nB=2\n"},
    {"KeepsCrLfFiles", "[config]\r\nA=1\r\n", "config", "B", "2", "[config]\r\nA=1\r\nB=2\r\n"},
    {"CreatesMissingFile", nullptr, "config", "Language", "0", "[config]\r\nLanguage=0\r\n"},
    {"EmptyValue", "[config]\nA=1\n", "config", "A", "", "[config]\nA=\n"},
    // A replaced key is written "Key=value", without the spaces and indentation it had.
    {"ReplacedKeyLosesItsSpaces", "[Device1]\n  ScanLight = 2 ; colour\nDPI=1\n", "Device1", "scanlight", "4",
     "[Device1]\nScanLight=4\nDPI=1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteProfileString, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteProfileString, FailsQuietlyInMissingFolder) {
    TempFolder folder;
    std::string path = folder.file("no-such-folder/settings.ini");
    EXPECT_FALSE(writeProfileString("config", "A", "1", path));
    // The failed write must not create the folder on its way either.
    EXPECT_FALSE(platform::folderExists(folder.file("no-such-folder")));
}

TEST(WriteProfileString, RoundTripsIntegers) {
    TempFolder folder;
    std::string path = folder.file("n.ini");
    ASSERT_TRUE(platform::writeProfileInt("s", "n", -250, path));
    // The default 0 differs from the number written, so a value that was not found cannot pass for
    // a correct one.
    EXPECT_EQ(readProfileInt("s", "n", 0, path), -250);
}

} // namespace
