#include "GlyphClassifier.h"

#include "ByteMasks.h"

#include <platform/CpuClones.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace glyphsort {

namespace {

// The components are summed in stretches, after each of which the classes still open are tested
// (see prototypeDistances): the prototypes are stored stretch by stretch, in each stretch class by
// class, in each class component by component, the 8 prototypes of a component side by side; so
// that a stretch of consecutive classes is read from consecutive memory. A test costs about as much
// as a few components; on the shipped dictionary most classes fall behind by component 20 (its
// first components separate the classes most).
constexpr int kStretchEnds[] = {0, 20, 40, kProjectedCount};
constexpr int kStretchCount = static_cast<int>(sizeof kStretchEnds / sizeof kStretchEnds[0]) - 1;

constexpr int stretchOf(int k) {
    int s = 0;
    while (kStretchEnds[s + 1] <= k) ++s;
    return s;
}

// The first of the 8 prototypes' values of class c, component k.
constexpr std::size_t prototypeAt(int c, int k) {
    const int s = stretchOf(k), first = kStretchEnds[s], length = kStretchEnds[s + 1] - first;
    return (std::size_t{kClassCount} * first + static_cast<std::size_t>(c) * length + (k - first)) * kPrototypesPerClass;
}

} // namespace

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
            for (int k = 0; k < kProjectedCount; ++k) prototypesByComponent_[prototypeAt(c, k) + t] = content.prototype(c, t, k);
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
    // Which features are zero follows no pattern a branch predictor could learn: the list comes
    // from bit masks of the non-zero ones, a branch per listed feature and per word only.
    std::uint16_t used[kFeatureCount];
    int usedCount = 0;
    static_assert(kFeatureCount % 8 == 0);
    for (int base = 0; base < kFeatureCount; base += 64) {
        std::uint64_t listed = 0;
        for (int group = 0; group < 8 && base + 8 * group < kFeatureCount; ++group)
            listed |= (skipZeros ? nonZeroBytes8(features + base + 8 * group) : 0xffu) << (8 * group);
        for (; listed != 0; listed &= listed - 1) used[usedCount++] = static_cast<std::uint16_t>(base + std::countr_zero(listed));
    }
    static_assert(kComponentVectors == 15);
    projectComponents<0, 8>(used, usedCount, features, weightsByFeature, out);
    projectComponents<8, 7>(used, usedCount, features, weightsByFeature, out);
}

// Squared distances are sums of squares, each term d x d >= +0 (or NaN), added in float over the
// components in order k = 0..59. Adding a term >= +0 never makes a rounded sum smaller, so a
// partial sum is a lower bound of the final one; a class whose 8 partial sums all reach a bound
// beyond the distances already kept can stop there (see prototypeDistances).
using ClassLanes = PrototypeLanes;
typedef std::int32_t LaneMask __attribute__((vector_size(32)));

// Adds the components of stretch `stretch` to the running sums of N classes (their numbers in
// `classes`), each sum continuing exactly where it stopped: the sums are kept as floats between
// calls, as they are held in a register. N classes at a time give N independent chains of
// additions, where one class's chain would wait on itself.
template <int N>
[[gnu::always_inline]] inline void advanceClasses(const float* prototypesByComponent, const float* projected,
                                                  const std::uint8_t* classes, ClassLanes* sums, int stretch) {
    const int from = kStretchEnds[stretch], length = kStretchEnds[stretch + 1] - from;
    const float* stretchStart = prototypesByComponent + std::size_t{kClassCount} * from * kPrototypesPerClass;
    ClassLanes s[N];
    const float* prototypes[N];
    for (int g = 0; g < N; ++g) {
        s[g] = sums[classes[g]];
        prototypes[g] = stretchStart + static_cast<std::size_t>(classes[g]) * length * kPrototypesPerClass;
    }
    for (int k = 0; k < length; ++k) {
        const float f = projected[from + k];
        const ClassLanes feature = {f, f, f, f, f, f, f, f};
        for (int g = 0; g < N; ++g) {
            ClassLanes d;
            load(d, prototypes[g] + k * kPrototypesPerClass);
            d -= feature;
            s[g] += d * d;
        }
    }
    for (int g = 0; g < N; ++g) sums[classes[g]] = s[g];
}

// The same for a list of classes, six at a time, over stretches first..last-1.
[[gnu::always_inline]] inline void advanceList(const float* prototypesByComponent, const float* projected,
                                               const std::uint8_t* classes, int count, ClassLanes* sums, int first, int last) {
    constexpr int kGroup = 6;
    for (int stretch = first; stretch < last; ++stretch) {
        int i = 0;
        for (; i + kGroup <= count; i += kGroup) advanceClasses<kGroup>(prototypesByComponent, projected, classes + i, sums, stretch);
        switch (count - i) {
        case 5: advanceClasses<5>(prototypesByComponent, projected, classes + i, sums, stretch); break;
        case 4: advanceClasses<4>(prototypesByComponent, projected, classes + i, sums, stretch); break;
        case 3: advanceClasses<3>(prototypesByComponent, projected, classes + i, sums, stretch); break;
        case 2: advanceClasses<2>(prototypesByComponent, projected, classes + i, sums, stretch); break;
        case 1: advanceClasses<1>(prototypesByComponent, projected, classes + i, sums, stretch); break;
        default: break;
        }
    }
}

// The nearest prototype of a class from its 8 sums: the first of equal minima, as a scan that
// moves on only to a strictly smaller sum picks it (so a NaN in lane 0 stays chosen, and a NaN
// elsewhere never is).
[[gnu::always_inline]] inline int nearestLane(const ClassLanes& sums) {
    int best = 0;
    for (int t = 1; t < kPrototypesPerClass; ++t) best = sums[t] < sums[best] ? t : best;
    return best;
}

// The least of the 8 sums, without a branch (which of several NaN or equal values is immaterial:
// it only orders the classes to be summed first).
[[gnu::always_inline]] inline float leastLane(const ClassLanes& sums) {
    ClassLanes v = sums;
    v = v < __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3) ? v : __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v = v < __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5) ? v : __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v = v < __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6) ? v : __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    return v[0];
}

// True when no sum is below bound (a NaN is not below).
[[gnu::always_inline]] inline bool noneBelow(const ClassLanes& sums, float bound) {
    const ClassLanes limit = {bound, bound, bound, bound, bound, bound, bound, bound};
    const LaneMask below = sums < limit;
    std::uint64_t words[4];
    std::memcpy(words, &below, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) == 0;
}

// A float bound whose scaled distance is beyond `kept` (kept < INT32_MAX): the square of the
// next distance, then moved up until scaledDistance says it is beyond.
float boundBeyond(std::int32_t kept) {
    const double root = (static_cast<double>(kept) + 1.0) / 100000.0;
    float bound = static_cast<float>(root * root);
    while (scaledDistance(bound) <= kept) bound = std::nextafter(bound, std::numeric_limits<float>::infinity());
    return bound;
}

// The squared distances to the prototypes of every class that can be among the `count` nearest.
// reached[c] is false for a class whose distance is certainly beyond those of `count` others:
// its sums are then partial and must not be used.
//
// Why the first `count` places of the ranking cannot change. The count + 1 classes nearest after
// the first stretch are summed in full first; K is the count-th least of their scaled distances, and
// `bound` a float with scaledDistance(bound) > K. A class is left off when none of its 8 partial
// sums is below `bound`: each final sum is then >= bound or NaN (a NaN stays NaN), the nearest
// prototype's sum is one of them, and scaledDistance never decreases and gives INT32_MAX for NaN,
// so the class's distance is > K; at least `count` classes summed in full have a distance <= K.
// The exchange ranking moves classes only by comparing two of them. Between a class of distance
// <= K (a near one) and one > K the outcome is the same whatever the far one's exact value, and
// exchanging two far ones leaves every near one where it was; so every near class passes through
// the same places as with all distances exact. Each of the first `count` places receives the
// least distance still unplaced, which is a near one: those places hold the same classes with
// the same distances and prototypes as if every sum had been completed, when the caller gives
// the classes left off any distance > K.
CARDSCAN_AVX2_CLONES void prototypeDistances(const float* prototypesByComponent, const float* projected, int count,
                                             ClassLanes* sums, bool* reached) {
    std::uint8_t open[kClassCount];
    for (int c = 0; c < kClassCount; ++c) {
        open[c] = static_cast<std::uint8_t>(c);
        sums[c] = ClassLanes{};
        reached[c] = true;
    }
    if (count >= kClassCount - 1) { // nothing to leave off
        advanceList(prototypesByComponent, projected, open, kClassCount, sums, 0, kStretchCount);
        return;
    }
    advanceList(prototypesByComponent, projected, open, kClassCount, sums, 0, 1);

    // The count + 1 classes nearest so far are summed in full (kept in order of nearness, the
    // earlier class first among equals; a NaN counts as infinity).
    const int chosen = count + 1;
    std::uint8_t byNearness[kClassCount];
    float nearness[kClassCount];
    int held = 0;
    for (int c = 0; c < kClassCount; ++c) {
        float v = leastLane(sums[c]);
        if (v != v) v = std::numeric_limits<float>::infinity();
        if (held == chosen && !(v < nearness[held - 1])) continue;
        int at = held < chosen ? held++ : held - 1;
        for (; at > 0 && v < nearness[at - 1]; --at) {
            nearness[at] = nearness[at - 1];
            byNearness[at] = byNearness[at - 1];
        }
        nearness[at] = v;
        byNearness[at] = static_cast<std::uint8_t>(c);
    }
    advanceList(prototypesByComponent, projected, byNearness, chosen, sums, 1, kStretchCount);
    std::int32_t distances[kClassCount];
    bool summed[kClassCount] = {};
    for (int i = 0; i < chosen; ++i) {
        const ClassLanes& s = sums[byNearness[i]];
        distances[i] = scaledDistance(s[nearestLane(s)]);
        summed[byNearness[i]] = true;
    }
    std::nth_element(distances, distances + count - 1, distances + chosen);
    const std::int32_t kept = distances[count - 1];

    int openCount = 0;
    for (int c = 0; c < kClassCount; ++c)
        if (!summed[c]) open[openCount++] = static_cast<std::uint8_t>(c);
    if (kept == std::numeric_limits<std::int32_t>::max()) { // no distance is beyond
        advanceList(prototypesByComponent, projected, open, openCount, sums, 1, kStretchCount);
        return;
    }
    const float bound = boundBeyond(kept);
    for (int stretch = 1; stretch < kStretchCount && openCount > 0; ++stretch) {
        int still = 0;
        for (int i = 0; i < openCount; ++i) {
            const int c = open[i];
            if (noneBelow(sums[c], bound)) reached[c] = false;
            else open[still++] = static_cast<std::uint8_t>(c);
        }
        // Where the first test leaves every class open, the classes lie too close together for
        // later tests to be likely to pay: the rest is summed without them.
        const bool noneLeft = stretch == 1 && still == openCount;
        openCount = still;
        advanceList(prototypesByComponent, projected, open, openCount, sums, stretch, noneLeft ? kStretchCount : stretch + 1);
        if (noneLeft) break;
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

void Classifier::scoreClasses(const ProjectedFeatures& projected, ClassRanking& scores, int count) const {
    ClassLanes sums[kClassCount];
    bool reached[kClassCount];
    prototypeDistances(prototypesByComponent_.data(), projected.data(), std::clamp(count, 1, kClassCount), sums, reached);
    for (int c = 0; c < kClassCount; ++c) {
        if (!reached[c]) {
            scores[c] = ClassScore{{}, std::numeric_limits<std::int32_t>::max(), c, 0};
            continue;
        }
        const int best = nearestLane(sums[c]);
        scores[c] = ClassScore{{}, scaledDistance(sums[c][best]), c, best};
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
