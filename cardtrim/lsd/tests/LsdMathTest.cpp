// Known answers of the detector's inner functions, worked by hand or from exact formulas.
#include "LsdInternals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

using namespace cardtrim::lsd::detail;

namespace {

TEST(DoubleEqual, RelativeToTheLargerMagnitude) {
    EXPECT_TRUE(doubleEqual(1.0, 1.0 + 50 * DBL_EPSILON));
    EXPECT_FALSE(doubleEqual(1.0, 1.0 + 200 * DBL_EPSILON));
    // Near zero the difference is measured against DBL_MIN.
    EXPECT_TRUE(doubleEqual(0.0, std::numeric_limits<double>::denorm_min()));
    EXPECT_FALSE(doubleEqual(0.0, DBL_MIN * 1e-3));
}

struct LogGammaCase {
    double x;
    double lnGamma; // exact value
};

TEST(LogGamma, LanczosBelowFifteenWindschitlAbove) {
    const LogGammaCase cases[] = {
        {0.5, 0.5723649429247004},  // ln sqrt(pi)
        {5.0, 3.178053830347945},   // ln 24
        {15.0, 25.191221182738683}, // ln 14!, the last Lanczos argument
        {16.0, 27.89927138384089},  // ln 15!, the first Windschitl argument
        {20.0, 39.339884187199495}, // ln 19!
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(logGamma(c.x), c.lnGamma, 1e-9 * std::fabs(c.lnGamma) + 1e-10) << "x = " << c.x;
        const double chosen = c.x > 15.0 ? logGammaWindschitl(c.x) : logGammaLanczos(c.x);
        EXPECT_EQ(logGamma(c.x), chosen) << "x = " << c.x;
    }
}

TEST(Nfa, TrivialCasesAreExact) {
    EXPECT_EQ(nfa(0, 0, 0.125, 3.5), -3.5);
    EXPECT_EQ(nfa(40, 0, 0.125, 3.5), -3.5);
    // All n aligned: -log10(p^n) - logNT.
    EXPECT_EQ(nfa(10, 10, 0.125, 1.0), -1.0 - 10.0 * std::log10(0.125));
}

TEST(Nfa, TwoTrialsOfAFairCoin) {
    // P(at least 1 of 2) = 3/4; the series stops after its second term, whose ratio 1/2 bounds
    // the rest by zero.
    EXPECT_NEAR(nfa(2, 1, 0.5, 0.0), -std::log10(0.75), 1e-10);
}

struct TailCase {
    int n, k;
    double minusLog10Tail; // -log10 of the exact binomial tail at p = 1/8
};

TEST(Nfa, BinomialTailWithinTheStoppingTolerance) {
    // The summation may stop once the remaining terms change the result by less than about
    // 10 % / ln 10; the values here are exact.
    const TailCase cases[] = {
        {10, 3, 0.9226242693173194},
        {20, 10, 4.2853771263019675},
        {100, 40, 11.364247159865874},
        {500, 100, 5.841728140811482},
    };
    for (const auto& c : cases) {
        const double logNT = 2.0;
        EXPECT_NEAR(nfa(c.n, c.k, 0.125, logNT), c.minusLog10Tail - logNT, 0.05 * c.minusLog10Tail)
            << "n = " << c.n << ", k = " << c.k;
    }
}

TEST(Nfa, FarTailUsesTheFirstTermAlone) {
    // The first term underflows: past the mean the result is -log10 of it, before the mean ~0.
    const double value = nfa(100000, 99000, 0.125, 0.0);
    EXPECT_GT(value, 80000.0);
    EXPECT_EQ(nfa(100000, 1, 0.125, 4.0), -4.0);
}

TEST(Nfa, RefusesImpossibleCounts) {
    const std::pair<int, int> counts[] = {{-1, 0}, {3, -1}, {3, 4}};
    for (auto [n, k] : counts) {
        try {
            nfa(n, k, 0.125, 0.0);
            ADD_FAILURE() << "no error for n = " << n << ", k = " << k;
        } catch (const LsdError& e) {
            EXPECT_STREQ(e.message, "nfa: wrong n, k or p values.");
        }
    }
    for (double p : {0.0, 1.0, -0.5})
        EXPECT_THROW(nfa(5, 2, p, 0.0), LsdError) << "p = " << p;
}

TEST(GaussianKernel, SevenTapsOfSigmaThreeQuarters) {
    double k[7];
    gaussianKernel(k, 7, 0.75, 3.0); // centred on the middle tap
    const double centred[7] = {0.00017843505211427043, 0.015194201073994846, 0.2186736669897702,
                               0.5319073937682414,     0.2186736669897702,   0.015194201073994846,
                               0.00017843505211427043};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(k[i], centred[i], 1e-15) << i;
    gaussianKernel(k, 7, 0.75, 3.5); // half a tap to the right, as for every other output row at 0.8
    const double shifted[7] = {9.928458986122591e-06, 0.0020564543955111318, 0.07199083996536706,
                               0.42594774140962877,   0.42594774140962877,   0.07199083996536706,
                               0.0020564543955111318};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(k[i], shifted[i], 1e-15) << i;
}

Rect rectangle(double x1, double y1, double x2, double y2, double width) {
    Rect r{};
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.width = width;
    r.theta = std::atan2(y2 - y1, x2 - x1);
    r.dx = std::cos(r.theta);
    r.dy = std::sin(r.theta);
    r.prec = M_PI / 8;
    r.p = 0.125;
    return r;
}

std::vector<std::pair<int, int>> enumerate(const Rect& r) {
    std::vector<std::pair<int, int>> points;
    for (RectIterator it(r); !it.done(); it.next())
        points.emplace_back(it.x(), it.y());
    return points;
}

TEST(RectIterator, AxisAlignedRectangleColumnByColumn) {
    // From (1, 2) to (4, 2), 2 wide: corners (1, 1) to (4, 3), 4 columns of 3 points.
    std::vector<std::pair<int, int>> expected;
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 3; ++y)
            expected.emplace_back(x, y);
    EXPECT_EQ(enumerate(rectangle(1, 2, 4, 2, 2)), expected);
}

TEST(RectIterator, VerticalSidesTakeTheOuterOrdinates) {
    // From (2, 0) to (2, 3), 1 wide: the sides x = 1.5 and 2.5 are vertical, so column 2 runs
    // over the whole height.
    const std::vector<std::pair<int, int>> expected = {{2, 0}, {2, 1}, {2, 2}, {2, 3}};
    EXPECT_EQ(enumerate(rectangle(2, 0, 2, 3, 1)), expected);
    EXPECT_EQ(enumerate(rectangle(2, 3, 2, 0, 1)), expected);
}

TEST(RectIterator, TiltedRectanglesMatchAPointInRectangleTest) {
    // Corners off the lattice, so that no integer point lies on a side.
    const Rect cases[] = {rectangle(2.13, 1.37, 9.71, 6.29, 2.31), rectangle(9.71, 6.29, 2.13, 1.37, 3.17),
                          rectangle(1.21, 8.83, 7.77, 2.41, 1.93), rectangle(7.77, 2.41, 1.21, 8.83, 2.71)};
    for (const Rect& r : cases) {
        std::set<std::pair<int, int>> expected;
        const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
        const double half = std::hypot(r.x2 - r.x1, r.y2 - r.y1) / 2;
        for (int x = -5; x < 20; ++x)
            for (int y = -5; y < 20; ++y) {
                const double along = (x - cx) * r.dx + (y - cy) * r.dy;
                const double across = -(x - cx) * r.dy + (y - cy) * r.dx;
                if (std::fabs(along) <= half && std::fabs(across) <= r.width / 2) expected.insert({x, y});
            }
        const auto points = enumerate(r);
        const std::set<std::pair<int, int>> visited(points.begin(), points.end());
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(points.size(), expected.size()) << "a point was visited twice";
        for (std::size_t i = 1; i < points.size(); ++i)
            EXPECT_LT(points[i - 1], points[i]) << "column order";
    }
}

} // namespace
