#pragma once
// Classification of a feature vector against a loaded dictionary: projection onto 60
// dimensions, the nearest of 8 prototypes for each of the 111 classes, and the ranking.

#include "GlyphDictionary.h"

#include <array>
#include <cstdint>
#include <vector>

namespace glyphsort {

using ProjectedFeatures = std::array<float, kProjectedCount>;

struct ClassScore {
    Label label{};
    std::int32_t distance = 0; // Euclidean distance x 100000, truncated
    std::int32_t classIndex = 0;
    std::int32_t prototypeIndex = 0;
};

using ClassRanking = std::array<ClassScore, kClassCount>;

// A dictionary ready for classification. Besides the content it keeps the tables transposed,
// so that the inner loops run over independent sums (8 prototypes, 60 components) that the
// compiler can vectorise; every sum still adds its terms in the file's order.
class Classifier {
public:
    explicit Classifier(const DictionaryContent& content);

    // Step 9: projectedFeatures[i] = sum over j of features[j] x projection[i][j], accumulated in
    // double precision in ascending j and stored as float32.
    ProjectedFeatures project(const DirectionFeatures& features) const;

    // Step 10: for every class in order, the squared distance to each prototype in order; the
    // first of equal minima wins and the minimum is kept as float32. Only the first `count` places
    // of the ranking that follows are asked for: a class that certainly ranks behind `count` others
    // is not summed to the end and gets the distance INT32_MAX (prototype 0) instead, which leaves
    // those places exactly as with every distance in full (count >= 110 sums every class).
    void scoreClasses(const ProjectedFeatures& projected, ClassRanking& scores, int count = kClassCount) const;

    const Label& label(int classIndex) const { return labels_[classIndex]; }

private:
    std::array<Label, kClassCount> labels_;
    std::vector<double> projectionByFeature_;   // [feature][component], widened once here
    std::vector<float> prototypesByComponent_;  // [stretch of components][class][component][prototype]
    bool projectionFinite_ = true;              // zero features may then be skipped exactly
};

// Step 11: an exchange ranking of the first min(count, 110) positions; a later record moves
// forward only with a strictly smaller distance, so equal distances never change places.
void rankClasses(ClassRanking& scores, int count);

// The distance of a squared-distance minimum: sqrt x 100000 truncated to int32 (saturating for
// values beyond int32, which only a broken dictionary can produce).
std::int32_t scaledDistance(float squaredMinimum);

} // namespace glyphsort
