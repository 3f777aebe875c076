// glyphsort: classifies character images with the GlyphSort library.
//   glyphsort --dictionary DIR [--top N] IMAGE...
// Images are PBM, PGM, PNG (or BMP); dark pixels (below 128) are ink.

#include "GlyphSort.h"

#include "platform/Gbk.h"
#include "platform/Image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns 2, the status for wrong use, for callers to pass on; --help ignores it and returns 0.
int usage() {
    std::fprintf(stderr,
                 "usage: glyphsort --dictionary DIR [--top N] IMAGE...\n"
                 "  Classifies each character image (PBM, PGM or PNG; dark pixels are ink) against\n"
                 "  DIR/SegRecog.dat and prints the N best classes (default 5, at most 111).\n");
    return 2;
}

// A first label byte of 0x20 marks a single-byte character held in the second byte: {0x20, 'a'}
// gives "a". Otherwise the two bytes are one GBK character and are converted to UTF-8 for
// printing. The length 2 is passed because the label has no terminating zero.
std::string labelText(const GlyphCandidate& candidate) {
    if (candidate.label[0] == 0x20) return std::string(1, static_cast<char>(candidate.label[1]));
    return platform::gbkToUtf8(std::string(reinterpret_cast<const char*>(candidate.label), 2));
}

// Turns one image into an ink mask, classifies it and prints the best classes in the order the
// library returns them. It needs the dictionary that main loads beforehand.
bool classifyFile(const std::string& path, int top) {
    std::string error;
    auto image = platform::readImageFile(path, &error);
    if (!image) {
        std::fprintf(stderr, "glyphsort: %s\n", error.c_str());
        return false;
    }
    platform::Image grey = platform::toGrey(*image);
    std::vector<std::uint8_t> ink(grey.pixels.size());
    // One byte per pixel in the order of the grey image: 127 becomes ink (1), 128 becomes
    // background (0).
    for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = grey.pixels[i] < 128 ? 1 : 0;
    // The glyph holds a pointer into ink, so ink must stay alive and unchanged in size until the
    // classification returns.
    GlyphImage glyph{grey.width, grey.height, ink.data()};
    // Sized to top before the call, because the library fills the array through a bare pointer and
    // is told that it has top entries.
    std::vector<GlyphCandidate> candidates(static_cast<std::size_t>(top));
    if (SingleClassify_eng(&glyph, candidates.data(), top, 0) != 1) {
        std::fprintf(stderr, "glyphsort: %s: no character found (no ink, or a line too thin to normalise)\n",
                     path.c_str());
        return false;
    }
    std::printf("%s (%dx%d)\n", path.c_str(), grey.width, grey.height);
    for (int i = 0; i < top; ++i) {
        const auto& c = candidates[static_cast<std::size_t>(i)];
        std::printf("  %3d  '%s'  distance %d  class %d  prototype %d\n", i + 1, labelText(c).c_str(), c.distance,
                    c.classIndex, c.prototypeIndex);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string dictionary;
    int top = 5;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dictionary" && i + 1 < argc) {
            dictionary = argv[++i];
        } else if (arg == "--top" && i + 1 < argc) {
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            // The range is tested on the long, before narrowing to int. "5x" fails on the leftover
            // text, an empty string gives 0 and fails the lower bound, and a number too large for
            // long is clamped by strtol and fails the upper one.
            if (*end != '\0' || n < 1 || n > 111) {
                std::fprintf(stderr, "glyphsort: --top takes a number from 1 to 111\n");
                return 2;
            }
            top = static_cast<int>(n);
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            // "--dictionary" or "--top" without a value also ends here, as does a lone "-".
            return usage();
        } else {
            images.push_back(arg);
        }
    }
    if (dictionary.empty() || images.empty()) return usage();
    // Loaded once, before the loop, and shared by all images.
    if (InitDictionary(dictionary.c_str()) != 0) {
        std::fprintf(stderr, "glyphsort: cannot load the dictionary %s/SegRecog.dat (missing, unreadable, or not 318942 bytes)\n",
                     dictionary.c_str());
        return 1;
    }
    bool allRead = true;
    // The call comes before && so that an image that fails does not keep the later ones from being
    // classified.
    for (const auto& path : images) allRead = classifyFile(path, top) && allRead;
    return allRead ? 0 : 1;
}
