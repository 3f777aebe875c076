/*
 * Finds the folder of reference data through an environment variable, unpacks a compressed grey
 * image into doubles and parses a text list of segments. A caller joins the folder, a name and the
 * extension into the path that a reader takes. Both readers refuse a damaged file as a whole and
 * never hand back a partial result.
 */
#include "LsdVectors.h"

#include "platform/FileSystem.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cardtrim::lsd::vectors {

std::string vectorsFolder() {
    const char* root = std::getenv("CARDSCAN_SOURCE_DIR");
    if (root == nullptr || *root == '\0') return {};
    std::string folder = std::string(root) + "/cardtrim/lsd/tests/data";
    return platform::folderExists(folder) ? folder : std::string();
}

std::vector<std::string> vectorNames() {
    return {"shapes-320x240", "scan-hk-front-200dpi", "scan-id-back-300dpi"};
}

std::optional<GreyImage> readGzippedPgm(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    int got = 0;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    gzclose(file);
    // A negative count is a read or decompression error, so what was unpacked before it is
    // dropped.
    if (got < 0) return std::nullopt;

    // "P5", width, height, maxval, one white-space byte, then the pixels.
    std::size_t pos = 0;
    // Skips white space and # comments, then reads decimal digits; -1 stands for no digits or too
    // large a number. It stops on the byte after the last digit without consuming it.
    auto token = [&]() -> long {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        long value = 0;
        bool any = false;
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
            value = value * 10 + (bytes[pos++] - '0');
            any = true;
            // Checked after each digit, so value never passes 1000009 and cannot overflow.
            if (value > 100000) return -1;
        }
        return any ? value : -1;
    };
    if (bytes.compare(0, 2, "P5") != 0) return std::nullopt;
    pos = 2;
    const long width = token(), height = token(), maxval = token();
    if (width <= 0 || height <= 0 || maxval != 255 || pos >= bytes.size()) return std::nullopt;
    // Exactly one byte is skipped: a pixel may itself have the value of a blank or of '#', which
    // token() would swallow.
    ++pos;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() - pos < count) return std::nullopt;
    GreyImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.values.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        image.values[i] = static_cast<unsigned char>(bytes[pos + i]);
    return image;
}

std::optional<std::vector<LineSegment>> readSegments(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<LineSegment> segments;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        LineSegment s{};
        double* values[7] = {&s.x1, &s.y1, &s.x2, &s.y2, &s.width, &s.p, &s.logNfa};
        for (double* v : values) {
            std::string text;
            if (!(fields >> text)) return std::nullopt;
            // The whole field must be a number: "1.5x" leaves end at the x and refuses the file.
            char* end = nullptr;
            *v = std::strtod(text.c_str(), &end);
            if (*end != '\0') return std::nullopt;
        }
        segments.push_back(s);
    }
    return segments;
}

} // namespace cardtrim::lsd::vectors
