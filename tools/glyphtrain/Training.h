#pragma once
// From rendered samples to a dictionary, and the accuracy of a dictionary on held-out renders.

#include "GlyphDictionary.h"
#include "Samples.h"

#include <map>
#include <string>
#include <vector>

namespace glyphtrain {

// The projection by linear discriminant analysis (440 to 60), then 8 prototypes per class by
// k-means in the projected space, seeded by `seed`.
glyphsort::DictionaryContent trainDictionary(const std::vector<Sample>& samples, std::uint64_t seed);

// The characters of the permit alphabet: digits, A to Z and '<'.
bool inPermitAlphabet(char32_t c);

// Classifies held-out renders through the library's exported SingleClassify_eng (with the
// dictionary loaded) and counts a result right when it names the rendered character, upper and
// lower case folded together, as the permit reader folds them.
class Evaluation {
public:
    void add(const Sample& sample, const BinaryGlyph& glyph);

    struct Tally {
        int total = 0;
        int correct = 0;
        double percent() const { return total ? 100.0 * correct / total : 0; }
    };
    const Tally& overall() const { return overall_; }
    const Tally& permit() const { return permit_; } // OCR-B permit alphabet, glyphs 24 to 48 pixels high
    const std::map<std::string, Tally>& byFont() const { return byFont_; }
    // The two look-alikes of the permits' names and numbers, among the renders counted by permit():
    // capital O read as the digit zero, and the zero read as the letter o (either case).
    const Tally& letterO() const { return letterO_; } // correct: read as O
    const Tally& digitZero() const { return digitZero_; }
    int letterOReadAsZero() const { return letterOAsZero_; }
    int zeroReadAsLetterO() const { return zeroAsLetterO_; }

    // "expected -> got" with counts, most frequent first: over all renders, and over the permit
    // alphabet renders counted by permit().
    std::vector<std::pair<std::string, int>> worstConfusions(std::size_t count) const;
    std::vector<std::pair<std::string, int>> worstPermitConfusions(std::size_t count) const;

private:
    Tally overall_, permit_, letterO_, digitZero_;
    int letterOAsZero_ = 0, zeroAsLetterO_ = 0;
    std::map<std::string, Tally> byFont_;
    std::map<std::string, int> confusions_, permitConfusions_;
};

} // namespace glyphtrain
