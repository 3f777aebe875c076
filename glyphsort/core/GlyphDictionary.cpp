/*
 * Converts the dictionary between its flat file bytes and DictionaryContent, the decoder and
 * encoder using the same offsets so that each undoes the other.
 */
#include "GlyphDictionary.h"

#include <bit>
#include <cstring>

namespace glyphsort {

namespace {

static_assert(std::endian::native == std::endian::little, "the dictionary is read as little-endian float32");

// The destination's size sets how much is copied, so it must be sized beforehand; memcpy also
// copes with offset 222, which is not a multiple of 4.
void readFloats(const std::uint8_t* from, std::vector<float>& to) { std::memcpy(to.data(), from, to.size() * 4); }

void writeFloats(const std::vector<float>& from, std::uint8_t* to) { std::memcpy(to, from.data(), from.size() * 4); }

} // namespace

std::optional<DictionaryContent> decodeDictionary(std::span<const std::uint8_t> bytes) {
    // This one exact check keeps every read below in range.
    if (bytes.size() != kDictionaryFileSize) return std::nullopt;
    DictionaryContent content;
    for (int c = 0; c < kClassCount; ++c) content.labels[c] = {bytes[2 * c], bytes[2 * c + 1]};
    readFloats(bytes.data() + kPrototypeTableOffset, content.prototypes);
    readFloats(bytes.data() + kProjectionOffset, content.projection);
    return content;
}

std::vector<std::uint8_t> encodeDictionary(const DictionaryContent& content) {
    std::vector<std::uint8_t> bytes(kDictionaryFileSize);
    for (int c = 0; c < kClassCount; ++c) {
        bytes[2 * c] = content.labels[c][0];
        bytes[2 * c + 1] = content.labels[c][1];
    }
    // The 53,280 prototype floats take 213,120 bytes, from 222 up to the projection at 213,342.
    writeFloats(content.prototypes, bytes.data() + kPrototypeTableOffset);
    writeFloats(content.projection, bytes.data() + kProjectionOffset);
    return bytes;
}

std::string dictionaryPath(const std::string& folder) { return folder + "/" + kDictionaryFileName; }

} // namespace glyphsort
