/*
 * Paints one side of a card into a BGR image: draw() lays down the background through the outline
 * mask, then resolves each element's text from the values and hands it to the painter for its
 * kind. Elements are painted in list order, so later ones cover earlier ones. All painters end in
 * setPixel or blendPixel, which clip to the image, so an element may hang over the edge. Opened
 * fonts stay cached in the renderer across calls. Any failure drops the partly painted image.
 */
#include "CardRenderer.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>

namespace cardsynth {

namespace {

using platform::Image;

// Pixels are inside a shape when their centre is.
constexpr double kCentre = 0.5;

// Pixels outside the image are dropped here, which lets the shape painters skip their own bounds
// checks. Rgb holds red first while the image stores blue first, hence the reversed indices.
void setPixel(Image& image, int x, int y, const Rgb& color) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::uint8_t* p = image.row(y) + 3 * x;
    p[0] = color[2];
    p[1] = color[1];
    p[2] = color[0];
}

// Blends `color` over the pixel with coverage 0..255, as anti-aliased text is drawn.
void blendPixel(Image& image, int x, int y, const Rgb& color, int coverage) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage == 0) return;
    std::uint8_t* p = image.row(y) + 3 * x;
    for (int c = 0; c < 3; ++c) {
        const int over = color[2 - c];
        // Adding 127 rounds the division to the nearest value. Black at coverage 128 over 200
        // gives (200 * 127 + 127) / 255 = 100, and coverage 255 gives exactly the new colour.
        p[c] = static_cast<std::uint8_t>((p[c] * (255 - coverage) + over * coverage + 127) / 255);
    }
}

void fillRect(Image& image, int x, int y, int width, int height, const Rgb& color) {
    for (int r = y; r < y + height; ++r)
        for (int c = x; c < x + width; ++c) setPixel(image, c, r, color);
}

// Fills the part of an ellipse (centre cx, cy, radii rx, ry) that lies above row `bottom`.
void fillEllipse(Image& image, double cx, double cy, double rx, double ry, int bottom, const Rgb& color) {
    // `lowest` is exclusive, so a `bottom` equal to the centre row leaves just the upper half of
    // the ellipse.
    const int top = static_cast<int>(std::floor(cy - ry)), lowest = std::min(bottom, static_cast<int>(std::ceil(cy + ry)));
    for (int y = top; y < lowest; ++y) {
        const double dy = (y + kCentre - cy) / ry;
        // Row centres beyond the ellipse are skipped before the square root, whose argument would
        // be negative.
        if (dy * dy > 1) continue;
        const double half = rx * std::sqrt(1 - dy * dy);
        // The column range is rounded outwards and may be a pixel too wide on either side; the
        // test on the pixel centre below decides.
        for (int x = static_cast<int>(std::floor(cx - half)); x <= static_cast<int>(std::ceil(cx + half)); ++x) {
            const double dx = (x + kCentre - cx) / rx;
            if (dx * dx + dy * dy <= 1) setPixel(image, x, y, color);
        }
    }
}

// A portrait placeholder: light backdrop, head and shoulders.
void drawPhoto(Image& image, const Element& e) {
    fillRect(image, e.x, e.y, e.width, e.height, {206, 210, 214});
    const double cx = e.x + e.width / 2.0 + kCentre;
    fillEllipse(image, cx, e.y + 0.33 * e.height + 0.5, 0.222 * e.width, 0.192 * e.height, e.y + e.height, {120, 110, 105});
    // The shoulders are an ellipse centred 15 pixels above the lower edge and cut at that row, so
    // a strip of backdrop stays below them. In a photo 200 high at y = 0 the head is centred at
    // 66.5 and ends near row 105, where the shoulders begin.
    const int shoulders = e.y + e.height - 15;
    fillEllipse(image, cx, shoulders, 0.42 * e.width, 0.403 * e.height, shoulders, {70, 80, 100});
}

// Even-odd rule: a ray to the right of the point flips `inside` at each edge it crosses. j starts
// at the last vertex, so the closing edge is tested too.
bool insidePolygon(const std::vector<std::pair<double, double>>& polygon, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const auto [xi, yi] = polygon[i];
        const auto [xj, yj] = polygon[j];
        // The first test admits only edges with their ends on different sides of y. A vertex on
        // the ray is thus not counted twice, and horizontal edges never reach the division by yj -
        // yi.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

// A ring with a five-pointed star.
void drawEmblem(Image& image, const Element& e) {
    const double cx = e.x + e.width / 2.0, cy = e.y + e.height / 2.0;
    // The ring is 6 pixels thick and takes its radii from the width alone; the height affects only
    // the centre and the rows visited. A width of 100 gives radii 50 and 44 and star tips at 30.
    const double outer = e.width / 2.0, inner = outer - 6;
    std::vector<std::pair<double, double>> star;
    const double tip = 0.3 * e.width, waist = tip * 0.382;
    for (int k = 0; k < 10; ++k) {
        // Ten points 36 degrees apart, starting at -90 degrees, which is straight up because y
        // grows downwards. Even points are tips and odd ones the notches between them.
        const double angle = -M_PI / 2 + k * M_PI / 5;
        const double radius = k % 2 == 0 ? tip : waist;
        star.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    for (int y = e.y; y < e.y + e.height; ++y)
        for (int x = e.x; x < e.x + e.width; ++x) {
            const double px = x + kCentre, py = y + kCentre;
            const double d = std::hypot(px - cx, py - cy);
            if (d <= outer && d >= inner) setPixel(image, x, y, {170, 40, 40});
            else if (insidePolygon(star, px, py)) setPixel(image, x, y, {200, 160, 40});
        }
}

// `missing` is written only for a "{key}" text, so the caller must set it to false first. A key
// that is present with an empty value does not count as missing.
std::string fill(const Element& element, const CardValues& values, bool& missing) {
    const std::string key = valueKey(element.text);
    if (key.empty()) return element.text;
    auto found = values.find(key);
    missing = found == values.end();
    return missing ? std::string() : found->second;
}

} // namespace

// mask_ is computed from design_, not from the moved-from parameter. This needs design_ to stay
// declared before mask_ in the class, since members are initialised in declaration order.
CardRenderer::CardRenderer(CardDesign design) : design_(std::move(design)), mask_(cardOutlineMask(design_)) {}

const toolsupport::FontFace* CardRenderer::font(const std::string& key, std::string* error) {
    auto cached = fonts_.find(key);
    // The returned pointer stays valid while the renderer lives: entries are never removed, and
    // each face sits in its own allocation. A font that failed to open is not cached, so the next
    // use tries again.
    if (cached != fonts_.end()) return cached->second.get();
    auto ref = design_.fonts.find(key);
    if (ref == design_.fonts.end()) {
        if (error != nullptr) *error = "the design has no font \"" + key + "\"";
        return nullptr;
    }
    auto face = toolsupport::FontFace::open(ref->second.file, ref->second.index, error);
    if (!face) return nullptr;
    return (fonts_[key] = std::make_unique<toolsupport::FontFace>(std::move(*face))).get();
}

bool CardRenderer::drawText(Image& image, const Element& element, const std::string& text, std::string* error) {
    const toolsupport::FontFace* face = font(element.font, error);
    if (face == nullptr) return false;
    // The pen is kept in 1/64 pixel, so x = 100 starts at 6400 and fractions of advances and
    // kerning add up without a rounding error for every glyph.
    long pen64 = static_cast<long>(element.x) * 64;
    char32_t previous = 0;
    for (char32_t c : toolsupport::decodeUtf8(text)) {
        if (previous != 0) pen64 += face->kerning64(previous, c, element.size);
        previous = c;
        toolsupport::RenderOptions options;
        options.pixelSize = element.size;
        options.hinting = true;
        auto glyph = face->render(c, options);
        if (!glyph) continue; // a space, or a character the face lacks
        // Only the drawing position is rounded to whole pixels: a pen of 6431 gives column 100 and
        // 6432 gives 101. The glyph's top counts upwards from the baseline, hence the subtraction.
        const int left = static_cast<int>((pen64 + 32) >> 6) + glyph->left, top = element.y - glyph->top;
        for (int y = 0; y < glyph->height; ++y)
            for (int x = 0; x < glyph->width; ++x)
                blendPixel(image, left + x, top + y, element.color,
                           glyph->coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph->width) + static_cast<std::size_t>(x)]);
        pen64 += glyph->linearAdvance64;
    }
    return true;
}

bool CardRenderer::drawQr(Image& image, const Element& element, const std::string& text, std::string* error) {
    static constexpr std::pair<char, QRecLevel> kLevels[] = {{'L', QR_ECLEVEL_L}, {'M', QR_ECLEVEL_M}, {'Q', QR_ECLEVEL_Q}, {'H', QR_ECLEVEL_H}};
    // An ecLevel letter outside the table leaves level M in force.
    QRecLevel level = QR_ECLEVEL_M;
    for (auto [name, value] : kLevels)
        if (name == element.ecLevel) level = value;
    // The text goes in as bytes with an explicit length, so UTF-8 is encoded unchanged. Version 0
    // lets the library choose the smallest symbol that fits.
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     element.version, level);
    if (code == nullptr) {
        if (error != nullptr) *error = "cannot encode \"" + text + "\" as a QR symbol";
        return false;
    }
    // The library treats the version as a minimum and moves to a larger symbol when the text needs
    // it. That would outgrow the space the design allots, so it is refused. The symbol must be
    // freed on this path as well.
    if (element.version > 0 && code->version != element.version) {
        if (error != nullptr) *error = "\"" + text + "\" does not fit a version " + std::to_string(element.version) + " QR symbol";
        QRcode_free(code);
        return false;
    }
    // A quiet zone of 4 modules is part of the symbol's drawing.
    const int quiet = 4, m = element.moduleSize, size = code->width;
    // The element's corner is the corner of the quiet zone, not of the first module. A version 1
    // symbol has 21 modules, so with modules of 4 pixels the white square is 29 * 4 = 116 wide and
    // the modules start 16 pixels in.
    fillRect(image, element.x, element.y, (size + 2 * quiet) * m, (size + 2 * quiet) * m, {255, 255, 255});
    // Only the lowest bit of a data byte says whether the module is dark; the higher bits carry
    // the library's own flags.
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            if (code->data[r * size + c] & 1) fillRect(image, element.x + (quiet + c) * m, element.y + (quiet + r) * m, m, m, {0, 0, 0});
    QRcode_free(code);
    return true;
}

std::optional<Image> CardRenderer::draw(const Side& side, const CardValues& values, std::string* error) {
    Image image = Image::blank(design_.width, design_.height, platform::PixelFormat::Bgr24);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            setPixel(image, x, y, mask_[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)]
                                      ? side.background : design_.outsideCorner);
    for (const auto& element : side.elements) {
        bool missing = false;
        // The text is resolved before the kind is looked at, so a Field element with a "{key}"
        // also needs its value although nothing is printed for it.
        const std::string text = fill(element, values, missing);
        if (missing) {
            if (error != nullptr) *error = "no value for " + element.text + " on " + side.name;
            return std::nullopt;
        }
        bool drawn = true;
        switch (element.kind) {
        case Element::Kind::Text: drawn = drawText(image, element, text, error); break;
        case Element::Kind::Qr: drawn = drawQr(image, element, text, error); break;
        case Element::Kind::Photo: drawPhoto(image, element); break;
        case Element::Kind::Emblem: drawEmblem(image, element); break;
        case Element::Kind::Field: break; // a region the permit reader reads; nothing is printed
        }
        if (!drawn) return std::nullopt;
    }
    return image;
}

} // namespace cardsynth
