#pragma once
// k-means clustering with k-means++ seeding, deterministic for a given generator.

#include "Samples.h"

#include <vector>

namespace glyphtrain {

// `points` holds n points of `dimensions` values each, one after the other. Returns k centres
// (k x dimensions values). With fewer distinct points than k, centres repeat.
std::vector<double> kMeans(const std::vector<double>& points, int dimensions, int k, Random& random, int iterations = 30);

} // namespace glyphtrain
