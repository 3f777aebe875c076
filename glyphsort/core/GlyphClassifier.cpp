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
            projectionByFeature_[static_cast<std::size_t>(j) * kProjectedCount + i] = w;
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

// Eight float lanes: the 8 prototypes of a class side by side. Four double lanes: four projected
// components. The compiler maps the arithmetic onto the processor's vector registers (one AVX
// register, or two SSE or NEON registers); every lane computes in IEEE arithmetic exactly as the
// scalar code would, with no fused multiply-add (the build forbids contraction), so the width of
// the registers never changes a result.
typedef float PrototypeLanes __attribute__((vector_size(32)));
typedef double ComponentLanes __attribute__((vector_size(32)));
typedef float PrototypeLanes4 __attribute__((vector_size(16)));

constexpr int kComponentVectors = kProjectedCount / 4;
static_assert(kProjectedCount % 4 == 0);
static_assert(kPrototypesPerClass == 8, "one lane per prototype");

template <class Vector, class Scalar>
void load(Vector& lanes, const Scalar* from) {
    std::memcpy(&lanes, from, sizeof lanes);
}

// sums[i] += value x weights[i] for the 60 components, in double precision, each sum in the
// order its features come.
CARDSCAN_AVX2_CLONES void
projectFeatures(const std::uint8_t* features, const float* weightsByFeature, bool skipZeros, double* out) {
    ComponentLanes sums[kComponentVectors] = {};
    for (int j = 0; j < kFeatureCount; ++j) {
        // Adding 0 x w leaves a sum unchanged (it starts at +0 and never becomes -0), unless w is
        // infinite or NaN; most features are zero, so this skip saves most of the work.
        if (features[j] == 0 && skipZeros) continue;
        const double v = features[j];
        const ComponentLanes value = {v, v, v, v};
        const float* weights = weightsByFeature + static_cast<std::size_t>(j) * kProjectedCount;
        for (int q = 0; q < kComponentVectors; ++q) {
            PrototypeLanes4 w;
            load(w, weights + 4 * q);
            sums[q] += value * __builtin_convertvector(w, ComponentLanes);
        }
    }
    std::memcpy(out, sums, sizeof sums);
}

// The squared distances from the projected vector to the 8 prototypes of `classCount` classes,
// each summed in float over the components in order k = 0..59. Three classes at a time: three
// independent chains keep the adders busy, where one class's chain of 60 additions would wait on
// itself.
CARDSCAN_AVX2_CLONES void
prototypeDistances(const float* prototypesByComponent, const float* projected, int classCount, float* out) {
    constexpr int kClassesAtOnce = 3;
    constexpr std::size_t kClassStride = std::size_t{kProjectedCount} * kPrototypesPerClass;
    for (int c = 0; c < classCount; c += kClassesAtOnce) {
        const float* prototypes = prototypesByComponent + static_cast<std::size_t>(c) * kClassStride;
        PrototypeLanes sums[kClassesAtOnce] = {};
        for (int k = 0; k < kProjectedCount; ++k) {
            const float f = projected[k];
            const PrototypeLanes feature = {f, f, f, f, f, f, f, f};
            for (int g = 0; g < kClassesAtOnce; ++g) {
                PrototypeLanes d;
                load(d, prototypes + g * kClassStride + k * kPrototypesPerClass);
                d -= feature;
                sums[g] += d * d;
            }
        }
        std::memcpy(out + static_cast<std::size_t>(c) * kPrototypesPerClass, sums, sizeof sums);
    }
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
    static_assert(kClassCount % 3 == 0);
    float classSums[kClassCount][kPrototypesPerClass];
    prototypeDistances(prototypesByComponent_.data(), projected.data(), kClassCount, &classSums[0][0]);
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
