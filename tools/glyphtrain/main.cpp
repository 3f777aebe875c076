// glyphtrain: trains the character dictionary "SegRecog.dat" from rendered fonts, and reports
// the accuracy of a dictionary on held-out renders.
//   glyphtrain --output FILE [--quick]
//   glyphtrain --evaluate DIR [--quick]
//   glyphtrain --evaluate-real DIR [--half NAME] [--dictionary DIR] [--save-glyphs DIR]
//   glyphtrain --draw DIR TEXT       one OCR-B glyph image per character of TEXT, as a scan gives them
//   glyphtrain --sheet FILE TEXT     rows of printed-and-captured OCR-B renders of TEXT in one picture

#include "FieldTally.h"
#include "GlyphSort.h"
#include "LabelSet.h"
#include "MrzInterpreter.h"
#include "RealPrint.h"
#include "Training.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/ModulePath.h"

#include <cctype>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <optional>
#include <string>

using namespace glyphtrain;

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: glyphtrain --output FILE [--quick]     train and write a dictionary\n"
        "       glyphtrain --evaluate DIR [--quick]    accuracy of DIR/SegRecog.dat on held-out renders\n"
        "       glyphtrain --evaluate-real DIR [--half NAME] [--dictionary DIR] [--save-glyphs DIR]\n"
        "                                              how the dictionary (default: the one beside this "
        "program)\n"
        "                                              reads the line crops of DIR (truth.json, "
        "lines/*.png)\n"
        "                                              --half: only the lines of that half (tune, report)\n"
        "       glyphtrain --sheet FILE TEXT           write FILE (.png), rows of TEXT as print and capture "
        "give it\n"
        "       glyphtrain --draw DIR TEXT             write DIR/NN-c.pgm, one scanned-looking OCR-B glyph "
        "per character\n"
        "  --quick uses two sizes and one variant (for tests).\n");
    return 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

SamplePlan quick(SamplePlan plan) {
    plan.pixelSizes = {plan.pixelSizes[5], plan.pixelSizes[15]};
    plan.variantsPerSize = std::min(plan.variantsPerSize, 1);
    plan.capturedVariantsPerSize = std::min(plan.capturedVariantsPerSize, 1);
    return plan;
}

int train(const std::string& output, bool quickRun) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Sample> samples;
    std::string error;
    const SamplePlan plan = quickRun ? quick(trainingPlan()) : trainingPlan();
    if (!forEachSample(
            plan, [&](const Sample& s, const BinaryGlyph&) { samples.push_back(s); }, &error)) {
        std::fprintf(stderr, "glyphtrain: %s\n", error.c_str());
        return 1;
    }
    std::printf("rendered %zu training glyphs in %.1f s\n", samples.size(), secondsSince(start));
    const auto content = trainDictionary(samples, plan.seed);
    const auto bytes = glyphsort::encodeDictionary(content);
    if (!platform::writeWholeFile(output, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "glyphtrain: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("wrote %s (%zu bytes; class 110 is '%c') in %.1f s\n", output.c_str(), bytes.size(),
                kExtraCharacter, secondsSince(start));
    return 0;
}

bool evaluatePlan(const SamplePlan& plan, const char* title, bool details) {
    const auto start = std::chrono::steady_clock::now();
    Evaluation evaluation;
    std::string error;
    if (!forEachSample(
            plan, [&](const Sample& s, const BinaryGlyph& g) { evaluation.add(s, g); }, &error)) {
        std::fprintf(stderr, "glyphtrain: %s\n", error.c_str());
        return false;
    }
    const auto& all = evaluation.overall();
    const auto& permit = evaluation.permit();
    std::printf("%s: %d (%.1f s)\n", title, all.total, secondsSince(start));
    std::printf("top-1, all 111 classes, all fonts: %.2f %% (%d of %d)\n", all.percent(), all.correct,
                all.total);
    std::printf("top-1, permit alphabet, OCR-B, glyphs 24-48 px: %.2f %% (%d of %d)\n", permit.percent(),
                permit.correct, permit.total);
    std::printf("O/0, permit alphabet: 'O' read as zero %d of %d, zero read as 'o' %d of %d\n",
                evaluation.letterOReadAsZero(), evaluation.letterO().total, evaluation.zeroReadAsLetterO(),
                evaluation.digitZero().total);
    if (!details) {
        std::printf("worst confusions, permit alphabet:\n");
        for (const auto& [pair, count] : evaluation.worstPermitConfusions(6))
            std::printf("  %-14s %d\n", pair.c_str(), count);
        return true;
    }
    for (const auto& [font, tally] : evaluation.byFont())
        std::printf("  %-22s %.2f %% (%d of %d)\n", font.c_str(), tally.percent(), tally.correct,
                    tally.total);
    std::printf("worst confusions, all (rendered -> recognised):\n");
    for (const auto& [pair, count] : evaluation.worstConfusions(15))
        std::printf("  %-14s %d\n", pair.c_str(), count);
    std::printf("worst confusions, permit alphabet:\n");
    for (const auto& [pair, count] : evaluation.worstPermitConfusions(10))
        std::printf("  %-14s %d\n", pair.c_str(), count);
    return true;
}

int evaluateDictionary(const std::string& folder, bool quickRun) {
    if (InitDictionary(folder.c_str()) != 0) {
        std::fprintf(stderr, "glyphtrain: cannot load %s/SegRecog.dat\n", folder.c_str());
        return 1;
    }
    if (!evaluatePlan(quickRun ? quick(heldOutPlan()) : heldOutPlan(), "held-out renders", true)) return 1;
    if (!evaluatePlan(quickRun ? quick(capturedHeldOutPlan()) : capturedHeldOutPlan(),
                      "held-out renders, printed and captured", false))
        return 1;
    return 0;
}

// One sheet per line: its cut glyphs side by side, for looking at what the dictionary was given.
bool saveGlyphSheet(const std::vector<BinaryGlyph>& glyphs, const std::string& path, std::string* error) {
    int width = 1, height = 1;
    for (const auto& g : glyphs)
        width += g.width + 2, height = std::max(height, g.height + 2);
    platform::Image sheet = platform::Image::blank(width, height, platform::PixelFormat::Grey8, 160);
    int x = 1;
    for (const auto& g : glyphs) {
        for (int y = 0; y < g.height; ++y)
            for (int i = 0; i < g.width; ++i)
                sheet.row(y + 1)[x + i] =
                    g.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) +
                          static_cast<std::size_t>(i)]
                        ? 0
                        : 255;
        x += g.width + 2;
    }
    return platform::writeImageFile(sheet, path, error);
}

int evaluateRealPrint(const std::string& folder, const std::string& half, std::string dictionaryFolder,
                      const std::string& glyphFolder) {
    if (dictionaryFolder.empty()) dictionaryFolder = platform::programFolder();
    if (InitDictionary(dictionaryFolder.c_str()) != 0) {
        std::fprintf(stderr, "glyphtrain: cannot load %s/SegRecog.dat\n", dictionaryFolder.c_str());
        return 1;
    }
    std::string error;
    auto lines = readRealLines(folder, &error);
    if (!lines) {
        std::fprintf(stderr, "glyphtrain: %s\n", error.c_str());
        return 1;
    }
    if (!half.empty()) {
        std::erase_if(*lines, [&](const RealLine& line) { return line.half != half; });
        if (lines->empty()) {
            std::fprintf(stderr, "glyphtrain: no line of %s belongs to the half \"%s\"\n", folder.c_str(),
                         half.c_str());
            return 1;
        }
    }
    RealPrintEvaluation evaluation;
    // Each document's lines in order (the crops are named <document>_L<n>.png), read and printed.
    std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> documents;
    const auto documentOf = [](const std::string& file) {
        const std::size_t cut = file.rfind("_L");
        return std::make_pair(file.substr(0, cut), cut == std::string::npos ? std::string() : file.substr(cut));
    };
    std::printf("lines (truth / read)%s%s:\n", half.empty() ? "" : ", half ", half.c_str());
    for (const auto& line : *lines) {
        auto& [printedLine, readLine] = documents[documentOf(line.file).first][documentOf(line.file).second];
        printedLine = line.truth;
        const auto image = platform::readImageFile(
            platform::joinPath(platform::joinPath(folder, "lines"), line.file), &error);
        const auto glyphs = image ? cutLine(*image, static_cast<int>(line.truth.size())) : std::nullopt;
        if (!glyphs) {
            evaluation.addUnreadable(line);
            std::printf("  %s: %s\n", line.file.c_str(), image ? "no text found" : error.c_str());
            continue;
        }
        const std::string read = evaluation.add(line, *glyphs);
        readLine = read;
        int wrong = 0;
        std::string marks;
        for (std::size_t i = 0; i < read.size(); ++i) {
            const bool right = read[i] == line.truth[i];
            wrong += !right;
            marks += right ? ' ' : '^';
        }
        std::printf("  %s (%s), %d wrong\n    %s\n    %s\n    %s\n", line.file.c_str(), line.kind.c_str(),
                    wrong, line.truth.c_str(), read.c_str(), marks.c_str());
        if (!glyphFolder.empty() &&
            !saveGlyphSheet(*glyphs, platform::joinPath(glyphFolder, line.file), &error))
            std::fprintf(stderr, "glyphtrain: %s\n", error.c_str());
    }
    const auto& letters = evaluation.lettersAndDigits();
    const auto& filler = evaluation.filler();
    std::printf("letters and digits: %.2f %% (%d of %d)\n", letters.percent(), letters.correct,
                letters.total);
    std::printf("fillers '<': %.2f %% (%d of %d)\n", filler.percent(), filler.correct, filler.total);
    std::printf("zeros read as 'o': %d of %d (%.2f %%); 'O' read as zero: %d\n", evaluation.zerosReadAsO(),
                evaluation.zeros(),
                evaluation.zeros() ? 100.0 * evaluation.zerosReadAsO() / evaluation.zeros() : 0.0,
                evaluation.osReadAsZero());
    // Whole lines and documents as read, and once the document's rules interpret them; only the
    // documents whose printed lines have a known layout count.
    mrzread::FieldTally interpreted;
    int linesWhole = 0, linesWholeInterpreted = 0, lineCount = 0, documentsWhole = 0, unknownLayout = 0;
    std::printf("documents (as read / interpreted):\n");
    for (const auto& [name, parts] : documents) {
        std::string printed, read;
        for (const auto& [suffix, texts] : parts) {
            printed += texts.first;
            read += texts.second;
        }
        if (!mrzread::interpret(printed)) {
            ++unknownLayout;
            continue;
        }
        const auto result = mrzread::interpret(read);
        std::size_t offset = 0;
        for (const auto& [suffix, texts] : parts) {
            const std::size_t length = texts.first.size();
            ++lineCount;
            linesWhole += texts.first == texts.second;
            linesWholeInterpreted += result && result->lines.size() == printed.size() && result->lines.compare(offset, length, texts.first) == 0;
            offset += length;
        }
        documentsWhole += printed == read;
        interpreted.add(printed, read);
        std::printf("  %s: %s / %s%s\n", name.c_str(), printed == read ? "whole" : "not whole",
                    !result ? "fits no format" : result->lines == printed ? "whole" : "not whole",
                    !result ? "" : result->valid ? ", valid" : ", not valid");
    }
    std::printf("lines whole: %d of %d as read, %d once interpreted\n", linesWhole, lineCount, linesWholeInterpreted);
    std::printf("documents whole: %d of %d as read, %d once interpreted (%d valid); %d more documents have no known layout\n",
                documentsWhole, interpreted.documents(), interpreted.wholeDocuments(), interpreted.validDocuments(), unknownLayout);
    std::printf("interpreted fields: %d exact, %d right after a correction, %d wrong while valid, %d wrong and flagged\n",
                interpreted.exact(), interpreted.corrected(), interpreted.wrongWhileValid(), interpreted.wrongAndFlagged());
    std::printf("worst characters:\n");
    for (const auto& [c, tally] : evaluation.worstCharacters(10))
        std::printf("  %c  %.1f %% (%d of %d)\n", c, tally.percent(), tally.correct, tally.total);
    std::printf("worst confusions (printed -> read):\n");
    for (const auto& [pair, count] : evaluation.worstConfusions(12))
        std::printf("  %-12s %d\n", pair.c_str(), count);
    return 0;
}

// The first training font (OCR-B), which the drawing commands show; reports why it cannot open.
std::optional<toolsupport::FontFace> openOcrB(std::string& error) {
    const auto& font = trainingFonts().front();
    auto face = toolsupport::FontFace::open(font.file, font.index, &error);
    if (!face) std::fprintf(stderr, "glyphtrain: %s\n", error.c_str());
    return face;
}

// TEXT drawn in rows: the first as an office scan gives it, the others printed and captured,
// each glyph as the classifier receives it (enlarged glyphs are read at about 30 pixels of cap
// height), to look at beside real print.
int sheet(const std::string& file, const std::string& text) {
    std::string error;
    auto face = openOcrB(error);
    if (!face) return 1;
    constexpr int kRows = 12;
    Random random(7);
    std::vector<std::vector<BinaryGlyph>> rows(kRows);
    int width = 0, height = 0;
    for (int r = 0; r < kRows; ++r) {
        int rowWidth = 0, rowHeight = 0;
        for (char32_t c : toolsupport::decodeUtf8(text)) {
            const Distortion d = r == 0 ? drawDistortion(41, random) : drawCaptureDistortion(41, random);
            auto glyph = renderGlyph(*face, c, d, random);
            if (!glyph) glyph = BinaryGlyph{1, 1, {0}};
            rowWidth += glyph->width + 2;
            rowHeight = std::max(rowHeight, glyph->height + 2);
            rows[static_cast<std::size_t>(r)].push_back(std::move(*glyph));
        }
        width = std::max(width, rowWidth);
        height += rowHeight;
    }
    platform::Image image = platform::Image::blank(width, height, platform::PixelFormat::Grey8, 160);
    int top = 0;
    for (const auto& row : rows) {
        int left = 0, rowHeight = 0;
        for (const auto& g : row) {
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    image.row(top + 1 + y)[left + 1 + x] =
                        g.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) +
                              static_cast<std::size_t>(x)]
                            ? 0
                            : 255;
            left += g.width + 2;
            rowHeight = std::max(rowHeight, g.height + 2);
        }
        top += rowHeight;
    }
    if (!platform::writeImageFile(image, file, &error)) {
        std::fprintf(stderr, "glyphtrain: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int draw(const std::string& folder, const std::string& text) {
    std::string error;
    auto face = openOcrB(error);
    if (!face) return 1;
    Random random(42);
    int index = 0;
    for (char32_t c : toolsupport::decodeUtf8(text)) {
        // The permits print their numbers at 41 pixels to the em at 300 dpi.
        auto glyph = renderGlyph(*face, c, drawDistortion(41, random), random);
        if (!glyph) continue;
        platform::Image image =
            platform::Image::blank(glyph->width, glyph->height, platform::PixelFormat::Grey8, 255);
        for (std::size_t i = 0; i < glyph->ink.size(); ++i)
            if (glyph->ink[i]) image.pixels[i] = 0;
        char name[32];
        std::snprintf(name, sizeof name, "%02d-%s.pgm", index++,
                      c < 128 && std::isalnum(static_cast<int>(c))
                          ? std::string(1, static_cast<char>(c)).c_str()
                          : "x");
        if (!platform::writeImageFile(image, platform::joinPath(folder, name), &error)) {
            std::fprintf(stderr, "glyphtrain: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string output, evaluateFolder, realFolder, half, dictionaryFolder, glyphFolder;
    bool quickRun = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--output" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--evaluate" && i + 1 < argc)
            evaluateFolder = argv[++i];
        else if (arg == "--evaluate-real" && i + 1 < argc)
            realFolder = argv[++i];
        else if (arg == "--half" && i + 1 < argc)
            half = argv[++i];
        else if (arg == "--dictionary" && i + 1 < argc)
            dictionaryFolder = argv[++i];
        else if (arg == "--save-glyphs" && i + 1 < argc)
            glyphFolder = argv[++i];
        else if (arg == "--quick")
            quickRun = true;
        else if (arg == "--sheet" && i + 2 < argc)
            return sheet(argv[i + 1], argv[i + 2]);
        else if (arg == "--draw" && i + 2 < argc)
            return draw(argv[i + 1], argv[i + 2]);
        else
            return usage();
    }
    if (!realFolder.empty()) {
        if (!output.empty() || !evaluateFolder.empty()) return usage();
        return evaluateRealPrint(realFolder, half, dictionaryFolder, glyphFolder);
    }
    if (!half.empty() || !dictionaryFolder.empty() || !glyphFolder.empty()) return usage();
    if (output.empty() == evaluateFolder.empty()) return usage();
    return output.empty() ? evaluateDictionary(evaluateFolder, quickRun) : train(output, quickRun);
}
