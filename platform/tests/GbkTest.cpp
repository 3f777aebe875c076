#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

std::vector<std::uint8_t> ucs2le(std::initializer_list<std::uint16_t> units) {
    std::vector<std::uint8_t> bytes;
    for (auto u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

TEST(Ucs2leToGbk, ConvertsChineseAndAscii) {
    auto bytes = ucs2le({0x5F20, 0x0041, 0x0020}); // 张 A space
    EXPECT_EQ(ucs2leToGbk(bytes.data(), bytes.size()), "\xD5\xC5" "A ");
}

TEST(Ucs2leToGbk, MarksCharactersWithoutGbkFormAndGoesOn) {
    // U+00E9 has a GBK form; U+0E01 (Thai) and a lone surrogate have none.
    auto bytes = ucs2le({0x0E01, 0x0031, 0xD800, 0x0032});
    EXPECT_EQ(ucs2leToGbk(bytes.data(), bytes.size()), "?1?2");
}

TEST(Ucs2leToGbk, KeepsZeroUnitsAndIgnoresOddByte) {
    auto bytes = ucs2le({0x0041, 0x0000, 0x0042});
    bytes.push_back(0x43);
    EXPECT_EQ(ucs2leToGbk(bytes.data(), bytes.size()), std::string("A\0B", 3));
    EXPECT_EQ(ucs2leToGbk(nullptr, 4), "");
}

TEST(GbkUtf8, RoundTrips) {
    std::string utf8 = "张三丰 ZHANG《》①";
    std::string gbk = utf8ToGbk(utf8);
    EXPECT_EQ(gbk.substr(0, 6), "\xD5\xC5\xC8\xFD\xB7\xE1");
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
}

TEST(GbkField, EndsAtItsFirstZeroOrItsSize) {
    const char terminated[8] = {'\xD5', '\xC5', 'A', '\0', 'B'};
    EXPECT_EQ(gbkFieldToUtf8(terminated, sizeof terminated), "张A");
    const char full[3] = {'A', 'B', 'C'};  // no zero byte: read no further than the field
    EXPECT_EQ(gbkFieldToUtf8(full, sizeof full), "ABC");
    EXPECT_EQ(gbkFieldToUtf8(full, 0), "");
}

TEST(GbkUtf8, ReplacesWhatCannotBeConverted) {
    EXPECT_EQ(utf8ToGbk("a\xE0\xB8\x81" "b"), "a?b");   // Thai letter: one '?' for its three bytes
    EXPECT_EQ(utf8ToGbk("a\xFF" "b"), "a?b");            // not UTF-8 at all
    EXPECT_EQ(gbkToUtf8("a\x81 b"), "a? b");             // lead byte without a valid trail
    EXPECT_EQ(gbkToUtf8("a\x81"), "a?");                 // lead byte at the very end
    EXPECT_EQ(gbkToUtf8("\x81\x62"), "乥");              // a trail byte may look like ASCII
}

// The user-defined area of code page 936, which glibc's GBK table lacks: each block's first and
// last code, and the step over the missing trail byte 7F.
struct UserAreaCase {
    const char* gbk;
    std::uint16_t unicode;
};
const UserAreaCase kUserArea[] = {
    {"\xAA\xA1", 0xE000}, {"\xAF\xFE", 0xE233}, {"\xF8\xA1", 0xE234}, {"\xFE\xFE", 0xE4C5},
    {"\xA1\x40", 0xE4C6}, {"\xA1\x7E", 0xE504}, {"\xA1\x80", 0xE505}, {"\xA7\xA0", 0xE765},
};

std::string utf8Of(std::uint16_t unicode) {
    return {static_cast<char>(0xE0 | (unicode >> 12)), static_cast<char>(0x80 | ((unicode >> 6) & 0x3F)),
            static_cast<char>(0x80 | (unicode & 0x3F))};
}

TEST(GbkUserArea, MapsToPrivateUseCharactersInEveryDirection) {
    for (const UserAreaCase& c : kUserArea) {
        SCOPED_TRACE(c.unicode);
        const std::string gbk = std::string("A") + c.gbk + "B";
        const std::string utf8 = "A" + utf8Of(c.unicode) + "B";
        EXPECT_EQ(gbkToUtf8(gbk), utf8);
        EXPECT_EQ(utf8ToGbk(utf8), gbk);
        auto units = ucs2le({0x0041, c.unicode, 0x0042});
        EXPECT_EQ(ucs2leToGbk(units.data(), units.size()), gbk);
    }
}

TEST(GbkUserArea, CodesBesideTheAreaStayUnconverted) {
    EXPECT_EQ(gbkToUtf8("\xA1\x7F"), "?");                    // A17F lies between two blocks
#if defined(_WIN32)
    // Windows' code page 936 maps a few private-use characters past the area onto unassigned
    // codes of GBK (U+E766 to A2AB, ...); our Linux tables leave them unconverted.
    const char* pastTheArea = "\xA2\xAB";
#else
    const char* pastTheArea = "?";
#endif
    EXPECT_EQ(utf8ToGbk(utf8Of(0xE766)), pastTheArea);                 // one past the area
    auto units = ucs2le({0xE766});
    EXPECT_EQ(ucs2leToGbk(units.data(), units.size()), pastTheArea);
    // A name with a rare character keeps it through a card record and back.
    const std::string name = "张" + utf8Of(0xE000) + "丰";
    EXPECT_EQ(gbkToUtf8(utf8ToGbk(name)), name);
}

} // namespace
