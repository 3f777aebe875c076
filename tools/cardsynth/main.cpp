// cardsynth: draws the card sides of the design, and scans of them, with their ground truth.
//   cardsynth --side NAME (--sample | --seed S | --values FILE) [--value KEY=TEXT]... [--scan DPI [--skew DEGREES]]
//             [distortions] -o FILE
//   cardsynth --set DIR --count N --seed S [--format bmp|png]

#include "CardDesign.h"
#include "CardRenderer.h"
#include "CardValues.h"
#include "ScanMaker.h"
#include "platform/FileSystem.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace cardsynth;
using toolsupport::Random;

namespace {

// Returns 2 so that callers can end with "return usage()". Exit code 2 stands for a command line
// that can't be used, 1 for work that failed, such as a design that doesn't load or a file that
// can't be written.
int usage() {
    std::fprintf(stderr,
                 "usage: cardsynth --side NAME (--sample | --seed S | --values FILE.json) [options] -o FILE\n"
                 "       cardsynth --set DIR --count N --seed S [--format bmp|png]\n"
                 "sides: tw-front tw-back hk-front hk-back id-front id-back\n"
                 "options:\n"
                 "  --scan DPI          a raw scan at 100, 150, 200 or 300 dpi on the scanner bed (random offset)\n"
                 "  --skew DEGREES      with --scan: the card turned about its centre, clockwise as viewed\n"
                 "  --merge             both sides of the card, this side above the other\n"
                 "  --noise SIGMA       sensor noise in grey levels      --blur SIGMA   blur in pixels\n"
                 "  --brightness B      added grey levels                --contrast C   gain around mid-grey\n"
                 "  --shift DX DY       move a nominal image by a few pixels\n"
                 "  --offset-seed S     seed of the scan offset (default: the value seed)\n"
                 "  --value KEY=TEXT    one value given here (repeatable; the others from --sample, --seed or --values)\n"
                 "  --design FILE       another design file\n"
                 "Writes FILE (.bmp or .png) and FILE's name with .json: values, side, dpi, card rectangle.\n");
    return 2;
}

// Only a dot after the last slash counts as the start of an extension: "out/a.png" gives
// "out/a.json", while "out.d/a" keeps its folder name whole and gives "out.d/a.json".
std::string jsonPath(const std::string& imagePath) {
    auto dot = imagePath.find_last_of('.');
    auto slash = imagePath.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return imagePath + ".json";
    return imagePath.substr(0, dot) + ".json";
}

// "tw-front" gives "tw-back", and a face other than "front" gives "-front". The name is built from
// text alone, so the caller still has to look it up in the design.
std::string otherSide(const std::string& side) {
    const auto dash = side.find('-');
    const std::string card = side.substr(0, dash), face = side.substr(dash + 1);
    return card + (face == "front" ? "-back" : "-front");
}

// Everything run() needs for one output file, filled from the options by main or from random draws
// by writeSet. The shift is applied only to nominal images (dpi 0) and the skew only to scans.
struct Job {
    std::string side;
    CardValues values;
    int dpi = 0; // 0: nominal
    bool merge = false;
    int shiftX = 0, shiftY = 0;
    double skewDegrees = 0;
    Distortions distortions;
    std::uint64_t offsetSeed = 1;
};

// The image goes first, so a failed image leaves no new truth record behind. On false, *error
// holds the text that the callers print.
bool writeOutput(const platform::Image& image, const nlohmann::json& truth, const std::string& path, std::string* error) {
    if (!platform::writeImageFile(image, path, error)) return false;
    std::ofstream out(jsonPath(path));
    out << truth.dump(1) << "\n";
    // One check covers both steps: a stream that failed to open ignores the output and still tests
    // as failed here.
    if (!out) {
        *error = "cannot write " + jsonPath(path);
        return false;
    }
    return true;
}

// Draws (and scans) one job; the truth record describes the result.
std::optional<platform::Image> run(CardRenderer& renderer, const Job& job, nlohmann::json& truth, std::string* error) {
    const CardDesign& design = renderer.design();
    // The job's own side comes first, which puts it at the top of a merged image and first in
    // truth["images"].
    std::vector<std::string> sides{job.side};
    if (job.merge) sides.push_back(otherSide(job.side));
    // One generator is handed to the bed placement of each side and then to distort(). Changing
    // the order of these calls changes the image that a given offsetSeed produces.
    Random random(job.offsetSeed);
    std::optional<platform::Image> result;
    // Starts from an empty object, so nothing the caller had in truth survives.
    truth = nlohmann::json::object();
    truth["dpi"] = job.dpi == 0 ? design.dpi : job.dpi;
    truth["kind"] = job.dpi == 0 ? "nominal" : "scan";
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const Side* side = design.side(sides[i]);
        if (side == nullptr) {
            *error = "no side named " + sides[i];
            return std::nullopt;
        }
        auto card = renderer.draw(*side, job.values, error);
        if (!card) return std::nullopt;
        nlohmann::json entry;
        entry["side"] = side->name;
        nlohmann::json values = nlohmann::json::object();
        for (const auto& element : side->elements) {
            // Elements without a value key are left out, so the record lists only the values this
            // side uses, even if job.values holds more. The lookup with at() needs each such key
            // to be present.
            const std::string key = valueKey(element.text);
            if (!key.empty()) values[key] = job.values.at(key);
        }
        entry["values"] = values;
        platform::Image image;
        if (job.dpi != 0) {
            Scan scan = layOnBedAtRandom(*card, renderer.cardMask(), design, job.dpi, random, job.skewDegrees);
            // Height of what is already stacked above this side. Rows are recorded in the final
            // image: if the first scan is 1000 pixels high, a card top at row 40 of the second is
            // written as 1040. Columns need no correction.
            const int below = result ? result->height : 0;
            entry["cardRect"] = {scan.card.left, scan.card.top + below, scan.card.right, scan.card.bottom + below};
            if (job.skewDegrees != 0) {
                // The rect is where the card lies before it is turned about its centre.
                entry["skew"] = job.skewDegrees;
                // The corners move down by the same amount as the rect. The first push_back turns
                // the missing "corners" entry into an array.
                for (const Point& corner : scan.corners) entry["corners"].push_back({corner.x, corner.y + below});
            }
            image = std::move(scan.image);
        } else {
            // The card isn't needed after this, so without a shift it is moved rather than copied.
            // The shift is recorded even when it is 0, 0.
            image = (job.shiftX != 0 || job.shiftY != 0) ? shifted(*card, job.shiftX, job.shiftY) : std::move(*card);
            entry["shift"] = {job.shiftX, job.shiftY};
        }
        truth["images"].push_back(entry);
        // The first side becomes the result and the next one is stacked onto it, in the order in
        // which the entries were added to truth["images"].
        result = result ? stacked(*result, image) : std::move(image);
    }
    // Runs once on the finished stack, so both sides of a merged image share one pass of noise and
    // blur. There is at least one side, so result is set by now.
    distort(*result, job.distortions, random);
    truth["distortions"] = {{"noise", job.distortions.noiseSigma}, {"blur", job.distortions.blurSigma},
                            {"brightness", job.distortions.brightness}, {"contrast", job.distortions.contrast}};
    // The common single-image case keeps its fields at the top level too.
    if (!job.merge) {
        // The names in an image entry (side, values, cardRect, skew, corners, shift) don't overlap
        // those already at the top level, so nothing is overwritten.
        for (auto& [key, value] : truth["images"][0].items()) truth[key] = value;
    }
    return result;
}

// Stops at the first image that fails and returns 1; files written before it stay in the folder.
int writeSet(CardRenderer& renderer, const std::string& folder, int count, std::uint64_t seed, const std::string& format) {
    const auto start = std::chrono::steady_clock::now();
    if (!platform::folderExists(folder) && !platform::createFolder(folder)) {
        std::fprintf(stderr, "cardsynth: cannot create %s\n", folder.c_str());
        return 1;
    }
    static const char* kSides[] = {"tw-front", "tw-back", "hk-front", "hk-back", "id-front", "id-back"};
    // All choices for the set come from this generator in a fixed order. An added, removed or
    // moved draw changes the images that follow for the same seed.
    Random random(seed);
    const auto& resolutions = renderer.design().scan.resolutions;
    for (int i = 0; i < count; ++i) {
        Job job;
        // The 6 must match the number of names in kSides.
        job.side = kSides[random.next() % 6];
        // The card's values get a seed of their own, so however many draws randomValues makes, the
        // set's own sequence doesn't shift. The offset seed below does the same for run().
        const std::uint64_t cardSeed = random.next();
        job.values = randomValues(cardSeed, job.side);
        job.offsetSeed = random.next();
        // Three in four are raw scans; the rest are nominal permit images moved by a few pixels,
        // as the permit reader receives them after cropping.
        const bool scan = job.side.rfind("id-", 0) == 0 || random.uniform(0, 1) < 0.75;
        // A braced list is evaluated from left to right, which keeps these four draws in a fixed
        // order.
        job.distortions = {random.uniform(0, 6), random.uniform(0, 0.8), random.uniform(-12, 12), random.uniform(0.9, 1.1)};
        char name[96];
        if (scan) {
            // Needs a design with at least one resolution, as the remainder is taken by the size
            // of the list.
            job.dpi = resolutions[random.next() % resolutions.size()];
            std::snprintf(name, sizeof name, "%04d-%s-%ddpi.%s", i, job.side.c_str(), job.dpi, format.c_str());
        } else {
            job.shiftX = random.integer(-15, 15);
            job.shiftY = random.integer(-15, 15);
            std::snprintf(name, sizeof name, "%04d-%s-nominal.%s", i, job.side.c_str(), format.c_str());
        }
        nlohmann::json truth;
        std::string error;
        auto image = run(renderer, job, truth, &error);
        if (!image || !writeOutput(*image, truth, platform::joinPath(folder, name), &error)) {
            std::fprintf(stderr, "cardsynth: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("wrote %d images to %s in %.1f s\n", count, folder.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// The whole text must be a number: "12" passes, "12x" and an empty text don't. out is written even
// when the result is false.
bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

} // namespace

// Options are parsed first, then the design is loaded. With --set the program branches off before
// the checks on side, output and skew, which concern single images only.
int main(int argc, char** argv) {
    Job job;
    std::string output, setFolder, valuesFile, designFile = defaultDesignPath(), format = "bmp";
    bool sample = false, seeded = false, offsetSeeded = false;
    std::uint64_t seed = 1;
    int count = 0;
    std::vector<std::pair<std::string, std::string>> givenValues;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves on only if another argument exists. A missing or malformed value makes its branch
        // fail, and the chain then falls through to usage().
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        double value = 0;
        const char* v = nullptr;
        if (arg == "--sample") sample = true;
        else if (arg == "--merge") job.merge = true;
        else if (arg == "--value" && i + 1 < argc) {
            const std::string pair = argv[++i];
            // Splits at the first equals sign, so "KEY=A=B" gives the text "A=B". "KEY=" gives an
            // empty text, and "=A" is refused for want of a key.
            const auto equals = pair.find('=');
            if (equals == std::string::npos || equals == 0) return usage();
            givenValues.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        }
        else if ((arg == "--side" || arg == "-o" || arg == "--values" || arg == "--set" || arg == "--format" || arg == "--design") &&
                 (v = next()) != nullptr) {
            (arg == "--side" ? job.side : arg == "-o" ? output : arg == "--values" ? valuesFile : arg == "--set" ? setFolder
             : arg == "--format" ? format : designFile) = v;
        } else if ((arg == "--seed" || arg == "--offset-seed") && (v = next()) != nullptr && number(v, value)) {
            (arg == "--seed" ? seed : job.offsetSeed) = static_cast<std::uint64_t>(value);
            (arg == "--seed" ? seeded : offsetSeeded) = true;
        } else if (arg == "--count" && (v = next()) != nullptr && number(v, value)) count = static_cast<int>(value);
        else if (arg == "--scan" && (v = next()) != nullptr && number(v, value)) job.dpi = static_cast<int>(value);
        else if (arg == "--skew" && (v = next()) != nullptr && number(v, value)) job.skewDegrees = value;
        else if (arg == "--noise" && (v = next()) != nullptr && number(v, value)) job.distortions.noiseSigma = value;
        else if (arg == "--blur" && (v = next()) != nullptr && number(v, value)) job.distortions.blurSigma = value;
        else if (arg == "--brightness" && (v = next()) != nullptr && number(v, value)) job.distortions.brightness = value;
        else if (arg == "--contrast" && (v = next()) != nullptr && number(v, value)) job.distortions.contrast = value;
        else if (arg == "--shift" && i + 2 < argc) {
            double dx = 0, dy = 0;
            if (!number(argv[i + 1], dx) || !number(argv[i + 2], dy)) return usage();
            job.shiftX = static_cast<int>(dx);
            job.shiftY = static_cast<int>(dy);
            // Skips both numbers only after both have parsed.
            i += 2;
        } else return usage();
    }

    std::string error;
    auto design = loadDesign(designFile, &error);
    if (!design) {
        std::fprintf(stderr, "cardsynth: %s\n", error.c_str());
        return 1;
    }
    CardRenderer renderer(*design);
    if (!setFolder.empty()) {
        // The format is checked here because it only names the files of a set; a single image is
        // written to the path given with -o.
        if (count <= 0 || (format != "bmp" && format != "png")) return usage();
        return writeSet(renderer, setFolder, count, seed, format);
    }
    // Values given one by one complete the design's samples unless another source is named.
    if (!givenValues.empty() && !seeded && valuesFile.empty()) sample = true;
    // The three flags add up as 0 or 1 each, so exactly one source of values must be named.
    // --sample with --seed makes 2 and is refused; --offset-seed is the way to vary the placement
    // of a sample card.
    if (job.side.empty() || output.empty() || (sample + seeded + !valuesFile.empty()) != 1) return usage();
    // run() looks at the skew only for scans, so without this check the option would be dropped
    // silently.
    if (job.skewDegrees != 0 && job.dpi == 0) {
        std::fprintf(stderr, "cardsynth: --skew turns the card on the scanner bed: it needs --scan\n");
        return 2;
    }
    // Written as a negated comparison so that "nan", which strtod accepts, is refused too. Exactly
    // 45 passes.
    if (!(std::fabs(job.skewDegrees) <= 45)) {
        std::fprintf(stderr, "cardsynth: a skew of at most 45 degrees either way\n");
        return 2;
    }
    const Side* side = design->side(job.side);
    if (side == nullptr) {
        std::fprintf(stderr, "cardsynth: no side named %s\n", job.side.c_str());
        return 2;
    }
    // The permitted resolutions come from the loaded design; 0 means nominal and skips the check.
    if (job.dpi != 0 && std::find(design->scan.resolutions.begin(), design->scan.resolutions.end(), job.dpi) == design->scan.resolutions.end()) {
        std::fprintf(stderr, "cardsynth: the scanner scans at 100, 150, 200 or 300 dpi, not %d\n", job.dpi);
        return 2;
    }
    if (sample) {
        // For a merged card the other side's samples are added with emplace, which keeps an
        // existing entry: on a shared key this side's value stays.
        job.values = sampleValues(*side);
        if (job.merge)
            if (const Side* other = design->side(otherSide(job.side)))
                for (const auto& [key, value] : sampleValues(*other)) job.values.emplace(key, value);
    } else if (seeded) {
        job.values = randomValues(seed, job.side);
    } else {
        auto loaded = valuesFromJson(valuesFile, &error);
        if (!loaded) {
            std::fprintf(stderr, "cardsynth: %s\n", error.c_str());
            return 1;
        }
        job.values = *loaded;
    }
    // Applied after the source has filled job.values, so a given value replaces the one from
    // there. If a key is given twice, the later text wins.
    for (const auto& [key, value] : givenValues) job.values[key] = value;
    // Without --seed this is the default 1, so repeated runs with --sample or --values start from
    // the same offset seed.
    if (!offsetSeeded) job.offsetSeed = seed;
    nlohmann::json truth;
    auto image = run(renderer, job, truth, &error);
    if (!image || !writeOutput(*image, truth, output, &error)) {
        std::fprintf(stderr, "cardsynth: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
