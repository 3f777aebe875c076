#pragma once
// The classifications made while one text field is read. Neighbouring thresholds of the ladder
// mostly cut the same boxes with the same ink, and the classifier's answer depends on nothing but
// the box image, so a box image already classified in the field takes the answer kept for it:
// the classifier sees every distinct box image of a field once.

#include "GlyphSort.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace permitscan {

// What the classifier answered for one box image: its status and, when it is 1, the two best
// candidates.
struct Classification {
    std::int32_t status = 0;
    GlyphCandidate candidates[2]{};
};

// Box images (0 or 1 per pixel) with their classifications, in storage fixed when the reader is
// made: up to 8,192 images of up to 131,072 pixels each (the largest box that is classified),
// 8 Mi pixels in all, kept as bits. An image beyond these bounds is not kept (it is classified
// each time it comes).
class ClassifiedBoxes {
public:
    static constexpr std::size_t kMaxImages = 8192;
    static constexpr std::size_t kMaxImagePixels = 131072;
    static constexpr std::size_t kMaxWords = 131072; // 64 pixels each

    ClassifiedBoxes();

    // Forgets every image: the start of a field.
    void clear();

    // The classification kept for this image (every pixel 0 or 1), or null. Remembers the image,
    // so that keep() can store the answer to it.
    const Classification* find(const GlyphImage& glyph);

    // Keeps the classification of the image last given to find(), when there is room.
    void keep(const Classification& classification);

private:
    struct Entry {
        std::int32_t width = 0, height = 0;
        std::size_t firstWord = 0;
        std::uint64_t hash = 0;
        Classification classification;
    };
    static constexpr std::size_t kSlots = 2 * kMaxImages; // open addressing, at most half full
    static constexpr std::int32_t kEmpty = -1;

    bool matches(const Entry& entry, std::size_t words) const;

    std::vector<std::uint64_t> bits_;    // the kept images, one after another
    std::size_t usedWords_ = 0;
    std::vector<Entry> entries_;
    std::size_t usedEntries_ = 0;
    std::vector<std::int32_t> slots_;   // entry numbers by hash
    // The image of the last find(): its bits, size, hash and the slot where it would go.
    std::vector<std::uint64_t> probe_;
    std::int32_t probeWidth_ = 0, probeHeight_ = 0;
    std::size_t probeWords_ = 0;
    std::uint64_t probeHash_ = 0;
    std::size_t probeSlot_ = 0;
    bool probeKeepable_ = false;
};

} // namespace permitscan
