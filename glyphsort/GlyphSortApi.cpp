// The exported C face of the classifier: argument checks, the one loaded dictionary, and the
// translation of results into the documented codes. Nothing thrown inside gets past here.

#include "GlyphSort.h"

#include "core/GlyphClassifier.h"
#include "core/GlyphDictionary.h"
#include "core/GlyphFeatures.h"
#include "platform/FileSystem.h"

#include <cstring>
#include <limits>
#include <memory>

namespace {

using namespace glyphsort;

constexpr int32_t kInitOk = 0;
constexpr int32_t kInitCannotOpen = 1;
constexpr int32_t kClassifyFailed = 0;
constexpr int32_t kClassifyOk = 1;
constexpr std::size_t kMaxPathLength = 511;

// The library's single state: the dictionary in use, replaced whole by a successful load.
std::unique_ptr<Classifier>& loadedClassifier() {
    static std::unique_ptr<Classifier> classifier;
    return classifier;
}

int32_t initDictionary(const char* folder) {
    if (folder == nullptr) return kInitCannotOpen;
    std::string path = dictionaryPath(folder);
    if (path.size() > kMaxPathLength) return kInitCannotOpen;
    // One byte more than a dictionary is enough to tell a file that is too long.
    auto bytes = platform::readWholeFile(path, kDictionaryFileSize + 1);
    if (!bytes) return kInitCannotOpen;
    auto content = decodeDictionary(*bytes);
    if (!content) return kInitCannotOpen;
    loadedClassifier() = std::make_unique<Classifier>(*content);
    return kInitOk;
}

bool glyphFitsAddressSpace(const GlyphImage& glyph) {
    return glyph.width > 0 && glyph.height > 0 &&
           static_cast<std::uint64_t>(glyph.width) * static_cast<std::uint64_t>(glyph.height) <=
               static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
}

int32_t classify(const GlyphImage* glyph, GlyphCandidate* candidates, int32_t candidateCount, int32_t classifyMode) {
    if (glyph == nullptr || candidates == nullptr || candidateCount <= 0) return kClassifyFailed;
    if (classifyMode < 0 || classifyMode > 1 || glyph->pixels == nullptr) return kClassifyFailed;
    if (classifyMode == 1) return kClassifyFailed; // no classifier is defined for mode 1
    const Classifier* classifier = loadedClassifier().get();
    if (classifier == nullptr) return kClassifyFailed;
    if (!glyphFitsAddressSpace(*glyph)) return kClassifyFailed;
    if (candidateCount > kClassCount) candidateCount = kClassCount; // never write past our ranking

    DirectionFeatures features;
    if (!extractFeatures({glyph->width, glyph->height, glyph->pixels}, features)) return kClassifyFailed;
    ClassRanking scores;
    classifier->scoreClasses(classifier->project(features), scores, candidateCount);
    rankClasses(scores, candidateCount);

    for (int32_t i = 0; i < candidateCount; ++i) {
        GlyphCandidate& out = candidates[i];
        const Label& label = classifier->label(scores[i].classIndex);
        out.label[0] = label[0];
        out.label[1] = label[1];
        out.label[2] = 0;
        out.label[3] = 0;
        out.distance = scores[i].distance;
        out.classIndex = scores[i].classIndex;
        out.prototypeIndex = scores[i].prototypeIndex;
    }
    return kClassifyOk;
}

} // namespace

extern "C" GLYPHSORT_API int32_t CARDSCAN_CALL InitDictionary(const char* dictionaryFolder) {
    try {
        return initDictionary(dictionaryFolder);
    } catch (...) {
        return kInitCannotOpen;
    }
}

extern "C" GLYPHSORT_API int32_t CARDSCAN_CALL SingleClassify_eng(const GlyphImage* glyph, GlyphCandidate* candidates,
                                                    int32_t candidateCount, int32_t classifyMode) {
    try {
        return classify(glyph, candidates, candidateCount, classifyMode);
    } catch (...) {
        return kClassifyFailed;
    }
}
