#pragma once
// Draws a card side at the design's resolution in nominal position: background and rounded
// corners, text at its pen origin and baseline, the photo placeholder, the emblem and QR symbols.

#include "CardDesign.h"
#include "CardValues.h"
#include "FontFace.h"
#include "platform/Image.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cardsynth {

class CardRenderer {
public:
    explicit CardRenderer(CardDesign design);

    const CardDesign& design() const { return design_; }

    // The side as a 24-bit image of the canvas size; nothing (with *error) when a font is missing,
    // a value is missing or a QR text does not fit its symbol.
    std::optional<platform::Image> draw(const Side& side, const CardValues& values, std::string* error);

    // 1 inside the card's rounded outline, 0 in the corners outside it, canvas-sized.
    const std::vector<std::uint8_t>& cardMask() const { return mask_; }

private:
    const toolsupport::FontFace* font(const std::string& key, std::string* error);
    bool drawText(platform::Image& image, const Element& element, const std::string& text, std::string* error);
    bool drawQr(platform::Image& image, const Element& element, const std::string& text, std::string* error);

    CardDesign design_;
    std::vector<std::uint8_t> mask_;
    std::map<std::string, std::unique_ptr<toolsupport::FontFace>> fonts_;
};

} // namespace cardsynth
