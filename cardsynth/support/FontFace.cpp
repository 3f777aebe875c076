/*
 * Opens font faces through FreeType and renders single characters as tightly packed coverage
 * bitmaps. A face keeps the process-wide library alive through a shared pointer. Rendering and
 * kerning both set the pixel size on the underlying face on each call, so neither relies on an
 * earlier one. Though const, they change that face and must not overlap on it.
 */
#include "FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>

namespace toolsupport {

namespace {

// One FreeType library for the process, released after its last face: faces may outlive the
// static that hands it out (a shared library's statics are destroyed in reverse order of their
// construction). Callers serialise their use of it.
struct Library {
    FT_Library handle = nullptr;
    Library() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~Library() {
        if (handle != nullptr) FT_Done_FreeType(handle);
    }
};

std::shared_ptr<Library> library() {
    static const std::shared_ptr<Library> instance = std::make_shared<Library>();
    return instance;
}

} // namespace

struct FontFace::Handle {
    // The destructor body runs before the members are destroyed, so the face is released while
    // this pointer still holds the library.
    std::shared_ptr<Library> library;
    FT_Face face = nullptr;
    ~Handle() {
        if (face != nullptr) FT_Done_Face(face);
    }
};

FontFace::FontFace(std::unique_ptr<Handle> handle, std::string file) : handle_(std::move(handle)), file_(std::move(file)) {}
// The special members are defaulted here because destroying the unique_ptr needs the complete
// Handle. A moved-from object has no handle, so characters and kerning must not be asked of it.
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

std::optional<FontFace> FontFace::open(const std::string& file, int index, std::string* error) {
    auto handle = std::make_unique<Handle>();
    handle->library = library();
    if (handle->library->handle == nullptr || FT_New_Face(handle->library->handle, file.c_str(), index, &handle->face) != 0) {
        if (error != nullptr) *error = "cannot open font " + file + " face " + std::to_string(index);
        return std::nullopt;
    }
    return FontFace(std::move(handle), file);
}

// Index 0 is the font's missing-glyph entry.
bool FontFace::hasCharacter(char32_t c) const { return FT_Get_Char_Index(handle_->face, c) != 0; }

std::optional<GlyphBitmap> FontFace::render(char32_t c, const RenderOptions& options) const {
    FT_Face face = handle_->face;
    // Width 0 makes FreeType use the height for both directions.
    if (!hasCharacter(c) || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(options.pixelSize)) != 0) return std::nullopt;
    const double angle = options.rotationDegrees * M_PI / 180.0;
    // The matrix holds 16.16 fixed-point numbers. A turn of 90 degrees gives 0, -65536, 65536, 0,
    // which takes a point on the x axis to the upward y axis.
    FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(std::cos(angle) * 65536.0)),
                     static_cast<FT_Fixed>(std::lround(-std::sin(angle) * 65536.0)),
                     static_cast<FT_Fixed>(std::lround(std::sin(angle) * 65536.0)),
                     static_cast<FT_Fixed>(std::lround(std::cos(angle) * 65536.0))};
    FT_Set_Transform(face, &matrix, nullptr);
    // Embedded bitmaps are refused because the rotation and emboldening work on outlines.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (options.hinting ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING);
    const FT_Error loaded = FT_Load_Char(face, c, flags);
    // The transform stays with the face, so it is cleared before the load result is examined and
    // an early return cannot leave it set.
    FT_Set_Transform(face, nullptr, nullptr);
    if (loaded != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    if (options.emboldenPixels != 0) {
        // Outline units are 1/64 pixel, so half a pixel becomes 32. This has to precede rendering,
        // which replaces the outline with a bitmap.
        FT_Outline_Embolden(&face->glyph->outline, static_cast<FT_Pos>(std::lround(options.emboldenPixels * 64.0)));
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;

    const FT_Bitmap& bitmap = face->glyph->bitmap;
    GlyphBitmap out;
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    // Rounds to whole pixels: 100/64 gives (100 + 32) >> 6 = 2. FreeType has rotated this advance
    // along with the outline, but not the linear one below.
    out.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    out.advance64 = face->glyph->advance.x;
    // From 16.16 to 1/64 pixel: one pixel, 65536, becomes 64.
    out.linearAdvance64 = (face->glyph->linearHoriAdvance + 512) >> 10;
    out.coverage.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        // Rows are copied one by one because the pitch may differ from the width through padding.
        std::memcpy(out.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width),
                    bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, static_cast<std::size_t>(out.width));
    }
    return out;
}

long FontFace::kerning64(char32_t left, char32_t right, int pixelSize) const {
    FT_Face face = handle_->face;
    if (!FT_HAS_KERNING(face) || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return delta.x;
}

std::u32string decodeUtf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length: 0xE4 >> 4 is 0xE, so three bytes. A stray
        // continuation byte gets 0 and is skipped, as is a lead whose sequence would run past the
        // end.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            ++i;
            continue;
        }
        // Strips the length bits. For E4 B8 AD the lead leaves 4, and adding six bits from each
        // following byte gives 0x138, then 0x4E2D.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

} // namespace toolsupport
