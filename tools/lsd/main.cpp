// lsd: runs the crop library's line segment detector on an image and prints the segments.
//   lsd [--time N] IMAGE                      a PGM, PNG or BMP image
//   lsd [--time N] --raw WIDTH HEIGHT FILE    WIDTH x HEIGHT little-endian float64 values, row-major
// The detector sees the grey value of each pixel, or byte 0 (blue) of each pixel of a colour image,
// as the crop library feeds it. One line per segment: x1 y1 x2 y2 width p logNfa, each "%.17g".
// --time N runs the detection N times and prints the median time in milliseconds on stderr.
// --work prints the detector's work per working pixel on stderr (what its budget bounds).

#include "LineSegmentDetector.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes to stderr, as standard output is for segments only. The 2 is the status for wrong use;
// --help prints the same text but drops it and exits with 0.
int usage() {
    std::fprintf(stderr, "usage: lsd [--time N] [--work] IMAGE\n"
                         "       lsd [--time N] [--work] --raw WIDTH HEIGHT FILE\n"
                         "  Detects line segments with the crop library's parameters and prints\n"
                         "  x1 y1 x2 y2 width p logNfa for each. IMAGE is PGM, PNG or BMP (byte 0 of\n"
                         "  each pixel of a colour image); FILE holds WIDTH x HEIGHT little-endian doubles.\n"
                         "  --time N prints the median milliseconds of N runs on stderr.\n"
                         "  --work prints the work per working pixel on stderr (also when the\n"
                         "         detection stops at its budget).\n");
    return 2;
}

// Accepts a decimal number only if it is the whole text and lies in low..high. errno is cleared
// first because strtol() sets it on overflow but does not reset it; end == text catches an empty
// text, and *end catches "10x". value is overwritten even when the answer is false.
bool parseCount(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// What both readers hand to the detector: width * height values, row by row from the first row.
// They fill it only when they succeed.
struct Input {
    int width = 0;
    int height = 0;
    std::vector<double> values;
};

bool readImage(const std::string& path, Input& input) {
    std::string error;
    auto image = platform::readImageFile(path, &error);
    if (!image) {
        std::fprintf(stderr, "lsd: %s\n", error.c_str());
        return false;
    }
    input.width = image->width;
    input.height = image->height;
    const std::size_t count =
        static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    // Bytes from one pixel to the next. With three channels pixel 2 starts at byte 6, and only
    // that first byte is taken.
    const std::size_t step = static_cast<std::size_t>(image->channels());
    input.values.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        input.values[i] = image->pixels[i * step];
    return true;
}

bool readRaw(const std::string& path, long width, long height, Input& input) {
    // main() has checked both sides and their product against the pixel limit, so neither this
    // product nor the eightfold one below overflows.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The limit is one byte above the wanted size, so a file one byte too long can still be read
    // and gets the message about its length.
    auto bytes = platform::readWholeFile(path, count * 8 + 1);
    if (!bytes) {
        std::fprintf(stderr, "lsd: %s: cannot read the file\n", path.c_str());
        return false;
    }
    if (bytes->size() != count * 8) {
        std::fprintf(stderr, "lsd: %s: holds %zu bytes, %ld x %ld doubles need %zu\n", path.c_str(),
                     bytes->size(), width, height, count * 8);
        return false;
    }
    input.width = static_cast<int>(width);
    input.height = static_cast<int>(height);
    input.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Puts the eight bytes together from the last to the first, so the value is the same on a
        // host of either byte order. For 1.0 the file holds six zero bytes, F0 and 3F; the loop
        // starts with 3F and ends at 0x3FF0000000000000. memcpy() then moves the bits into the
        // double without converting them.
        std::uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = (bits << 8) | (*bytes)[i * 8 + static_cast<std::size_t>(b)];
        std::memcpy(&input.values[i], &bits, sizeof bits);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // 0 means that --time was not given: one detection and no timing line.
    long runs = 0;
    bool raw = false, showWork = false;
    long rawWidth = 0, rawHeight = 0;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--time" && i + 1 < argc) {
            if (!parseCount(argv[++i], 1, 100000, runs)) {
                std::fprintf(stderr, "lsd: --time takes a number of runs from 1 to 100000\n");
                return 2;
            }
        } else if (arg == "--work") {
            showWork = true;
        } else if (arg == "--raw" && i + 3 < argc) {
            raw = true;
            // With at most 2^20 on each side the product is at most 2^40, which fits a 64-bit
            // long, so the pixel limit below compares a true value.
            if (!parseCount(argv[i + 1], 1, 1L << 20, rawWidth) ||
                !parseCount(argv[i + 2], 1, 1L << 20, rawHeight)) {
                std::fprintf(stderr, "lsd: --raw takes a width and a height from 1 to 1048576\n");
                return 2;
            }
            if (rawWidth * rawHeight > platform::kMaxImagePixels) {
                std::fprintf(stderr, "lsd: a raw image may hold at most %lld values\n",
                             static_cast<long long>(platform::kMaxImagePixels));
                return 2;
            }
            path = argv[i + 3];
            // Steps over the three values; the loop's own ++i then moves on to the next argument.
            i += 3;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Reached also by a known option that lacks its values. A lone "-" is no option and is
            // taken as a file name.
            return usage();
        } else if (path.empty() && !raw) {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();

    Input input;
    if (raw ? !readRaw(path, rawWidth, rawHeight, input) : !readImage(path, input)) return 1;

    const cardtrim::lsd::Parameters parameters; // the crop library's
    // One workspace serves all the runs; it also keeps the work figure that --work prints.
    cardtrim::lsd::Workspace workspace;
    std::vector<cardtrim::lsd::LineSegment> segments;
    std::vector<double> milliseconds;
    const long total = runs > 0 ? runs : 1;
    for (long r = 0; r < total; ++r) {
        // Only the detection lies between the two clock readings; loading, the --work line and
        // printing are not timed.
        const auto start = std::chrono::steady_clock::now();
        const bool ok = cardtrim::lsd::detectSegments(input.values.data(), input.width, input.height,
                                                      parameters, segments, workspace);
        const auto stop = std::chrono::steady_clock::now();
        // Comes before the test of ok, so the figure is shown also when the detection stopped at
        // its budget. The first run is enough, as later ones get the same input.
        if (showWork && r == 0)
            std::fprintf(stderr, "lsd: work %.2f per working pixel\n", workspace.lastWorkPerPixel());
        // Leaves before any segment is printed, so a failed detection puts nothing on standard
        // output.
        if (!ok) return 1; // the detector has said why
        milliseconds.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }

    // Prints the segments as the last run left them. Seventeen significant digits are enough to
    // read back exactly the same double.
    for (const auto& s : segments)
        std::printf("%.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", s.x1, s.y1, s.x2, s.y2, s.width, s.p,
                    s.logNfa);
    if (runs > 0) {
        std::sort(milliseconds.begin(), milliseconds.end());
        const std::size_t n = milliseconds.size();
        // The middle time for an odd count, the mean of the two middle ones for an even count:
        // sorted times of 3, 5, 6 and 20 ms give (5 + 6) / 2 = 5.5.
        const double median =
            n % 2 ? milliseconds[n / 2] : (milliseconds[n / 2 - 1] + milliseconds[n / 2]) / 2.0;
        std::fprintf(stderr, "lsd: %dx%d, %zu segments, median %.2f ms of %ld runs\n", input.width,
                     input.height, segments.size(), median, runs);
    }
    // Buffered output may fail only when it is flushed, for instance on a full disk; the exit
    // status then tells that the list is incomplete.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
