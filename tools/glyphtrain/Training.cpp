#include "Training.h"

#include "GlyphClassifier.h"
#include "GlyphSort.h"
#include "KMeans.h"
#include "LabelSet.h"
#include "Lda.h"
#include "platform/Gbk.h"

#include <algorithm>
#include <cmath>

namespace glyphtrain {

using namespace glyphsort;

namespace {

// Learning vector quantisation (LVQ 2.1 with a window): wherever a sample lies nearer to, or not
// clearly farther from, another class's prototype than to its own class's nearest one, the own
// prototype moves towards the sample and the other away. k-means places prototypes where the
// samples are; this places them where the decisions are, which widens the margins between
// look-alike classes (O and 0, l and I) and so the classifier's confidence.
void refinePrototypes(const std::vector<std::vector<double>>& projected, std::vector<double>& prototypes, Random& random) {
    constexpr int kEpochs = 6;
    constexpr double kWindow = 0.25; // update while the other class is within 25 % of the own distance
    constexpr std::size_t dims = kProjectedCount;
    struct Entry {
        int classIndex;
        const double* x;
    };
    std::vector<Entry> order;
    for (int c = 0; c < kClassCount; ++c)
        for (std::size_t i = 0; i + dims <= projected[static_cast<std::size_t>(c)].size(); i += dims)
            order.push_back({c, projected[static_cast<std::size_t>(c)].data() + i});
    auto squaredDistance = [&](const double* x, std::size_t prototype) {
        const double* p = prototypes.data() + prototype * dims;
        double sum = 0;
        for (std::size_t k = 0; k < dims; ++k) sum += (p[k] - x[k]) * (p[k] - x[k]);
        return sum;
    };
    for (int epoch = 0; epoch < kEpochs; ++epoch) {
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.next() % i]);
        const double rate = 0.03 * (1.0 - static_cast<double>(epoch) / kEpochs);
        for (const auto& [c, x] : order) {
            std::size_t own = 0, other = 0;
            double ownDistance = 1e300, otherDistance = 1e300;
            for (std::size_t p = 0; p < static_cast<std::size_t>(kClassCount * kPrototypesPerClass); ++p) {
                const double d = squaredDistance(x, p);
                if (static_cast<int>(p / kPrototypesPerClass) == c) {
                    if (d < ownDistance) ownDistance = d, own = p;
                } else if (d < otherDistance) {
                    otherDistance = d, other = p;
                }
            }
            if (std::sqrt(otherDistance) > (1.0 + kWindow) * std::sqrt(ownDistance)) continue;
            double* near = prototypes.data() + own * dims;
            double* far = prototypes.data() + other * dims;
            for (std::size_t k = 0; k < dims; ++k) {
                near[k] += rate * (x[k] - near[k]);
                far[k] -= rate * (x[k] - far[k]);
            }
        }
    }
}

} // namespace

DictionaryContent trainDictionary(const std::vector<Sample>& samples, std::uint64_t seed) {
    ScatterAccumulator scatter(kFeatureCount, kClassCount);
    std::vector<double> features(kFeatureCount);
    for (const auto& sample : samples) {
        std::copy(sample.features.begin(), sample.features.end(), features.begin());
        scatter.add(sample.classIndex, features.data());
    }
    scatter.flush();
    const Eigen::MatrixXd directions = discriminantDirections(scatter, kProjectedCount);

    DictionaryContent content;
    const auto& classes = labelSet();
    for (int c = 0; c < kClassCount; ++c) content.labels[static_cast<std::size_t>(c)] = classes[static_cast<std::size_t>(c)].label;
    for (int i = 0; i < kProjectedCount; ++i)
        for (int j = 0; j < kFeatureCount; ++j)
            content.projection[static_cast<std::size_t>(i) * kFeatureCount + static_cast<std::size_t>(j)] = static_cast<float>(directions(i, j));

    // Prototypes live where the classifier will put the glyphs: project with its own code.
    const Classifier projector(content);
    std::vector<std::vector<double>> projected(kClassCount);
    for (const auto& sample : samples) {
        const auto p = projector.project(sample.features);
        projected[static_cast<std::size_t>(sample.classIndex)].insert(projected[static_cast<std::size_t>(sample.classIndex)].end(), p.begin(), p.end());
    }
    Random random(seed);
    std::vector<double> prototypes(kPrototypeValues);
    for (int c = 0; c < kClassCount; ++c) {
        const auto centres = kMeans(projected[static_cast<std::size_t>(c)], kProjectedCount, kPrototypesPerClass, random);
        std::copy(centres.begin(), centres.end(), prototypes.begin() + static_cast<std::ptrdiff_t>(c) * kPrototypesPerClass * kProjectedCount);
    }
    refinePrototypes(projected, prototypes, random);
    for (std::size_t i = 0; i < prototypes.size(); ++i) content.prototypes[i] = static_cast<float>(prototypes[i]);
    return content;
}

bool inPermitAlphabet(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '<'; }

namespace {

std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

void Evaluation::add(const Sample& sample, const BinaryGlyph& glyph) {
    GlyphImage image{glyph.width, glyph.height, glyph.ink.data()};
    GlyphCandidate best{};
    std::string got = "(fails)";
    bool right = false;
    if (SingleClassify_eng(&image, &best, 1, 0) == 1) {
        const auto& expected = labelSet()[static_cast<std::size_t>(sample.classIndex)];
        if (best.label[0] == 0x20) {
            got = std::string(1, static_cast<char>(best.label[1]));
            right = !expected.cjk && foldCase(best.label[1]) == foldCase(sample.character);
        } else {
            got = platform::gbkToUtf8(std::string(reinterpret_cast<const char*>(best.label), 2));
            right = best.label[0] == expected.label[0] && best.label[1] == expected.label[1];
        }
    }
    const auto& font = trainingFonts()[static_cast<std::size_t>(sample.fontIndex)];
    for (Tally* tally : {&overall_, &byFont_[font.name]}) {
        ++tally->total;
        tally->correct += right;
    }
    if (font.name == "OCR-B" && inPermitAlphabet(sample.character) && sample.glyphHeight >= 24 && sample.glyphHeight <= 48) {
        ++permit_.total;
        permit_.correct += right;
        if (!right) ++permitConfusions_[utf8Of(sample.character) + " -> " + got];
        if (sample.character == U'O') {
            ++letterO_.total, letterO_.correct += right;
            letterOAsZero_ += got == "0";
        } else if (sample.character == U'0') {
            ++digitZero_.total, digitZero_.correct += right;
            zeroAsLetterO_ += got == "o" || got == "O";
        }
    }
    if (!right) ++confusions_[utf8Of(sample.character) + " -> " + got];
}

namespace {

std::vector<std::pair<std::string, int>> mostFrequent(const std::map<std::string, int>& confusions, std::size_t count) {
    std::vector<std::pair<std::string, int>> list(confusions.begin(), confusions.end());
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (list.size() > count) list.resize(count);
    return list;
}

} // namespace

std::vector<std::pair<std::string, int>> Evaluation::worstConfusions(std::size_t count) const {
    return mostFrequent(confusions_, count);
}

std::vector<std::pair<std::string, int>> Evaluation::worstPermitConfusions(std::size_t count) const {
    return mostFrequent(permitConfusions_, count);
}

} // namespace glyphtrain
