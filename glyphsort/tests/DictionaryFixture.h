#pragma once
// Small dictionaries and glyphs for tests, fuzzers and benchmarks: write the file format from
// chosen labels, prototypes and projection, so that expected rankings can be worked out by hand.

#include "GlyphDictionary.h"
#include "GlyphSort.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace glyphsort::fixture {

// Class c labelled " " + character 0x21 + c; every prototype and the projection zero.
DictionaryContent zeroDictionary();

// Prototype (c, t) becomes (length, 0, ..., 0): its distance from a zero projection is `length`.
void placePrototype(DictionaryContent& content, int c, int t, float length);

// Every value drawn from a seeded generator, in -1..1.
DictionaryContent randomDictionary(unsigned seed);

// Writes folder/SegRecog.dat.
bool writeDictionary(const std::string& folder, const DictionaryContent& content);

// An owned glyph that hands out a GlyphImage view.
struct Glyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    GlyphImage image() const { return {width, height, pixels.data()}; }
};

// Rows of text: '#' is 1 (ink), '.' is 0, a digit is that byte value.
Glyph glyphFromRows(std::initializer_list<const char*> rows);

Glyph filledRectangle(int width, int height);

// A ring (elliptic outline of the given stroke) in a width x height box: a glyph with contours
// in every direction.
Glyph ring(int width, int height, int stroke);

} // namespace glyphsort::fixture
