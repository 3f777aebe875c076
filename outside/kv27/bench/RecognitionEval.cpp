// kv27eval: how well the simulated scanner's GetPassportInfoFromImage reads travel permits, and
// GetID2InfoFromImage resident identity numbers, on cards with random values, positions, noise
// and blur, fed through the whole card cycle. The permits' machine-readable lines are also
// interpreted (MrzRead) and their fields compared with those of the printed lines.
//   kv27eval [--count N] [--dpi 150|200|300] [--seed S] [--merge] [--identity] [--show-misreads]
//            [--skew DEGREES] [--deskew 0|1]
// --skew and --deskew are the scenario's keys: each card turned within +-DEGREES on the bed, and
// the crop's deskew (on by default once there is a skew).

#include "CardValues.h"
#include "FieldTally.h"
#include "Random.h"
#include "SdkFolder.h"
#include "platform/Gbk.h"
#include "platform/ModulePath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the reader gives for a field: upper case, and O read as 0 in number fields.
std::string readerForm(std::string text, bool zeroForO) {
    for (char& c : text) {
        // Upper case comes first, so that in number fields a small o becomes O and then 0: "ao1"
        // turns into "A01". Only a to z are touched, whatever the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (zeroForO && c == 'O') c = '0';
    }
    return text;
}

} // namespace

// Generates cards with known values, writes them into the scenario, runs each card through scan
// and recognition, and compares what was read with what was printed. Returns 2 for a bad command
// line, 1 when the scanner can't be set up or a card can't be scanned, and otherwise 0 however
// many fields were misread: the result is a measurement, not a pass or fail.
int main(int argc, char** argv) {
    int count = 200, dpi = 300;
    std::uint64_t seed = 1;
    bool merge = false, identity = false, showMisreads = false;
    // Left empty unless given, in which case the key is written to the scenario; otherwise the
    // simulator's own default applies.
    std::string skew, deskew;
    // An option that needs a value matches only if another argument follows, so a trailing --count
    // falls through to the usage message.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (arg == "--dpi" && i + 1 < argc)
            dpi = std::atoi(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--merge")
            merge = true;
        else if (arg == "--identity")
            identity = true;
        else if (arg == "--show-misreads")
            showMisreads = true;
        else if (arg == "--skew" && i + 1 < argc)
            skew = argv[++i];
        else if (arg == "--deskew" && i + 1 < argc)
            deskew = argv[++i];
        else {
            std::fprintf(stderr, "usage: kv27eval [--count N] [--dpi 150|200|300] [--seed S] [--merge] "
                                 "[--identity] [--show-misreads] [--skew DEGREES] [--deskew 0|1]\n");
            return 2;
        }
    }
    // 150 gives index 0, 200 gives 1, and everything else 2.
    const int dpiIndex = dpi == 150 ? 0 : dpi == 200 ? 1 : 2;
    // Covers text that atoi turns into 0 as well. At least one card also means at least one field,
    // so the percentage at the end never divides by zero.
    if (count <= 0) count = 1;

    // Every card's values are set in the scenario, so the truth is known here.
    toolsupport::Random random(seed);
    std::vector<cardsynth::CardValues> cards;
    std::string scenario =
        "[scanner]\ndevices = 1\nscanMs = 0\nseed = " + std::to_string(seed) +
        (skew.empty() ? "" : "\nskew = " + skew) + (deskew.empty() ? "" : "\ndeskew = " + deskew) +
        "\n[feeder]\ncards = " + std::to_string(count) + "\ngapMs = 0\ndocuments = resident\n";
    for (int n = 1; n <= count; ++n) {
        // Odd cards are Taiwan permits and even ones Hong Kong permits. The reading loop works out
        // the kind from the same parity, so both places must change together.
        const bool taiwan = n % 2 == 1;
        const char* side = identity ? "id-front" : taiwan ? "tw-front" : "hk-front";
        // One number is drawn for each card, so the same seed and options give the same series of
        // cards.
        cards.push_back(cardsynth::randomValues(random.next(), side));
        // This reference is good only until the next push_back, which may move the elements; it is
        // used within this round alone.
        const auto& v = cards.back();
        scenario += "[card" + std::to_string(n) + "]\n";
        if (identity) {
            scenario += "document = resident\nidNumber = " + v.at("idNumber") + "\n";
        } else if (taiwan) {
            scenario += "document = tw-permit\n";
            for (const char* key : {"docNumber", "twIdNumber", "mrz1", "mrz2", "mrz3"})
                scenario += std::string(key) + " = " + v.at(key) + "\n";
        } else {
            scenario += "document = hk-permit\n";
            for (const char* key : {"docNumber", "mrz", "qr1", "qr2"})
                scenario += std::string(key) + " = " + v.at(key) + "\n";
        }
    }
    const std::string configure =
        "[Device1]\nDPI = " + std::to_string(dpiIndex) + "\nMergeImage = " + (merge ? "1" : "0") + "\n";
    kv27bench::SdkFolder folder(platform::programFolder(), scenario, configure);
    if (!folder.ready()) {
        std::fprintf(stderr, "kv27eval: %s\n", folder.error().c_str());
        return 1;
    }
    auto open = folder.bind<decltype(&OpenConnection)>("OpenConnection");
    auto check = folder.bind<decltype(&CheckHaveIdCard)>("CheckHaveIdCard");
    auto scan = folder.bind<decltype(&StartScanIdCard)>("StartScanIdCard");
    auto toMemory = folder.bind<decltype(&SavePicToMemory)>("SavePicToMemory");
    auto back = folder.bind<decltype(&BackIdCardToRerec)>("BackIdCardToRerec");
    auto permit = folder.bind<decltype(&GetPassportInfoFromImage)>("GetPassportInfoFromImage");
    auto identityCall = folder.bind<decltype(&GetID2InfoFromImage)>("GetID2InfoFromImage");
    if (open(1) != 0) return 1;

    std::vector<std::uint8_t> first(KV27_IMAGE_BUFFER_BYTES), second(KV27_IMAGE_BUFFER_BYTES);
    int fields = 0, exact = 0, wrongButSucceeded = 0, failedCalls = 0;
    mrzread::FieldTally interpreted;
    for (int n = 1; n <= count; ++n) {
        int len1 = 0, len2 = 0;
        // A failure here ends the run rather than skipping the card, since card n is matched with
        // its values purely by its place in the feed.
        if (check(1, 1000) != 0 || scan(1) != 0 ||
            toMemory(1, first.data(), second.data(), &len1, &len2) != 0) {
            std::fprintf(stderr, "kv27eval: card %d could not be scanned\n", n);
            return 1;
        }
        // The card can leave before recognition because the calls below work on the images already
        // in memory.
        back(1);
        const auto& v = cards[static_cast<std::size_t>(n - 1)];
        std::vector<std::string> expected, got;
        int code;
        if (identity) {
            ID2Info info{};
            code = identityCall(1, first.data(), len1, second.data(), len2, &info);
            // Compared as printed, without readerForm, unlike the permit numbers below.
            expected = {v.at("idNumber")};
            got = {info.idNumber};
        } else {
            int docType = 0;
            TWCardInfo tw{};
            HKCardInfo hk{};
            code = permit(1, first.data(), len1, second.data(), len2, &docType, &tw, &hk);
            if (n % 2 == 1) {
                // The three machine-readable lines are joined, as the reader delivers them in
                // serialNumber. They hold names, so O must stay O here, while the two numbers take
                // 0 for it.
                expected = {readerForm(v.at("docNumber"), true), readerForm(v.at("twIdNumber"), true),
                            readerForm(v.at("mrz1") + v.at("mrz2") + v.at("mrz3"), false)};
                got = {tw.docNumber, tw.idNumber, tw.serialNumber};
                // A successful call that reports the wrong kind of document is counted as a failed
                // one, so its fields don't enter the wrong-but-succeeded figure.
                if (code == 0 && docType != 4) code = -1;
            } else {
                // The Hong Kong line does take 0 for O, and the two QR texts are compared
                // unchanged, case included.
                expected = {readerForm(v.at("docNumber"), true), readerForm(v.at("mrz"), true), v.at("qr1"),
                            v.at("qr2")};
                got = {hk.docNumber, hk.serialNumber, hk.barcode1, hk.barcode2};
                if (code == 0 && docType != 5) code = -1;
            }
        }
        if (code != 0) ++failedCalls;
        // The machine-readable lines of a successful permit call, interpreted, against the printed ones.
        if (!identity && code == 0) {
            // Remembers how many cases were known before this card, so that only those it adds are
            // printed.
            const std::size_t before = interpreted.wrongWhileValidCases().size();
            // The machine-readable text is entry 2 of got for a Taiwan permit and entry 1 for a
            // Hong Kong one, so reordering those lists would break this index.
            interpreted.add(n % 2 == 1 ? v.at("mrz1") + v.at("mrz2") + v.at("mrz3") : v.at("mrz"), got[n % 2 == 1 ? 2 : 1]);
            if (showMisreads)
                for (std::size_t i = before; i < interpreted.wrongWhileValidCases().size(); ++i)
                    std::printf("card %d, interpreted wrong while valid: %s\n", n, interpreted.wrongWhileValidCases()[i].c_str());
        }
        // Both lists must have the same length and order, since fields are paired by index alone.
        for (std::size_t f = 0; f < expected.size(); ++f) {
            ++fields;
            // A matching field counts as exact even if the call failed, whereas a mismatch is
            // counted below only when the call succeeded: a wrong value the caller had no sign of.
            if (got[f] == expected[f]) {
                ++exact;
            } else if (code == 0) {
                ++wrongButSucceeded;
                if (showMisreads)
                    std::printf("card %d field %zu: expected %s, read %s\n", n, f, expected[f].c_str(),
                                got[f].c_str());
            }
        }
        if (showMisreads && code != 0) std::printf("card %d: code %d\n", n, code);
    }
    // The temporary string behind c_str() lives until the whole printf call is done, so the
    // pointer stays good while it is printed.
    std::printf(
        "%s at %d dpi%s%s: %d cards, %d fields\n", identity ? "resident identity numbers" : "travel permits",
        dpi, merge ? " (merged images)" : "",
        skew.empty()
            ? ""
            : (", skew up to " + skew + " degrees, deskew " + (deskew.empty() ? "default" : deskew)).c_str(),
        count, fields);
    // With 200 permits there are 100 × 3 + 100 × 4 = 700 fields, so 690 exact ones print as 98.57
    // %.
    std::printf("fields read exactly: %d (%.2f %%)\n", exact, 100.0 * exact / fields);
    std::printf("fields wrong while the call succeeded: %d\n", wrongButSucceeded);
    std::printf("calls that failed: %d\n", failedCalls);
    // Identity runs never feed the tally, so its figures are left out for them.
    if (!identity) {
        std::printf("machine-readable lines of the calls that succeeded, interpreted: %d documents, %d fields\n",
                    interpreted.documents(), interpreted.fields());
        std::printf("  interpreted fields exact: %d, right after a correction: %d, wrong while valid: %d, wrong and flagged: %d\n",
                    interpreted.exact(), interpreted.corrected(), interpreted.wrongWhileValid(), interpreted.wrongAndFlagged());
        std::printf("  documents valid: %d, whole once interpreted: %d, fitting no format: %d\n", interpreted.validDocuments(),
                    interpreted.wholeDocuments(), interpreted.fitNoFormat());
    }
    return 0;
}
