// Arbitrary photo files: the decoder either gives a full picture or nothing, and never reads
// past the file.
#include "StandInPhoto.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = wltrs::decodePhoto({data, size});
    if (image && (image->width != wltrs::kPhotoWidth || image->height != wltrs::kPhotoHeight ||
                  image->pixels.size() != image->rowBytes() * wltrs::kPhotoHeight)) {
        std::abort();
    }
    return 0;
}
