/*
 * Checks which dictionary InitDictionary leaves in force after a good load, a second load and a
 * refused one. Each test writes dictionaries into temporary folders, loads them by path and then
 * classifies one fixed ring glyph, so the winning class reveals what is loaded. The loaded
 * dictionary is state that outlives the call, so the order of loads is part of each test, and each
 * one loads its own before it classifies.
 */
#include "GlyphSort.h"

#include "DictionaryFixture.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <string>

using namespace glyphsort;
using testing_support::TempFolder;

namespace {

// The best class for a fixed glyph under the loaded dictionary.
GlyphCandidate best() {
    // Built once and reused, so a change in the result can come only from the dictionary.
    static const auto glyph = fixture::ring(24, 32, 3);
    GlyphImage image = glyph.image();
    GlyphCandidate candidate{};
    EXPECT_EQ(SingleClassify_eng(&image, &candidate, 1, 0), 1);
    return candidate;
}

// Places every prototype at 10 and then moves prototype 2 of class c to 0.5, which makes c the
// nearest class and 2 the expected prototypeIndex. The near one must be placed last, or the loop
// would overwrite it.
DictionaryContent onlyClassNear(int c, std::uint8_t labelByte) {
    DictionaryContent content = fixture::zeroDictionary();
    for (int k = 0; k < kClassCount; ++k)
        for (int t = 0; t < kPrototypesPerClass; ++t) fixture::placePrototype(content, k, t, 10.0f);
    fixture::placePrototype(content, c, 2, 0.5f);
    content.labels[c] = asciiLabel(static_cast<char>(labelByte));
    return content;
}

TEST(InitDictionary, LoadsAndReplaces) {
    TempFolder first, second;
    ASSERT_TRUE(fixture::writeDictionary(first.path(), onlyClassNear(12, 'A')));
    ASSERT_TRUE(fixture::writeDictionary(second.path(), onlyClassNear(80, 'B')));

    ASSERT_EQ(InitDictionary(first.path().c_str()), 0);
    EXPECT_EQ(best().classIndex, 12);
    EXPECT_EQ(best().label[1], 'A');

    // A second load replaces labels and prototypes.
    ASSERT_EQ(InitDictionary(second.path().c_str()), 0);
    EXPECT_EQ(best().classIndex, 80);
    EXPECT_EQ(best().label[1], 'B');
    EXPECT_EQ(best().prototypeIndex, 2);
}

TEST(InitDictionary, ReplacesTheProjection) {
    // Same prototypes; only the projection differs, and moves the glyph onto another class.
    DictionaryContent content = fixture::zeroDictionary();
    // Class k sits at k, so a glyph projected to zero lands on class 0, and a larger component 0
    // moves it to a higher class.
    for (int k = 0; k < kClassCount; ++k)
        for (int t = 0; t < kPrototypesPerClass; ++t) fixture::placePrototype(content, k, t, static_cast<float>(k));
    TempFolder zero, shifted;
    ASSERT_TRUE(fixture::writeDictionary(zero.path(), content));
    // Row 0 sums every feature: the projected component 0 grows far beyond class 0's 0.
    for (int j = 0; j < kFeatureCount; ++j) content.projection[j] = 1.0f;
    ASSERT_TRUE(fixture::writeDictionary(shifted.path(), content));

    ASSERT_EQ(InitDictionary(zero.path().c_str()), 0);
    EXPECT_EQ(best().classIndex, 0);
    ASSERT_EQ(InitDictionary(shifted.path().c_str()), 0);
    // Only the direction is checked, because the exact class depends on the sum of the ring's
    // features.
    EXPECT_GT(best().classIndex, 0);
}

TEST(InitDictionary, RefusalsKeepThePreviousDictionary) {
    TempFolder good;
    ASSERT_TRUE(fixture::writeDictionary(good.path(), onlyClassNear(33, 'Q')));
    ASSERT_EQ(InitDictionary(good.path().c_str()), 0);

    TempFolder shortFile, longFile, folderAsFile, empty;
    // A complete dictionary with a different winner: if a refused file were taken over even in
    // part, class 44 could show up in place of 33.
    auto bytes = encodeDictionary(onlyClassNear(44, 'Z'));
    ASSERT_TRUE(platform::writeWholeFile(dictionaryPath(shortFile.path()), bytes.data(), bytes.size() - 1));
    // The vector still has its full size, since the short file merely left out the last byte; one
    // more byte makes it one too long.
    bytes.push_back(0);
    ASSERT_TRUE(platform::writeWholeFile(dictionaryPath(longFile.path()), bytes.data(), bytes.size()));
    ASSERT_TRUE(platform::createFolder(dictionaryPath(folderAsFile.path())));

    // 521 characters with the slash. The string is named because the table below keeps just a
    // pointer to it.
    const std::string tooLong = "/" + std::string(520, 'x');
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"MissingFile", empty.path().c_str()},
        {"MissingFolder", "/nonexistent/folder"},
        {"OneByteShort", shortFile.path().c_str()},
        {"OneByteLong", longFile.path().c_str()},
        {"FolderInPlaceOfFile", folderAsFile.path().c_str()},
        {"PathBeyond511Characters", tooLong.c_str()},
        {"NullFolder", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InitDictionary(c.folder), 1) << c.name;
        // Asked after each refusal, so the case name shows which one disturbed the loaded
        // dictionary.
        EXPECT_EQ(best().classIndex, 33) << c.name;
    }
}

} // namespace
