#pragma once
// The trained dictionary "SegRecog.dat": a flat little-endian file with no header.
//   offset 0        111 class labels, 2 bytes each
//   offset 222      prototypes: 111 classes x 8 prototypes x 60 float32, class-major
//   offset 213,342  projection: 60 rows x 440 float32, row-major
//   size 318,942

#include "GlyphFeatures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace glyphsort {

inline constexpr int kClassCount = 111;
inline constexpr int kPrototypesPerClass = 8;
inline constexpr int kProjectedCount = 60;
inline constexpr char kDictionaryFileName[] = "SegRecog.dat";

inline constexpr std::size_t kLabelTableBytes = kClassCount * 2;
inline constexpr std::size_t kPrototypeTableOffset = kLabelTableBytes;
inline constexpr std::size_t kPrototypeValues = std::size_t{kClassCount} * kPrototypesPerClass * kProjectedCount;
inline constexpr std::size_t kProjectionOffset = kPrototypeTableOffset + kPrototypeValues * 4;
inline constexpr std::size_t kProjectionValues = std::size_t{kProjectedCount} * kFeatureCount;
inline constexpr std::size_t kDictionaryFileSize = kProjectionOffset + kProjectionValues * 4;
static_assert(kProjectionOffset == 213342 && kDictionaryFileSize == 318942);

using Label = std::array<std::uint8_t, 2>;

// The dictionary as the file states it, in the file's own order.
struct DictionaryContent {
    std::array<Label, kClassCount> labels{};
    std::vector<float> prototypes = std::vector<float>(kPrototypeValues); // [class][prototype][component]
    std::vector<float> projection = std::vector<float>(kProjectionValues); // [component][feature]

    float prototype(int c, int t, int k) const {
        return prototypes[(static_cast<std::size_t>(c) * kPrototypesPerClass + t) * kProjectedCount + k];
    }
};

// Parses the file's bytes; nothing unless there are exactly kDictionaryFileSize of them.
std::optional<DictionaryContent> decodeDictionary(std::span<const std::uint8_t> bytes);

// The file's bytes for a dictionary.
std::vector<std::uint8_t> encodeDictionary(const DictionaryContent& content);

// "folder/SegRecog.dat".
std::string dictionaryPath(const std::string& folder);

// A label of a one-byte character: a space and the character.
constexpr Label asciiLabel(char c) { return {0x20, static_cast<std::uint8_t>(c)}; }

} // namespace glyphsort
