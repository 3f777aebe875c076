#include "RealPrint.h"

#include "GlyphSort.h"
#include "GreyPlane.h"
#include "LabelSet.h"
#include "TextSegmentation.h"
#include "platform/FileSystem.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace glyphtrain {

std::optional<std::vector<RealLine>> readRealLines(const std::string& folder, std::string* error) {
    const std::string path = platform::joinPath(folder, "truth.json");
    auto fail = [&](const std::string& why) -> std::optional<std::vector<RealLine>> {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    };
    const auto bytes = platform::readWholeFile(path, std::size_t{16} << 20);
    if (!bytes) return fail("cannot be read");
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("lines") || !json["lines"].is_array())
        return fail("not a list of lines");
    std::vector<RealLine> lines;
    for (const auto& entry : json["lines"]) {
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string() ||
            !entry.contains("truth") || !entry["truth"].is_string())
            return fail("a line without a file name or text");
        RealLine line{entry["file"].get<std::string>(), entry["truth"].get<std::string>(), "", ""};
        if (entry.contains("kind") && entry["kind"].is_string()) line.kind = entry["kind"].get<std::string>();
        if (entry.contains("half") && entry["half"].is_string()) line.half = entry["half"].get<std::string>();
        if (line.file.empty() || line.truth.empty() || line.file.find('/') != std::string::npos)
            return fail("a line without a file name or text");
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

// Groups of 8-connected ink pixels.
struct Component {
    std::vector<int> pixels; // y * width + x
    int left = 0, right = 0, top = 0, bottom = 0;
};

std::vector<Component> components(const std::vector<std::uint8_t>& ink, int width, int height) {
    std::vector<int> seen(ink.size(), 0);
    std::vector<Component> found;
    std::vector<int> stack;
    for (int start = 0; start < width * height; ++start) {
        if (!ink[static_cast<std::size_t>(start)] || seen[static_cast<std::size_t>(start)]) continue;
        Component c;
        c.left = c.right = start % width;
        c.top = c.bottom = start / width;
        stack.push_back(start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            c.pixels.push_back(p);
            const int x = p % width, y = p / width;
            c.left = std::min(c.left, x), c.right = std::max(c.right, x);
            c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const int q = ny * width + nx;
                    if (ink[static_cast<std::size_t>(q)] && !seen[static_cast<std::size_t>(q)]) {
                        seen[static_cast<std::size_t>(q)] = 1;
                        stack.push_back(q);
                    }
                }
        }
        found.push_back(std::move(c));
    }
    return found;
}

// The rows of the line's text, from the glyph-like parts of the binarised crop (a few times
// wider than tall at most, so that frame lines do not count, and not cut by the crop's edge):
// the row that most of them cross, weighed by their height, and the median top and bottom of the taller half
// of those, since fillers
// '<' are lower than capitals and digits.
struct Band {
    int top = 0, bottom = 0; // inclusive
    int left = 0, right = 0; // of the parts at least half as tall as the band
};

std::optional<Band> textBand(const std::vector<std::uint8_t>& ink, int width, int height) {
    std::vector<Component> glyphLike;
    for (auto& c : components(ink, width, height)) {
        const int w = c.right - c.left + 1, h = c.bottom - c.top + 1;
        const bool cut = c.top == 0 || c.bottom == height - 1; // a neighbouring line's edge
        if (h >= 3 && w <= 3 * h + 2 && c.pixels.size() >= 4 && !cut) glyphLike.push_back(std::move(c));
    }
    if (glyphLike.empty()) return std::nullopt;
    std::vector<int> crossing(static_cast<std::size_t>(height), 0);
    for (const auto& c : glyphLike)
        for (int y = c.top; y <= c.bottom; ++y)
            crossing[static_cast<std::size_t>(y)] += c.bottom - c.top + 1;
    const int row = static_cast<int>(std::max_element(crossing.begin(), crossing.end()) - crossing.begin());
    std::vector<const Component*> members;
    for (const auto& c : glyphLike)
        if (c.top <= row && c.bottom >= row) members.push_back(&c);
    std::vector<int> heights;
    for (const auto* c : members)
        heights.push_back(c->bottom - c->top);
    std::sort(heights.begin(), heights.end());
    const int medianHeight = heights[heights.size() / 2];
    std::vector<int> tops, bottoms;
    for (const auto* c : members)
        if (c->bottom - c->top >= medianHeight) tops.push_back(c->top), bottoms.push_back(c->bottom);
    std::sort(tops.begin(), tops.end());
    std::sort(bottoms.begin(), bottoms.end());
    Band band{tops[tops.size() / 2], bottoms[bottoms.size() / 2], width, -1};
    if (band.bottom - band.top + 1 < 4) return std::nullopt;
    for (const auto* c : members)
        if (2 * (c->bottom - c->top + 1) >= band.bottom - band.top + 1)
            band.left = std::min(band.left, c->left), band.right = std::max(band.right, c->right);
    return band;
}

std::vector<std::uint8_t> inkAt(const platform::Image& grey, int threshold) {
    std::vector<std::uint8_t> ink(grey.pixels.size());
    for (std::size_t i = 0; i < ink.size(); ++i)
        ink[i] = grey.pixels[i] <= threshold;
    return ink;
}

// A photographed line runs slightly downhill or uphill. The slope is fitted through the centres
// of the glyph-like parts (twice, the second time without the parts far off the first line),
// and the crop's columns are shifted to level it.
platform::Image levelled(const platform::Image& grey) {
    const auto ink = inkAt(grey, permitscan::otsuThreshold(grey.pixels.data(), grey.width, grey.height));
    std::vector<Component> parts;
    for (auto& c : components(ink, grey.width, grey.height)) {
        const int w = c.right - c.left + 1, h = c.bottom - c.top + 1;
        if (h >= 4 && w <= 3 * h + 2 && c.top > 0 && c.bottom < grey.height - 1)
            parts.push_back(std::move(c));
    }
    if (parts.size() < 4) return grey;
    std::vector<int> heights;
    for (const auto& c : parts)
        heights.push_back(c.bottom - c.top + 1);
    std::sort(heights.begin(), heights.end());
    const int tall = heights[heights.size() / 2];
    double slope = 0, offset = 0;
    for (int round = 0; round < 2; ++round) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& c : parts) {
            const double x = (c.left + c.right) / 2.0, y = (c.top + c.bottom) / 2.0;
            if (c.bottom - c.top + 1 < tall || (round > 0 && std::abs(y - offset - slope * x) > tall / 3.0))
                continue;
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        if (n < 3 || n * sxx - sx * sx <= 0) return grey;
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        offset = (sy - slope * sx) / n;
    }
    if (std::abs(slope * grey.width) < 1) return grey;
    GreyPlane plane(grey.width, grey.height);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i)
        plane.values[i] = grey.pixels[i];
    platform::Image out = grey;
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(grey.width) +
                       static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::lround(plane.sample(x, y + slope * (x - grey.width / 2.0))));
    return out;
}

// The columns of a part that stay within rows top..bottom.
Component withinBand(const Component& part, int width, int top, int bottom) {
    std::map<int, std::pair<int, int>> rows; // column -> its first and last row
    for (int p : part.pixels) {
        auto [it, added] = rows.try_emplace(p % width, p / width, p / width);
        if (!added)
            it->second = {std::min(it->second.first, p / width), std::max(it->second.second, p / width)};
    }
    Component kept;
    kept.left = kept.top = 1 << 30, kept.right = kept.bottom = -1;
    for (int p : part.pixels) {
        const auto& [first, last] = rows[p % width];
        if (first < top || last > bottom) continue;
        kept.pixels.push_back(p);
        kept.left = std::min(kept.left, p % width), kept.right = std::max(kept.right, p % width);
        kept.top = std::min(kept.top, p / width), kept.bottom = std::max(kept.bottom, p / width);
    }
    return kept;
}

// Machine-readable print is black: a pixel is as dark as its brightest channel, so that
// coloured stamps, frames and security backgrounds fade while the print stays. The light falling
// on a photographed page varies, so each pixel is then taken relative to the brightest paper
// beside it in its row (within half the crop's height either side, which always reaches a gap
// between glyphs); looking along the row only keeps brighter paper above or below the line out.
platform::Image inkLevels(const platform::Image& line) {
    platform::Image grey = platform::Image::blank(line.width, line.height, platform::PixelFormat::Grey8);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i)
        grey.pixels[i] = line.format == platform::PixelFormat::Grey8
                             ? line.pixels[i]
                             : std::max({line.pixels[3 * i], line.pixels[3 * i + 1], line.pixels[3 * i + 2]});
    const int radius = std::max(2, line.height / 4);
    std::vector<std::uint8_t> paper(static_cast<std::size_t>(line.width));
    for (int y = 0; y < line.height; ++y) {
        std::uint8_t* row = grey.row(y);
        for (int x = 0; x < line.width; ++x)
            paper[static_cast<std::size_t>(x)] = *std::max_element(
                row + std::max(0, x - radius), row + std::min(line.width - 1, x + radius) + 1);
        for (int x = 0; x < line.width; ++x) {
            const int bright = paper[static_cast<std::size_t>(x)];
            row[x] = static_cast<std::uint8_t>(bright == 0 ? 0 : std::min(255, 255 * row[x] / bright));
        }
    }
    return grey;
}

} // namespace

std::optional<std::vector<BinaryGlyph>> cutLine(const platform::Image& line, int cells) {
    if (cells <= 0 || line.width <= 0 || line.height <= 0) return std::nullopt;
    const platform::Image grey = levelled(inkLevels(line));
    const auto band =
        textBand(inkAt(grey, permitscan::otsuThreshold(grey.pixels.data(), grey.width, grey.height)),
                 grey.width, grey.height);
    if (!band) return std::nullopt;

    // The band with a little room around it, brought to the reading height and binarised at the
    // Otsu threshold of the band itself, which the crop's margins (paper of other shades, the
    // page's edge) do not sway.
    const int bandHeight = band->bottom - band->top + 1;
    const int slack = std::max(2, bandHeight / 3);
    const int top = std::max(0, band->top - slack), bottom = std::min(grey.height - 1, band->bottom + slack);
    GreyPlane native(grey.width, bottom - top + 1);
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < grey.width; ++x)
            native.at(x, y - top) = grey.row(y)[x];
    const double scale = static_cast<double>(kRealCapHeight) / bandHeight;
    const int width = std::max(1, static_cast<int>(std::lround(native.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(native.height * scale)));
    const GreyPlane scaled = resample(native, width, height);
    std::vector<std::uint8_t> levels(scaled.values.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(scaled.values[i]), 0L, 255L));
    const int bandTop = static_cast<int>((band->top - top) * scale),
              bandBottom = static_cast<int>((band->bottom + 1 - top) * scale) - 1;
    const int first = std::max(0, static_cast<int>((band->left - bandHeight) * scale));
    const int last = std::min(width - 1, static_cast<int>((band->right + bandHeight) * scale));
    std::vector<std::uint8_t> core;
    for (int y = bandTop; y <= bandBottom; ++y)
        core.insert(core.end(), levels.begin() + y * width + first, levels.begin() + y * width + last + 1);
    const int threshold = permitscan::otsuThreshold(core.data(), last - first + 1, bandBottom - bandTop + 1);
    std::vector<std::uint8_t> ink(levels.size());
    for (std::size_t i = 0; i < ink.size(); ++i)
        ink[i] = levels[i] <= threshold;

    // Of parts taller than any glyph (a page's edge, maybe touching the first glyph) only the
    // columns that stay within the band are kept. Then dropped: specks of paper texture and
    // noise, whatever lies wholly in the room above or below the band (the edges of neighbouring
    // lines), long flat parts (frame lines), upright hairlines thinner than any stroke and solid
    // blocks left of an edge (a glyph wider than a stroke never fills its box).
    const int minimumArea = std::max(3, kRealCapHeight * kRealCapHeight / 150);
    std::vector<Component> parts;
    for (auto& c : components(ink, width, height)) {
        if (c.bottom < bandTop || c.top > bandBottom) continue;
        const bool edge = c.bottom - c.top + 1 > kRealCapHeight * 5 / 4 + 2;
        if (edge) c = withinBand(c, width, bandTop - kRealCapHeight / 8, bandBottom + kRealCapHeight / 8);
        const int w = c.right - c.left + 1, h = c.bottom - c.top + 1;
        const int area = static_cast<int>(c.pixels.size());
        if (area < minimumArea || (w > 4 * kRealCapHeight && h < kRealCapHeight / 2)) continue;
        if (w <= kRealCapHeight / 15 && h >= kRealCapHeight / 2) continue;
        if (edge && w > kRealCapHeight / 4 && 10 * area > 8 * w * h) continue;
        parts.push_back(std::move(c));
    }
    if (parts.empty()) return std::nullopt;

    // The inked extent counts parts of some height only, so that a speck beside the line does
    // not stretch it.
    std::vector<int> profile(static_cast<std::size_t>(width), 0);
    int left = width, right = -1;
    for (const auto& c : parts) {
        for (int p : c.pixels)
            ++profile[static_cast<std::size_t>(p % width)];
        if (c.bottom - c.top + 1 >= kRealCapHeight / 3)
            left = std::min(left, c.left), right = std::max(right, c.right);
    }
    if (right < left) return std::nullopt;

    // The pitch: the cells are laid symmetrically over the inked extent, and among the pitches
    // that the extent allows (first and last glyph between a third and all of a cell wide) the
    // one whose cell borders cross the least ink wins.
    const double extent = right - left + 1;
    double bestPitch = extent / cells, bestCost = 1e300;
    const double lowest = extent / cells, highest = cells > 1 ? extent / (cells - 1 + 1.0 / 3) : extent;
    for (int step = 0; step <= 200; ++step) {
        const double pitch = lowest + (highest - lowest) * step / 200.0;
        const double first = left + (extent - (cells - 1) * pitch) / 2; // centre of the first cell
        double cost = 0;
        for (int i = 0; i + 1 < cells; ++i) {
            const int border = static_cast<int>(std::lround(first + (i + 0.5) * pitch));
            if (border >= 0 && border < width) cost += profile[static_cast<std::size_t>(border)];
        }
        if (cost < bestCost) bestCost = cost, bestPitch = pitch;
    }
    const double firstCentre = left + (extent - (cells - 1) * bestPitch) / 2;
    auto cellOf = [&](double x) {
        return std::clamp(static_cast<int>(std::floor((x - firstCentre) / bestPitch + 0.5)), 0, cells - 1);
    };

    // Each part goes whole to the cell of its centre; a part wider than a cell (touching glyphs)
    // is split at the cell borders.
    std::vector<std::vector<int>> pixelsOf(static_cast<std::size_t>(cells));
    for (const auto& c : parts) {
        if (c.right - c.left + 1 > 1.2 * bestPitch) {
            for (int p : c.pixels)
                pixelsOf[static_cast<std::size_t>(cellOf(p % width))].push_back(p);
        } else {
            auto& into = pixelsOf[static_cast<std::size_t>(cellOf((c.left + c.right) / 2.0))];
            into.insert(into.end(), c.pixels.begin(), c.pixels.end());
        }
    }
    std::vector<BinaryGlyph> glyphs(static_cast<std::size_t>(cells));
    for (int i = 0; i < cells; ++i) {
        const auto& pixels = pixelsOf[static_cast<std::size_t>(i)];
        if (pixels.empty()) continue;
        int x0 = width, x1 = -1, y0 = height, y1 = -1;
        for (int p : pixels) {
            x0 = std::min(x0, p % width), x1 = std::max(x1, p % width);
            y0 = std::min(y0, p / width), y1 = std::max(y1, p / width);
        }
        BinaryGlyph& glyph = glyphs[static_cast<std::size_t>(i)];
        glyph.width = x1 - x0 + 3;
        glyph.height = y1 - y0 + 3;
        glyph.ink.assign(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height), 0);
        for (int p : pixels)
            glyph.ink[static_cast<std::size_t>(p / width - y0 + 1) * static_cast<std::size_t>(glyph.width) +
                      static_cast<std::size_t>(p % width - x0 + 1)] = 1;
    }
    return glyphs;
}

void RealPrintEvaluation::count(char expected, char got) {
    const bool right = foldCase(static_cast<char32_t>(static_cast<unsigned char>(got))) ==
                       static_cast<char32_t>(static_cast<unsigned char>(expected));
    Tally& kind = expected == '<' ? filler_ : lettersAndDigits_;
    ++kind.total, kind.correct += right;
    Tally& own = byCharacter_[expected];
    ++own.total, own.correct += right;
    if (expected == '0') {
        ++zeros_;
        if (got == 'o' || got == 'O') ++zerosAsO_;
    }
    if (expected == 'O' && got == '0') ++osAsZero_;
    if (!right)
        ++confusions_[std::string(1, expected) + " -> " +
                      (got == 0 ? std::string("(none)") : std::string(1, got))];
}

std::string RealPrintEvaluation::add(const RealLine& line, const std::vector<BinaryGlyph>& glyphs) {
    std::string read;
    for (std::size_t i = 0; i < line.truth.size(); ++i) {
        char got = 0;
        if (i < glyphs.size() && glyphs[i].width > 0) {
            GlyphImage image{glyphs[i].width, glyphs[i].height, glyphs[i].ink.data()};
            GlyphCandidate best{};
            if (SingleClassify_eng(&image, &best, 1, 0) == 1)
                got = best.label[0] == 0x20 ? static_cast<char>(best.label[1]) : '*'; // '*': a two-byte class
        }
        count(line.truth[i], got);
        read += got == 0
                    ? '?'
                    : static_cast<char>(foldCase(static_cast<char32_t>(static_cast<unsigned char>(got))));
    }
    return read;
}

void RealPrintEvaluation::addUnreadable(const RealLine& line) {
    for (char c : line.truth)
        count(c, 0);
}

std::vector<std::pair<char, RealPrintEvaluation::Tally>>
RealPrintEvaluation::worstCharacters(std::size_t count) const {
    std::vector<std::pair<char, Tally>> list(byCharacter_.begin(), byCharacter_.end());
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const double pa = a.second.percent(), pb = b.second.percent();
        if (pa != pb) return pa < pb;
        return a.second.total - a.second.correct > b.second.total - b.second.correct;
    });
    while (!list.empty() && list.back().second.correct == list.back().second.total)
        list.pop_back();
    if (list.size() > count) list.resize(count);
    return list;
}

std::vector<std::pair<std::string, int>> RealPrintEvaluation::worstConfusions(std::size_t count) const {
    std::vector<std::pair<std::string, int>> list(confusions_.begin(), confusions_.end());
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (list.size() > count) list.resize(count);
    return list;
}

} // namespace glyphtrain
