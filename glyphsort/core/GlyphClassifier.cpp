#include "GlyphClassifier.h"

#include <platform/CpuClones.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace glyphsort {

Classifier::Classifier(const DictionaryContent& content)
    : labels_(content.labels), projectionByFeature_(kProjectionValues), prototypesByComponent_(kPrototypeValues) {
    for (int i = 0; i < kProjectedCount; ++i) {
        for (int j = 0; j < kFeatureCount; ++j) {
            float w = content.projection[static_cast<std::size_t>(i) * kFeatureCount + j];
            projectionByFeature_[static_cast<std::size_t>(j) * kProjectedCount + i] = static_cast<double>(w);
            if (!std::isfinite(w)) projectionFinite_ = false;
        }
    }
    for (int c = 0; c < kClassCount; ++c) {
        for (int t = 0; t < kPrototypesPerClass; ++t) {
            for (int k = 0; k < kProjectedCount; ++k) {
                prototypesByComponent_[(static_cast<std::size_t>(c) * kProjectedCount + k) * kPrototypesPerClass + t] =
                    content.prototype(c, t, k);
            }
        }
    }
}

namespace {

// The helpers below are inlined into the cloned functions, so that each clone has them built
// for its own processor.
//
// Eight float lanes: the 8 prototypes of a class side by side. Four double lanes: four projected
// components. The compiler maps the arithmetic onto the processor's vector registers (one AVX
// register, or two SSE or NEON registers); every lane computes in IEEE arithmetic exactly as the
// scalar code would, with no fused multiply-add (the build forbids contraction), so the width of
// the registers never changes a result.
typedef float PrototypeLanes __attribute__((vector_size(32)));
typedef double ComponentLanes __attribute__((vector_size(32)));

constexpr int kComponentVectors = kProjectedCount / 4;
static_assert(kProjectedCount % 4 == 0);
static_assert(kPrototypesPerClass == 8, "one lane per prototype");

template <class Vector, class Scalar>
void load(Vector& lanes, const Scalar* from) {
    std::memcpy(&lanes, from, sizeof lanes);
}

// The sums of value x weight over the features listed in `used`, in their order, for the
// components First*4 .. (First + Count)*4 - 1: with Count at most 8 the sums and what one step
// needs fit in the 16 AVX registers.
template <int First, int Count>
[[gnu::always_inline]] inline void projectComponents(const std::uint16_t* used, int usedCount, const std::uint8_t* features,
                       const double* weightsByFeature, double* out) {
    ComponentLanes sums[Count] = {};
    for (int n = 0; n < usedCount; ++n) {
        const int j = used[n];
        const double v = features[j];
        const ComponentLanes value = {v, v, v, v};
        const double* weights = weightsByFeature + static_cast<std::size_t>(j) * kProjectedCount + 4 * First;
        for (int q = 0; q < Count; ++q) {
            ComponentLanes w;
            load(w, weights + 4 * q);
            sums[q] += value * w;
        }
    }
    for (int q = 0; q < Count; ++q) std::memcpy(out + 4 * (First + q), &sums[q], sizeof sums[q]);
}

// out[i] = the sum of features[j] x weight[j][i] over j in ascending order, in double precision.
CARDSCAN_AVX2_CLONES void
projectFeatures(const std::uint8_t* features, const double* weightsByFeature, bool skipZeros, double* out) {
    // Adding 0 x w leaves a sum unchanged (it starts at +0 and never becomes -0), unless w is
    // infinite or NaN; most features are zero, so skipping them saves most of the work.
    std::uint16_t used[kFeatureCount];
    int usedCount = 0;
    for (int j = 0; j < kFeatureCount; ++j)
        if (features[j] != 0 || !skipZeros) used[usedCount++] = static_cast<std::uint16_t>(j);
    static_assert(kComponentVectors == 15);
    projectComponents<0, 8>(used, usedCount, features, weightsByFeature, out);
    projectComponents<8, 7>(used, usedCount, features, weightsByFeature, out);
}

// The squared distances from the projected vector to the 8 prototypes of N classes, each summed
// in float over the components in order k = 0..59. N classes at a time give N independent chains
// of additions, where one class's chain of 60 would wait on itself.
template <int N>
[[gnu::always_inline]] inline void classDistances(const float* prototypes, const float* projected, float* out) {
    constexpr std::size_t kClassStride = std::size_t{kProjectedCount} * kPrototypesPerClass;
    PrototypeLanes sums[N] = {};
    for (int k = 0; k < kProjectedCount; ++k) {
        const float f = projected[k];
        const PrototypeLanes feature = {f, f, f, f, f, f, f, f};
        for (int g = 0; g < N; ++g) {
            PrototypeLanes d;
            load(d, prototypes + g * kClassStride + k * kPrototypesPerClass);
            d -= feature;
            sums[g] += d * d;
        }
    }
    // One vector at a time, so that the sums stay in registers.
    for (int g = 0; g < N; ++g) std::memcpy(out + g * kPrototypesPerClass, &sums[g], sizeof sums[g]);
}

// The squared distances to the prototypes of every class: 18 groups of six classes, then three.
CARDSCAN_AVX2_CLONES void prototypeDistances(const float* prototypesByComponent, const float* projected, float* out) {
    constexpr int kGroup = 6;
    constexpr int kGrouped = kClassCount / kGroup * kGroup;
    static_assert(kClassCount - kGrouped == 3);
    constexpr std::size_t kClassStride = std::size_t{kProjectedCount} * kPrototypesPerClass;
    for (int c = 0; c < kGrouped; c += kGroup)
        classDistances<kGroup>(prototypesByComponent + c * kClassStride, projected, out + c * kPrototypesPerClass);
    classDistances<3>(prototypesByComponent + kGrouped * kClassStride, projected, out + kGrouped * kPrototypesPerClass);
}

} // namespace

ProjectedFeatures Classifier::project(const DirectionFeatures& features) const {
    double sums[kProjectedCount];
    projectFeatures(features.data(), projectionByFeature_.data(), projectionFinite_, sums);
    ProjectedFeatures projected;
    for (int i = 0; i < kProjectedCount; ++i) projected[i] = static_cast<float>(sums[i]);
    return projected;
}

void Classifier::scoreClasses(const ProjectedFeatures& projected, ClassRanking& scores) const {
    float classSums[kClassCount][kPrototypesPerClass];
    prototypeDistances(prototypesByComponent_.data(), projected.data(), &classSums[0][0]);
    for (int c = 0; c < kClassCount; ++c) {
        int best = 0;
        for (int t = 1; t < kPrototypesPerClass; ++t) {
            if (classSums[c][t] < classSums[c][best]) best = t;
        }
        scores[c] = ClassScore{{}, scaledDistance(classSums[c][best]), c, best};
    }
}

std::int32_t scaledDistance(float squaredMinimum) {
    const double scaled = std::sqrt(static_cast<double>(squaredMinimum)) * 100000.0;
    if (!(scaled < 2147483648.0)) return std::numeric_limits<std::int32_t>::max(); // also NaN
    return static_cast<std::int32_t>(scaled);
}

void rankClasses(ClassRanking& scores, int count) {
    const int last = std::min(count, kClassCount - 1);
    for (int p = 0; p < last; ++p) {
        for (int j = p + 1; j < kClassCount; ++j) {
            if (scores[j].distance < scores[p].distance) std::swap(scores[j], scores[p]);
        }
    }
}

} // namespace glyphsort
