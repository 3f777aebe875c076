#pragma once
// What every text pass of a permit read: the call's text fields read once more with the reader's
// own core on the same images and anchors, one line per pass with its text and each character's
// confidence as an exact hexadecimal float, and the pass each field chose. Two builds that print
// the same lines read every pass alike.

#include "FieldReader.h"
#include "PermitScan.h"

#include <cstdint>
#include <cstdio>

namespace permiteval {

class PassReport {
public:
    PassReport();

    // Prints the passes of the permit numbered `permit` after its call gave `result` with this
    // anchor; nothing when the call found no layout to read.
    void print(std::FILE* out, int permit, const DibImage& first, const DibImage& second, std::int32_t anchorIndex,
               std::int32_t anchorSide, const PermitResult& result);

private:
    permitscan::FieldReader reader_;
};

} // namespace permiteval
