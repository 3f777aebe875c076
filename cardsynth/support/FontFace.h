#pragma once
// One face of a font file, rendering single characters as coverage bitmaps.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolsupport {

// A rendered character: coverage 0 (none) to 255 (full ink), top row first. `left` is the
// column of the bitmap's first column relative to the pen position, `top` the row of its
// first row above the baseline (positive upwards), as FreeType gives them.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int advance = 0;     // pen advance in whole pixels
    long advance64 = 0;  // pen advance in 1/64 pixel (grid-fitted when hinting)
    long linearAdvance64 = 0; // the outline's own advance in 1/64 pixel, never grid-fitted
    std::vector<std::uint8_t> coverage;
};

struct RenderOptions {
    int pixelSize = 32;           // the em size in pixels
    double rotationDegrees = 0;   // counter-clockwise
    double emboldenPixels = 0;    // outline growth (negative thins the strokes)
    bool hinting = false;         // grid-fitted outlines, as text renderers draw at a fixed size
};

class FontFace {
public:
    // Opens face `index` of a font file (an index selects the face of a .ttc collection).
    static std::optional<FontFace> open(const std::string& file, int index, std::string* error = nullptr);

    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    bool hasCharacter(char32_t c) const;

    // Nothing when the face lacks the character or FreeType fails.
    std::optional<GlyphBitmap> render(char32_t c, const RenderOptions& options) const;

    // Kerning between two characters at a pixel size, in 1/64 pixel (0 without a kerning table).
    long kerning64(char32_t left, char32_t right, int pixelSize) const;

    const std::string& file() const { return file_; }

private:
    struct Handle;
    explicit FontFace(std::unique_ptr<Handle> handle, std::string file);
    std::unique_ptr<Handle> handle_;
    std::string file_;
};

// The code points of a UTF-8 string (invalid bytes are skipped).
std::u32string decodeUtf8(const std::string& text);

} // namespace toolsupport
