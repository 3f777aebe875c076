// The detector against the published program's output on the reference vectors: the same number
// of segments, in the same order, every number within one part in 10^9.
#include "LineSegmentDetector.h"
#include "LsdVectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace cardtrim::lsd;

namespace {

bool closeEnough(double a, double b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

class ReferenceVectors : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceVectors, SameSegmentsInTheSameOrder) {
    const std::string folder = vectors::vectorsFolder();
    if (folder.empty())
        GTEST_SKIP() << "the detector's vectors are not there (CARDSCAN_SOURCE_DIR/cardtrim/lsd/tests/data)";
    const std::string name = GetParam();
    auto image = vectors::readGzippedPgm(folder + "/" + name + ".pgm.gz");
    auto expected = vectors::readSegments(folder + "/" + name + ".segments.txt");
    ASSERT_TRUE(image) << name << ".pgm.gz";
    ASSERT_TRUE(expected) << name << ".segments.txt";

    std::vector<LineSegment> segments;
    ASSERT_TRUE(detectSegments(image->values.data(), image->width, image->height, Parameters{}, segments));
    ASSERT_EQ(segments.size(), expected->size());

    int exact = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const LineSegment& got = segments[i];
        const LineSegment& want = (*expected)[i];
        const double g[7] = {got.x1, got.y1, got.x2, got.y2, got.width, got.p, got.logNfa};
        const double w[7] = {want.x1, want.y1, want.x2, want.y2, want.width, want.p, want.logNfa};
        for (int f = 0; f < 7; ++f) {
            EXPECT_PRED2(closeEnough, g[f], w[f]) << name << " segment " << i << " field " << f;
            exact += g[f] == w[f];
        }
    }
    RecordProperty("exact_numbers", exact);

    // The same values read in place from one byte of 3-byte pixels in padded rows, as the crop
    // library hands them over, give the same segments bit for bit.
    const std::size_t stride = (3 * static_cast<std::size_t>(image->width) + 3) / 4 * 4;
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(image->height), 0x5A);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            pixels[y * stride + 3 * x] =
                static_cast<std::uint8_t>(image->values[static_cast<std::size_t>(y) * image->width + x]);
    std::vector<LineSegment> fromBytes;
    Workspace workspace;
    ASSERT_TRUE(detectSegments(BytePlane{pixels.data(), image->width, image->height, stride, 3}, Parameters{},
                               fromBytes, workspace));
    ASSERT_EQ(fromBytes.size(), segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        EXPECT_EQ(std::memcmp(&fromBytes[i], &segments[i], sizeof(LineSegment)), 0)
            << name << " segment " << i;
    std::printf("%s: %zu segments, %d of %zu numbers bit-identical\n", name.c_str(), segments.size(), exact,
                segments.size() * 7);
}

// The budget leaves room for ten times the work of every vector (and of every synthesised scan):
// it is never what decides a real scan's segments.
TEST_P(ReferenceVectors, WorkFarBelowTheBudget) {
    const std::string folder = vectors::vectorsFolder();
    if (folder.empty())
        GTEST_SKIP() << "the detector's vectors are not there (CARDSCAN_SOURCE_DIR/cardtrim/lsd/tests/data)";
    auto image = vectors::readGzippedPgm(folder + "/" + GetParam() + ".pgm.gz");
    ASSERT_TRUE(image);
    std::vector<LineSegment> segments;
    Workspace workspace;
    ASSERT_TRUE(
        detectSegments(image->values.data(), image->width, image->height, Parameters{}, segments, workspace));
    EXPECT_LT(workspace.lastWorkPerPixel(), static_cast<double>(kWorkBudgetPerPixel) / 10) << GetParam();
    std::printf("%s: work %.2f per working pixel\n", GetParam().c_str(), workspace.lastWorkPerPixel());
}

INSTANTIATE_TEST_SUITE_P(Lsd, ReferenceVectors, ::testing::ValuesIn(vectors::vectorNames()),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
