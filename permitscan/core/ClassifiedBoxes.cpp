#include "ClassifiedBoxes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace permitscan {

namespace {

constexpr std::size_t wordsFor(std::size_t pixels) { return (pixels + 63) / 64; }

// A 64-bit mix of the size and the bits (any good spread will do: equal hashes are compared bit
// for bit).
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15u + (hash << 6) + (hash >> 2);
    return hash * 0xff51afd7ed558ccdu;
}

// Bit i of the words = the lowest bit of pixel i (pixels are 0 or 1); the last word's unused bits
// are 0.
void pack(const std::uint8_t* pixels, std::size_t count, std::uint64_t* words) {
    std::fill(words, words + wordsFor(count), 0);
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight pixels at a time: their lowest bits gathered by one multiplication (byte k lands
        // on bit 56 + k, no two terms overlap).
        for (; i + 8 <= count; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, pixels + i, sizeof v);
            v &= 0x0101010101010101u;
            words[i / 64] |= ((v * 0x0102040810204080u) >> 56) << (i % 64);
        }
    }
    for (; i < count; ++i) words[i / 64] |= static_cast<std::uint64_t>(pixels[i] & 1u) << (i % 64);
}

} // namespace

ClassifiedBoxes::ClassifiedBoxes() : bits_(kMaxWords), entries_(kMaxImages), slots_(kSlots, kEmpty), probe_(wordsFor(kMaxImagePixels)) {}

void ClassifiedBoxes::clear() {
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    usedWords_ = 0;
    usedEntries_ = 0;
    probeKeepable_ = false;
}

bool ClassifiedBoxes::matches(const Entry& entry, std::size_t words) const {
    return entry.hash == probeHash_ && entry.width == probeWidth_ && entry.height == probeHeight_ &&
           std::memcmp(bits_.data() + entry.firstWord, probe_.data(), words * sizeof(std::uint64_t)) == 0;
}

const Classification* ClassifiedBoxes::find(const GlyphImage& glyph) {
    probeKeepable_ = false;
    if (glyph.width <= 0 || glyph.height <= 0 || glyph.pixels == nullptr) return nullptr;
    const std::size_t pixels = static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height);
    if (pixels > kMaxImagePixels) return nullptr;
    const std::size_t words = wordsFor(pixels);
    pack(glyph.pixels, pixels, probe_.data());
    std::uint64_t hash = mix(static_cast<std::uint64_t>(glyph.width), static_cast<std::uint64_t>(glyph.height));
    for (std::size_t w = 0; w < words; ++w) hash = mix(hash, probe_[w]);
    probeWidth_ = glyph.width;
    probeHeight_ = glyph.height;
    probeWords_ = words;
    probeHash_ = hash;

    for (std::size_t slot = hash % kSlots;; slot = (slot + 1) % kSlots) {
        const std::int32_t at = slots_[slot];
        if (at == kEmpty) {
            probeSlot_ = slot;
            probeKeepable_ = true;
            return nullptr;
        }
        const Entry& entry = entries_[static_cast<std::size_t>(at)];
        if (matches(entry, words)) return &entry.classification;
    }
}

void ClassifiedBoxes::keep(const Classification& classification) {
    if (!probeKeepable_ || usedEntries_ == kMaxImages || usedWords_ + probeWords_ > kMaxWords) return;
    probeKeepable_ = false;
    Entry& entry = entries_[usedEntries_];
    entry.width = probeWidth_;
    entry.height = probeHeight_;
    entry.firstWord = usedWords_;
    entry.hash = probeHash_;
    entry.classification = classification;
    std::copy_n(probe_.begin(), probeWords_, bits_.begin() + static_cast<std::ptrdiff_t>(usedWords_));
    usedWords_ += probeWords_;
    slots_[probeSlot_] = static_cast<std::int32_t>(usedEntries_++);
}

} // namespace permitscan
