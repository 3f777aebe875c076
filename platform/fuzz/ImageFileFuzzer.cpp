// Feeds arbitrary bytes to the image file readers.
#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = platform::tempFolder() + "/image-fuzz-" + std::to_string(getpid());
    if (!platform::writeWholeFile(path, data, size)) return 0;
    auto image = platform::readImageFile(path);
    if (image) {
        // Touch every pixel so that a wrong size shows up under the sanitizers.
        unsigned sum = 0;
        for (auto v : image->pixels) sum += v;
        (void)sum;
    }
    return 0;
}
