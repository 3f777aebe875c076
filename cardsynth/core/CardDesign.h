#pragma once
// The card design: canvas, fonts, the elements of each side and the scanner's geometry, as the
// design file (data/card-design.json) states them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cardsynth {

using Rgb = std::array<std::uint8_t, 3>;

struct FontRef {
    std::string file;
    int index = 0;
};

struct Element {
    enum class Kind { Text, Photo, Emblem, Qr, Field };
    Kind kind = Kind::Text;
    std::string text;   // text or QR content; "{key}" is filled from the card's values
    std::string font;   // a key of CardDesign::fonts
    int size = 0;       // em size in pixels
    int x = 0, y = 0;   // text: pen origin on the baseline; others: top-left corner
    int width = 0, height = 0;
    Rgb color{0, 0, 0};
    std::string sample; // a value of the right form for "{key}"
    int moduleSize = 0, version = 0;
    char ecLevel = 'M';
    int number = -1;    // field number read by the permit reader
};

struct Side {
    std::string name;
    std::string role;
    Rgb background{255, 255, 255};
    std::vector<Element> elements;
};

struct ScanGeometry {
    double bedWidthMm = 0, bedHeightMm = 0;
    Rgb bedColor{0, 0, 0};
    std::array<double, 2> cardLeftMm{}, cardTopMm{};
    std::vector<int> resolutions;
};

struct CardDesign {
    int width = 0, height = 0, dpi = 300, cornerRadius = 0;
    Rgb outsideCorner{0, 0, 0};
    std::map<std::string, FontRef> fonts;
    std::vector<Side> sides;
    ScanGeometry scan;

    const Side* side(const std::string& name) const;
};

std::optional<CardDesign> loadDesign(const std::string& path, std::string* error);

// 1 inside the card's rounded outline, 0 in the corners outside it, canvas-sized (row by row).
std::vector<std::uint8_t> cardOutlineMask(const CardDesign& design);

// The design file delivered beside the program ("card-design.json" in its folder), or the one
// of the source tree.
std::string defaultDesignPath();

// The value key of a "{key}" text, or empty for a fixed text.
std::string valueKey(const std::string& text);

} // namespace cardsynth
