/*
 * Groups points into k clusters and returns the cluster centres. Starting centres are drawn from
 * the points themselves, spread apart by weighted chance; then rounds of assigning points to the
 * nearest centre and moving centres to the mean follow, until nothing changes or the rounds run
 * out. The generator is used only for the starting centres, so the same points and generator state
 * give the same result.
 */
#include "KMeans.h"

#include <limits>

namespace glyphtrain {

namespace {

// The root is left out: it would not change which centre is nearest, and the seeding needs the
// square itself.
double squaredDistance(const double* a, const double* b, int dimensions) {
    double sum = 0;
    for (int i = 0; i < dimensions; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

} // namespace

// Needs k and dimensions of at least 1, since the first centre is written without a check. Without
// points it returns k centres of zeros and draws nothing from the generator.
std::vector<double> kMeans(const std::vector<double>& points, int dimensions, int k, Random& random, int iterations) {
    const std::size_t dims = static_cast<std::size_t>(dimensions);
    const std::size_t n = points.size() / dims;
    std::vector<double> centres(static_cast<std::size_t>(k) * dims, 0.0);
    if (n == 0) return centres;
    auto point = [&](std::size_t i) { return points.data() + i * dims; };
    auto centre = [&](int j) { return centres.data() + static_cast<std::size_t>(j) * dims; };

    // k-means++: each new centre drawn with probability proportional to the squared distance to
    // the nearest centre so far.
    std::vector<double> nearest(n, std::numeric_limits<double>::max());
    std::copy_n(point(static_cast<std::size_t>(random.next() % n)), dims, centre(0));
    for (int j = 1; j < k; ++j) {
        double total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Only the newest centre has to be compared, because nearest already holds the minimum
            // over the earlier ones.
            nearest[i] = std::min(nearest[i], squaredDistance(point(i), centre(j - 1), dimensions));
            total += nearest[i];
        }
        std::size_t chosen = 0;
        // A total of 0 means that every point coincides with a centre; point 0 is then repeated
        // without drawing a number.
        if (total > 0) {
            double target = random.uniform(0, total);
            // Walks along the distances until the target is used up. With distances 1, 0, 3 and
            // target 2.5, the rest after two steps is 1.5 and point 2 is chosen. Points at
            // distance 0 are passed over, and the bound on chosen keeps rounding from running past
            // the last point.
            for (chosen = 0; chosen + 1 < n && target >= nearest[chosen]; ++chosen) target -= nearest[chosen];
        }
        std::copy_n(point(chosen), dims, centre(j));
    }

    // No cluster has the number -1, so the first round counts every point as changed.
    std::vector<int> assignment(n, -1);
    std::vector<double> sums(centres.size());
    std::vector<std::size_t> counts(static_cast<std::size_t>(k));
    for (int iteration = 0; iteration < iterations; ++iteration) {
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            int best = 0;
            double bestDistance = squaredDistance(point(i), centre(0), dimensions);
            for (int j = 1; j < k; ++j) {
                double d = squaredDistance(point(i), centre(j), dimensions);
                // On equal distances the centre with the lower index wins, which keeps the result
                // repeatable.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = j;
                }
            }
            changed = changed || assignment[i] != best;
            assignment[i] = best;
        }
        // With the same assignment as before, the means would come out the same too.
        if (!changed && iteration > 0) break;
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto j = static_cast<std::size_t>(assignment[i]);
            for (std::size_t d = 0; d < dims; ++d) sums[j * dims + d] += point(i)[d];
            ++counts[j];
        }
        for (int j = 0; j < k; ++j) {
            const auto jj = static_cast<std::size_t>(j);
            if (counts[jj] == 0) continue; // an empty cluster keeps its centre
            for (std::size_t d = 0; d < dims; ++d) centres[jj * dims + d] = sums[jj * dims + d] / static_cast<double>(counts[jj]);
        }
    }
    return centres;
}

} // namespace glyphtrain
