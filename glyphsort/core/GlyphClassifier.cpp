#include "GlyphClassifier.h"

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

ProjectedFeatures Classifier::project(const DirectionFeatures& features) const {
    double sums[kProjectedCount] = {};
    for (int j = 0; j < kFeatureCount; ++j) {
        const double value = features[j];
        // Adding 0 x w leaves a sum unchanged (it starts at +0 and never becomes -0), unless w is
        // infinite or NaN; most features are zero, so this skip saves most of the work.
        if (value == 0.0 && projectionFinite_) continue;
        const float* weights = projectionByFeature_.data() + static_cast<std::size_t>(j) * kProjectedCount;
        for (int i = 0; i < kProjectedCount; ++i) sums[i] += value * static_cast<double>(weights[i]);
    }
    ProjectedFeatures projected;
    for (int i = 0; i < kProjectedCount; ++i) projected[i] = static_cast<float>(sums[i]);
    return projected;
}

namespace {

// Four float lanes; the compiler maps the arithmetic onto SIMD registers. Each lane computes in
// IEEE single precision exactly as the scalar code would.
typedef float Lanes __attribute__((vector_size(16)));

Lanes loadLanes(const float* from) {
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

} // namespace

void Classifier::scoreClasses(const ProjectedFeatures& projected, ClassRanking& scores) const {
    static_assert(kPrototypesPerClass == 8, "two lanes of four prototypes");
    // Three classes at a time: six independent sums keep the adders busy, where one class's
    // chain of 60 additions would wait on itself. Each of the 8 prototype sums of a class still
    // adds its components in order k = 0..59.
    constexpr int kClassesAtOnce = 3;
    static_assert(kClassCount % kClassesAtOnce == 0);
    constexpr std::size_t kClassStride = std::size_t{kProjectedCount} * kPrototypesPerClass;
    for (int c = 0; c < kClassCount; c += kClassesAtOnce) {
        const float* prototypes = prototypesByComponent_.data() + static_cast<std::size_t>(c) * kClassStride;
        Lanes sums[kClassesAtOnce][2] = {};
        for (int k = 0; k < kProjectedCount; ++k) {
            const float f = projected[k];
            const Lanes feature = {f, f, f, f};
            for (int g = 0; g < kClassesAtOnce; ++g) {
                const float* at = prototypes + g * kClassStride + k * kPrototypesPerClass;
                const Lanes low = loadLanes(at) - feature;
                const Lanes high = loadLanes(at + 4) - feature;
                sums[g][0] += low * low;
                sums[g][1] += high * high;
            }
        }
        for (int g = 0; g < kClassesAtOnce; ++g) {
            float classSums[kPrototypesPerClass];
            std::memcpy(classSums, &sums[g][0], sizeof(Lanes));
            std::memcpy(classSums + 4, &sums[g][1], sizeof(Lanes));
            int best = 0;
            for (int t = 1; t < kPrototypesPerClass; ++t) {
                if (classSums[t] < classSums[best]) best = t;
            }
            scores[c + g] = ClassScore{{}, scaledDistance(classSums[best]), c + g, best};
        }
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
