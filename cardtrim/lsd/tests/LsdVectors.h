#pragma once
// The detector's reference vectors: grey images (gzip-compressed binary PGM) with the segment list
// that the published LSD program gives for each with the crop library's parameters. They live in
// cardtrim/lsd/tests/data; CARDSCAN_SOURCE_DIR names the repository root.

#include "LineSegmentDetector.h"

#include <optional>
#include <string>
#include <vector>

namespace cardtrim::lsd::vectors {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<double> values; // row-major, 0..255
};

// The folder of the vectors, or empty when CARDSCAN_SOURCE_DIR is unset or the folder is missing.
std::string vectorsFolder();

// The names of the vectors (without extension) in a fixed order.
std::vector<std::string> vectorNames();

// Reads NAME.pgm.gz; nothing when it cannot be read or is not an 8-bit binary PGM.
std::optional<GreyImage> readGzippedPgm(const std::string& path);

// Reads NAME.segments.txt: seven numbers a line.
std::optional<std::vector<LineSegment>> readSegments(const std::string& path);

} // namespace cardtrim::lsd::vectors
