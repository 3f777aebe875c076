#pragma once
// The 111 classes of the dictionary, in dictionary order, and the characters each is trained on.

#include "GlyphDictionary.h"

#include <array>
#include <string>
#include <vector>

namespace glyphtrain {

struct ClassDefinition {
    std::string character;          // UTF-8, the class's own character
    glyphsort::Label label;         // its two label bytes
    std::vector<char32_t> samples;  // the characters rendered as examples of it
    bool cjk = false;               // a two-byte GBK class, drawn with the CJK fonts
};

// Class 110, ours to choose: the comma that separates surname and given names in the English
// name line of both travel permits.
inline constexpr char kExtraCharacter = ',';

// All 111 classes. Upper-case C, O, S, V, W, X and Z have no class of their own: their
// lower-case classes learn both forms, which look alike once the glyph is size-normalised.
const std::vector<ClassDefinition>& labelSet();

// The folding that the permit reader applies: 'a'..'z' to 'A'..'Z'.
char32_t foldCase(char32_t c);

} // namespace glyphtrain
