#pragma once
// Real print: crops of monospaced machine-readable lines with their known text, cut into one
// glyph per character and read through the dictionary, and the tally of what came back.
//
// A folder holds "truth.json" ({"lines": [{"file", "truth", "kind", "half"}, ...]}) and the crops in
// "lines/". Each crop is one roughly level line with a margin around it.

#include "Samples.h"
#include "platform/Image.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace glyphtrain {

struct RealLine {
    std::string file;  // under lines/
    std::string truth; // the printed text, one character per cell
    std::string kind;  // "scan" or "render"
    std::string half;  // "tune" (choices of the training are made on it) or "report" (figures quoted)
};

// The lines listed in folder/truth.json. Nothing (with *error) when the file is missing or not
// in that layout; a line without a file name or text is an error too.
std::optional<std::vector<RealLine>> readRealLines(const std::string& folder, std::string* error);

// The cap height the line is brought to before it is binarised and cut: what the permit reader
// sees of a 300 dpi scan.
inline constexpr int kRealCapHeight = 30;

// One line crop cut into `cells` glyphs, left to right. The grey line is brought to a text
// height of kRealCapHeight, binarised at its Otsu threshold, and its inked extent is split
// into equal cells (the print is monospaced); each glyph is the ink of its cell within the
// text band. A cell without ink gives an empty glyph (width 0). Nothing when the crop holds no
// text band at all.
std::optional<std::vector<BinaryGlyph>> cutLine(const platform::Image& line, int cells);

// Counts what the loaded dictionary reads from real lines, case folded as the permit reader
// folds it.
class RealPrintEvaluation {
  public:
    // Classifies each glyph through the exported SingleClassify_eng; `glyphs` has one entry per
    // character of line.truth. Returns the text read ('?' for a glyph that gives no result).
    std::string add(const RealLine& line, const std::vector<BinaryGlyph>& glyphs);
    // A line that could not be read or cut counts all its characters as wrong.
    void addUnreadable(const RealLine& line);

    struct Tally {
        int total = 0;
        int correct = 0;
        double percent() const { return total ? 100.0 * correct / total : 0; }
    };
    const Tally& lettersAndDigits() const { return lettersAndDigits_; }
    const Tally& filler() const { return filler_; } // '<'
    int zeros() const { return zeros_; }
    int zerosReadAsO() const { return zerosAsO_; }
    int osReadAsZero() const { return osAsZero_; }
    const std::map<char, Tally>& byCharacter() const { return byCharacter_; }

    // The characters read worst (lowest share right, then most often wrong), at most `count`.
    std::vector<std::pair<char, Tally>> worstCharacters(std::size_t count) const;
    // "expected -> got" with counts, most frequent first.
    std::vector<std::pair<std::string, int>> worstConfusions(std::size_t count) const;

  private:
    void count(char expected, char got);
    Tally lettersAndDigits_, filler_;
    int zeros_ = 0, zerosAsO_ = 0, osAsZero_ = 0;
    std::map<char, Tally> byCharacter_;
    std::map<std::string, int> confusions_;
};

} // namespace glyphtrain
