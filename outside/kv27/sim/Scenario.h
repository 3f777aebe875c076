#pragma once
// The scenario file that scripts the virtual scanners: which devices exist, the cards the operator
// feeds, the faults that happen on given cards and fixed answers of given calls. Read with the
// system's INI rules; values are UTF-8. Every key is optional (outside/kv27/README.md).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv27 {

enum class Document { Resident, Foreign, Residence, TwPermit, HkPermit };

std::optional<Document> documentNamed(std::string_view name); // "resident", "tw-permit", ...
std::string_view documentName(Document document);

// Faults, each on the cards (1-based numbers of the session) that are listed.
struct Faults {
    std::set<int> jam;       // StartScanIdCard answers 8; jamBacks BackIdCard calls clear it
    std::set<int> coverOpen; // CheckHaveIdCard answers 7 for coverOpenCalls calls
    std::set<int> portLost;  // StartScanIdCard answers 2 and the connection is lost
    std::set<int> powerOff;  // after the card is found, the device is off until reopened
    std::set<int> takenAway; // the operator takes the card as soon as it is ejected
    int jamBacks = 1;
    int coverOpenCalls = 1;
};

struct Scenario {
    std::string path;            // the file read, for the per-card sections
    std::vector<int> devices{1}; // at most kMaxDevices numbers
    std::string firmware = "V1.0.0";
    bool bootMode = false;
    std::uint64_t seed = 1;
    int scanMs = 0;
    int updateMs = 5000;
    double noise = 3.0; // sensor noise, grey levels (sigma)
    double blur = 0.5;  // optical blur, pixels (sigma)
    int cards = 3;      // -1: endless
    std::vector<Document> documents{Document::Resident, Document::TwPermit, Document::HkPermit};
    int gapMs = 0;
    // A folder of recorded cards fed in turn instead of drawn ones (Replay.h): relative to the
    // scenario file's folder unless absolute; empty draws the cards.
    std::string replay;
    int replayCards = 0; // the cards the folder held when the scenario was read
    // A folder that each drawn card is written into as it is fed, in the replay folder's form.
    std::string record;
    Faults faults;
    std::map<std::string, int> results; // exported function name -> fixed answer
    std::string verificationKey = "kv27-sim";
    std::string controlVersion = "DNCtrl V1.0.0"; // UTF-8; returned as GBK, cut to 31 bytes
    std::string reserved;                         // the validation command's reserved output
    // The largest turn of a card on the bed, degrees (each card draws one within it), and whether
    // the crop turns skewed cards upright (default: on when skew is not 0).
    double skew = 0;
    bool deskew = false;
};

inline constexpr std::size_t kMaxDevices = 8;

// The scenario in `path`; a missing file or key gives the defaults above.
Scenario readScenario(const std::string& path);

// What a [cardN] section asks of card N: its document and any of its values.
struct CardOrder {
    std::optional<Document> document;
    std::map<std::string, std::string> values; // value name -> UTF-8 text
    std::optional<int> readTries;
};

// Reads section "card<number>" for the given value names (and "document", "readTries").
CardOrder readCardOrder(const std::string& path, int number, const std::vector<std::string>& valueNames);

// "1, 4,7" -> {1, 4, 7}; items that are not numbers are skipped.
std::vector<int> parseNumberList(std::string_view text);

// The 41 exported functions, the names a [results] section may script.
const std::vector<std::string_view>& exportedFunctionNames();

} // namespace kv27
