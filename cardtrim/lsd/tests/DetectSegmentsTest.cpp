// The detector on images drawn here: what it finds, what it refuses and how it says so.
#include "LineSegmentDetector.h"
#include "LsdVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace cardtrim::lsd;

namespace {

// A row-major image of doubles in the layout detectSegments reads, with pixel (x, y) at y * width
// + x.
struct Drawing {
    int width, height;
    std::vector<double> values;
    Drawing(int w, int h, double background)
        : width(w), height(h), values(static_cast<std::size_t>(w) * h, background) {}
    // Fills columns x0 to x1 - 1 and rows y0 to y1 - 1. Nothing is clipped, so the box must lie
    // inside the image; a later fill overwrites an earlier one.
    void fill(int x0, int y0, int x1, int y1, double v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                values[static_cast<std::size_t>(y) * width + x] = v;
    }
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; a
    // failed detection is recorded and the caller gets an empty list.
    std::vector<LineSegment> detect() const {
        std::vector<LineSegment> segments;
        EXPECT_TRUE(detectSegments(values.data(), width, height, Parameters{}, segments));
        return segments;
    }
};

// What a failing sensor can draw: the bytes f4 b6 2a 09 db repeated over a 24-bit bitmap (rows
// padded to 4 bytes) and read at byte 0 of each pixel, as the crop library reads it. The result
// is diagonal stripes of period 5, the method's own worst case.
Drawing failingSensorStripes(int w, int h) {
    static const unsigned char pattern[5] = {0xf4, 0xb6, 0x2a, 0x09, 0xdb};
    // Rounds the row length up to a multiple of 4: for w = 298, 894 bytes become 896. As 896 % 5 =
    // 1, each row moves the pattern by one byte, while each pixel moves it by three. Going 3 right
    // and 1 down advances 9 + 896 = 905 bytes, a multiple of 5, so equal values line up
    // diagonally.
    const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
    Drawing d(w, h, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d.values[static_cast<std::size_t>(y) * w + x] =
                pattern[(y * stride + 3 * static_cast<std::size_t>(x)) % 5];
    return d;
}

// Does not depend on which end comes first, which matters because the ends follow the gradient
// orientation.
double length(const LineSegment& s) {
    return std::hypot(s.x2 - s.x1, s.y2 - s.y1);
}

TEST(DetectSegments, ConstantImageHasNone) {
    Drawing d(64, 48, 128.0);
    std::vector<LineSegment> segments(3); // replaced, not appended to
    EXPECT_TRUE(detectSegments(d.values.data(), d.width, d.height, Parameters{}, segments));
    EXPECT_TRUE(segments.empty());
}

TEST(DetectSegments, VerticalStepEdgeGivesNearVerticalSegments) {
    Drawing d(100, 80, 40.0);
    d.fill(50, 0, 100, 80, 210.0);
    const auto segments = d.detect();
    ASSERT_FALSE(segments.empty());
    // Lengths are summed because the edge may come back as several segments; together they must
    // cover more than 70 of the 80 rows.
    double total = 0;
    for (const auto& s : segments) {
        EXPECT_NEAR(s.x1, s.x2, 1.0);
        EXPECT_NEAR(s.x1, 50.0, 1.5);
        // The default tolerance of 22.5 degrees out of 180 gives 0.125, so exact equality also
        // shows that p was not halved on the way.
        EXPECT_EQ(s.p, 0.125);
        EXPECT_GT(s.logNfa, 0.0);
        total += length(s);
    }
    EXPECT_GT(total, 70.0); // the edge is found over nearly its whole height
}

TEST(DetectSegments, BrightRectangleGivesItsFourSides) {
    Drawing d(200, 150, 30.0);
    const int left = 40, top = 30, right = 160, bottom = 120; // right and bottom exclusive
    d.fill(left, top, right, bottom, 200.0);
    const auto segments = d.detect();
    // One expected side: the line it lies on and how much of that line the segments have to cover.
    struct Side {
        const char* name;
        bool vertical;
        double at;     // the side's x (vertical) or y (horizontal)
        double extent; // its length
    };
    const Side sides[] = {{"left", true, left, bottom - top},
                          {"right", true, right, bottom - top},
                          {"top", false, top, right - left},
                          {"bottom", false, bottom, right - left}};
    for (const Side& side : sides) {
        // Adds up the segments that have both ends within 1.5 pixels of the side's line, so a side
        // may be found in pieces. The vertical sides need more than 0.8 * 90 = 72 pixels, the
        // horizontal ones more than 0.8 * 120 = 96.
        double covered = 0;
        for (const auto& s : segments) {
            const double a1 = side.vertical ? s.x1 : s.y1, a2 = side.vertical ? s.x2 : s.y2;
            if (std::fabs(a1 - side.at) < 1.5 && std::fabs(a2 - side.at) < 1.5) covered += length(s);
        }
        EXPECT_GT(covered, 0.8 * side.extent) << side.name;
    }
    for (const auto& s : segments) {
        // In input pixels; at the default scale of 0.8 this is a width of 0.5 in the working image
        // (0.5 / 0.8 = 0.625).
        EXPECT_GE(s.width, 0.625);
        EXPECT_GT(s.logNfa, 0.0);
    }
}

TEST(DetectSegments, WorkspaceReuseDoesNotChangeResults) {
    Drawing big(300, 200, 20.0), small(90, 60, 20.0);
    big.fill(60, 40, 250, 170, 230.0);
    small.fill(10, 10, 70, 50, 180.0);
    // One workspace serves big, small and big again, so each later run finds buffers left by an
    // image of another size.
    Workspace workspace;
    std::vector<LineSegment> first, second, fresh;
    ASSERT_TRUE(detectSegments(big.values.data(), big.width, big.height, Parameters{}, first, workspace));
    ASSERT_TRUE(
        detectSegments(small.values.data(), small.width, small.height, Parameters{}, second, workspace));
    ASSERT_TRUE(detectSegments(small.values.data(), small.width, small.height, Parameters{}, fresh));
    ASSERT_EQ(second.size(), fresh.size());
    // The size check above must be fatal, since this loop indexes both lists. memcmp demands
    // identical bits, and the struct is exactly seven doubles, so there are no padding bytes to
    // differ.
    for (std::size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ(std::memcmp(&second[i], &fresh[i], sizeof(LineSegment)), 0);
    ASSERT_TRUE(detectSegments(big.values.data(), big.width, big.height, Parameters{}, second, workspace));
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(std::memcmp(&second[i], &first[i], sizeof(LineSegment)), 0);
}

TEST(DetectSegments, TinyImagesAreServed) {
    // Only the first entry names std::pair; the others take their type from it. The sizes include
    // images one pixel wide or high.
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 40}}) {
        Drawing d(w, h, 0.0);
        // Gives 0, 97, 194, 35 and so on. As 97 is odd, no value repeats within 256 pixels, so
        // even the 3 x 40 image has no flat areas.
        for (std::size_t i = 0; i < d.values.size(); ++i)
            d.values[i] = (i * 97) % 256;
        std::vector<LineSegment> segments;
        EXPECT_TRUE(detectSegments(d.values.data(), w, h, Parameters{}, segments)) << w << "x" << h;
    }
}

// A call that must be refused, with the message expected between the "LSD Error: " prefix and the
// newline.
struct BadCall {
    const char* what;
    bool nullImage;
    int width, height;
    Parameters parameters;
    const char* message;
};

// Changes a single field and leaves the rest at their defaults, so a refusal can only come from
// that field.
Parameters with(double Parameters::*field, double value) {
    Parameters p;
    p.*field = value;
    return p;
}

TEST(DetectSegments, ErrorsAreReportedAndReturned) {
    const BadCall calls[] = {
        {"null image", true, 10, 10, {}, "invalid image input."},
        {"zero width", false, 0, 10, {}, "invalid image input."},
        {"negative height", false, 10, -1, {}, "invalid image input."},
        {"scale 0", false, 10, 10, with(&Parameters::scale, 0.0), "'scale' value must be positive."},
        {"sigma_scale -1", false, 10, 10, with(&Parameters::sigmaScale, -1.0),
         "'sigma_scale' value must be positive."},
        {"quant -0.5", false, 10, 10, with(&Parameters::quant, -0.5), "'quant' value must be positive."},
        {"ang_th 0", false, 10, 10, with(&Parameters::angleThreshold, 0.0),
         "'ang_th' value must be in the range (0,180)."},
        {"ang_th 180", false, 10, 10, with(&Parameters::angleThreshold, 180.0),
         "'ang_th' value must be in the range (0,180)."},
        {"density_th -0.1", false, 10, 10, with(&Parameters::densityThreshold, -0.1),
         "'density_th' value must be in the range [0,1]."},
        {"density_th 1.5", false, 10, 10, with(&Parameters::densityThreshold, 1.5),
         "'density_th' value must be in the range [0,1]."},
    };
    // Enough for 10 x 10, the largest size in the table, so the pixels are valid in every case but
    // the null one.
    const std::vector<double> pixels(100, 7.0);
    for (const BadCall& call : calls) {
        // Starts with two stale entries, so an empty list afterwards shows that the failed call
        // cleared it.
        std::vector<LineSegment> segments(2);
        ::testing::internal::CaptureStderr();
        const bool ok = detectSegments(call.nullImage ? nullptr : pixels.data(), call.width, call.height,
                                       call.parameters, segments);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << call.what;
        EXPECT_TRUE(segments.empty()) << call.what;
        // Compares the whole captured text, so a second message or any extra output fails too.
        EXPECT_EQ(written, std::string("LSD Error: ") + call.message + "\n") << call.what;
    }
}

// Without the budget this image takes seconds (and a scan-sized one minutes): the detection stops
// once its work passes the budget, says why, and leaves no segments.
TEST(DetectSegments, StripesStopAtTheWorkBudget) {
    // At scale 0.8 the working image has about 238 x 183 = 43,554 pixels, and 50 visits for each
    // make about 2.2 million. That is above the floor of 1,048,576, so the per-pixel limit is the
    // one that stops this run.
    const Drawing d = failingSensorStripes(298, 229);
    std::vector<LineSegment> segments(2);
    Workspace workspace;
    ::testing::internal::CaptureStderr();
    const bool ok = detectSegments(d.values.data(), d.width, d.height, Parameters{}, segments, workspace);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(segments.empty());
    EXPECT_EQ(written, std::string("LSD Error: ") + kWorkBudgetMessage + "\n");
    EXPECT_GT(workspace.lastWorkPerPixel(), static_cast<double>(kWorkBudgetPerPixel));
    // The workspace serves the next image as if nothing had happened.
    Drawing edge(60, 40, 10.0);
    edge.fill(30, 0, 60, 40, 200.0);
    EXPECT_TRUE(
        detectSegments(edge.values.data(), edge.width, edge.height, Parameters{}, segments, workspace));
    EXPECT_FALSE(segments.empty());
    // The figure describes the latest run only, so the high value of the stopped run must be gone.
    EXPECT_LT(workspace.lastWorkPerPixel(), static_cast<double>(kWorkBudgetPerPixel));
}

// Small images are held to the floor of the budget, not to 50 visits a pixel: a few short segments
// cost more than that per pixel of a tiny image.
TEST(DetectSegments, SmallImagesAreNotStoppedByTheBudget) {
    // The working image has only about 80 pixels, for which 50 visits each would allow some 4,000;
    // the floor allows over a million.
    Drawing d(12, 10, 10.0);
    d.fill(6, 0, 12, 10, 200.0);
    d.fill(0, 5, 12, 10, 120.0);
    Workspace workspace;
    std::vector<LineSegment> segments;
    EXPECT_TRUE(detectSegments(d.values.data(), d.width, d.height, Parameters{}, segments, workspace));
}

TEST(DetectSegments, BytePlaneWithoutPixelsIsRefused) {
    std::vector<LineSegment> segments(1);
    Workspace workspace;
    ::testing::internal::CaptureStderr();
    // The size and strides agree (40 pixels * 3 bytes = 120 per row), which leaves the null
    // pointer as the only reason to refuse.
    EXPECT_FALSE(detectSegments(BytePlane{nullptr, 40, 30, 120, 3}, Parameters{}, segments, workspace));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "LSD Error: invalid image input.\n");
    EXPECT_TRUE(segments.empty());
}

TEST(DetectSegments, ValuesThatAreNotFiniteDoNotDefineAngles) {
    // The crop library only passes 0..255; absurd values must still leave the detector sound.
    Drawing d(60, 40, 10.0);
    // The fills overlap on purpose: a NaN block is crossed by a band of infinities and a band of
    // 1e308. The last is finite, but adding two such values passes the largest double, about
    // 1.8e308, and overflows to infinity.
    d.fill(20, 0, 40, 40, std::nan(""));
    d.fill(0, 10, 60, 12, HUGE_VAL);
    d.fill(0, 30, 60, 33, 1e308);
    std::vector<LineSegment> segments;
    EXPECT_TRUE(detectSegments(d.values.data(), d.width, d.height, Parameters{}, segments));
    // One check covers six fields, because a sum with an infinite or NaN term is never finite,
    // even when opposite infinities meet.
    for (const auto& s : segments)
        EXPECT_TRUE(std::isfinite(s.x1 + s.y1 + s.x2 + s.y2 + s.width + s.logNfa));
}

} // namespace
