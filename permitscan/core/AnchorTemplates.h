#pragma once
// The four printed anchors the reader looks for: cut from the reference renders of the two travel
// permits by the anchorcut tool at build time (see AnchorTemplateData.cpp in the build folder).

#include <array>
#include <cstdint>

namespace permitscan {

struct AnchorTemplate {
    int expectedX;  // top-left corner on a card image in nominal position
    int expectedY;
    int width;
    int height;
    int sideCode;   // 1: a first side, 4: a second side
    const std::uint8_t* pixels; // width x height grey levels, top row first
};

// 0: 陆 (Taiwan permit, first side), 1: 台湾 (its second side), 2: 澳 (Hong Kong and Macau
// permit, first side), 3: 种 (its second side).
const std::array<AnchorTemplate, 4>& anchorTemplates();

} // namespace permitscan
