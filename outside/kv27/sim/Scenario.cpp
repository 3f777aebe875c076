/*
 * Reads the INI file that scripts the virtual scanner: readScenario fills the settings for the
 * whole run and readCardOrder the wishes for a single card from its own section. Both fetch their
 * text through valueOf, which strips comments and blanks, and then convert it and mostly force it
 * into range instead of reporting errors. A Scenario starts with its built-in defaults, and absent
 * keys largely leave them in place. Some steps depend on earlier ones: the deskew default needs
 * the skew, and the replay count needs the resolved folder.
 */
#include "Scenario.h"

#include "Replay.h"

#include "platform/FileSystem.h"
#include "platform/Ini.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kv27 {

namespace {

// Used in both directions by documentNamed and documentName. The same names are written to
// recorded card files, so renaming one makes existing recordings unreadable.
constexpr std::pair<std::string_view, Document> kDocuments[] = {
    {"resident", Document::Resident},  {"foreign", Document::Foreign},    {"residence", Document::Residence},
    {"tw-permit", Document::TwPermit}, {"hk-permit", Document::HkPermit},
};

// Returns a view into the caller's text, which must outlive it. Only blanks and tabs are cut.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Empty items vanish: "a,, b ," gives "a" and "b". The items are views into text.
std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> items;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = trimmed(text.substr(0, comma));
        if (!item.empty()) items.push_back(item);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing away
        // and the last item would repeat forever.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

// A value with a comment after it ("cards = 3   ; three cards") is read without the comment; a ';'
// inside a value must then not follow a blank.
std::string valueOf(std::string_view section, std::string_view key, std::string_view defaultValue,
                    const std::string& path) {
    std::string value = platform::readProfileString(section, key, defaultValue, path);
    // Looks on past each ';' that does not follow a blank. In "a;b ; note" the one at index 1
    // stays and the one at index 4 cuts, which leaves "a;b" after trimming.
    for (std::size_t at = value.find(';'); at != std::string::npos; at = value.find(';', at + 1))
        if (at > 0 && (value[at - 1] == ' ' || value[at - 1] == '\t')) {
            value.erase(at);
            break;
        }
    return std::string(trimmed(value));
}

int intOf(std::string_view section, std::string_view key, int defaultValue, const std::string& path) {
    // Reading with an empty default lets an absent or empty key fall back to defaultValue instead
    // of being parsed as a number.
    const std::string value = valueOf(section, key, "", path);
    return value.empty() ? defaultValue : platform::parseProfileInt(value);
}

// "/srv/cards", and on Windows also "C:\cards" and "\\server\cards".
bool absolutePath(std::string_view path) {
    // The test for empty must precede front(), which is undefined on an empty view.
    if (!path.empty() && platform::isPathSeparator(path.front())) return true;
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') return true;
#endif
    return false;
}

// Cards are numbered from 1, so zero and negatives are dropped, and the set merges repeats: "3, 1,
// 3, 0" gives 1 and 3. An absent key gives an empty set.
std::set<int> cardSet(const std::string& path, const char* key) {
    std::set<int> cards;
    for (int n : parseNumberList(valueOf("faults", key, "", path)))
        if (n > 0) cards.insert(n);
    return cards;
}

// A fixed answer may be written in decimal or as 0x.. hexadecimal.
std::optional<int> scriptedCode(std::string_view text) {
    text = trimmed(text);
    // Nothing here means that no answer is scripted, which differs from a scripted 0.
    if (text.empty()) return std::nullopt;
    // More than two characters are required so that at least one follows the "0x"; "0x19" gives
    // 25.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return static_cast<int>(std::strtol(std::string(text.substr(2)).c_str(), nullptr, 16));
    return platform::parseProfileInt(text);
}

} // namespace

// The match is exact, including case. An empty name matches no entry, so absent keys also give
// nothing.
std::optional<Document> documentNamed(std::string_view name) {
    for (const auto& [text, document] : kDocuments)
        if (text == name) return document;
    return std::nullopt;
}

std::string_view documentName(Document document) {
    for (const auto& [text, d] : kDocuments)
        if (d == document) return text;
    return {};
}

std::vector<int> parseNumberList(std::string_view text) {
    std::vector<int> numbers;
    for (auto item : splitCommas(text)) {
        // Only the offending item is skipped, not the list: "1, x2, 3" gives 1 and 3. Order and
        // repeats are kept; callers that need unique numbers filter them.
        if (item.find_first_not_of("+-0123456789") != std::string_view::npos) continue;
        numbers.push_back(platform::parseProfileInt(item));
    }
    return numbers;
}

Scenario readScenario(const std::string& path) {
    Scenario s;
    s.path = path;
    const std::string devices = valueOf("scanner", "devices", "", path);
    // A list that is present replaces the default even when none of its numbers is usable, so "-1"
    // leaves no devices at all.
    if (!devices.empty()) {
        s.devices.clear();
        // Keeps the written order and drops negatives, repeats and whatever exceeds kMaxDevices:
        // "0, 2, 0, -1" gives 0 and 2.
        for (int n : parseNumberList(devices))
            if (n >= 0 && s.devices.size() < kMaxDevices &&
                std::find(s.devices.begin(), s.devices.end(), n) == s.devices.end())
                s.devices.push_back(n);
    }
    s.firmware = valueOf("scanner", "firmware", s.firmware, path).substr(0, 31);
    s.bootMode = intOf("scanner", "bootMode", 0, path) == 1;
    // The step through 32 unsigned bits prevents sign extension: a seed of -1 becomes 4294967295,
    // not a value with all 64 bits set.
    s.seed = static_cast<std::uint64_t>(static_cast<std::uint32_t>(intOf("scanner", "seed", 1, path)));
    // Times are in milliseconds and held between 0 and ten minutes.
    s.scanMs = std::clamp(intOf("scanner", "scanMs", s.scanMs, path), 0, 600000);
    s.updateMs = std::clamp(intOf("scanner", "updateMs", s.updateMs, path), 0, 600000);
    // atof gives 0 for text that is not a number, so a mistyped noise or blur turns that effect
    // off rather than restoring its default.
    s.noise = std::clamp(std::atof(valueOf("scanner", "noise", "3", path).c_str()), 0.0, 40.0);
    s.blur = std::clamp(std::atof(valueOf("scanner", "blur", "0.5", path).c_str()), 0.0, 3.0);
    // The sign is dropped before clamping, so -3 counts as 3.
    s.skew = std::clamp(std::fabs(std::atof(valueOf("scanner", "skew", "0", path).c_str())), 0.0, 10.0);
    // Has to follow the skew line, since deskewing defaults to on exactly when there is a skew. An
    // explicit value other than 1 turns it off.
    s.deskew = intOf("scanner", "deskew", s.skew > 0 ? 1 : 0, path) == 1;

    s.cards = intOf("feeder", "cards", s.cards, path);
    // -1 is the one negative number let through; -5, for example, becomes 0.
    if (s.cards < -1) s.cards = 0;
    const std::string documents = valueOf("feeder", "documents", "", path);
    if (!documents.empty()) {
        std::vector<Document> list;
        for (auto name : splitCommas(documents))
            if (auto document = documentNamed(name)) list.push_back(*document);
        // In contrast to the devices, a list without a single known name leaves the default
        // documents in place. Repeated names are kept as repeated entries.
        if (!list.empty()) s.documents = std::move(list);
    }
    s.gapMs = std::clamp(intOf("feeder", "gapMs", 0, path), 0, 600000);
    // The pairs point at the fields of s, so the loop writes them directly. A relative folder is
    // taken from the folder of the INI file, not the working directory: "cards" in /srv/sim.ini
    // means /srv/cards.
    for (auto [key, folder] : {std::pair{"replay", &s.replay}, std::pair{"record", &s.record}}) {
        *folder = valueOf("feeder", key, "", path);
        if (!folder->empty() && !absolutePath(*folder)) *folder = platform::joinPath(platform::parentFolder(path), *folder);
    }
    // Comes after the loop because the count needs the resolved folder.
    if (!s.replay.empty()) s.replayCards = replayCardCount(s.replay);

    s.faults.jam = cardSet(path, "jam");
    s.faults.coverOpen = cardSet(path, "coverOpen");
    s.faults.portLost = cardSet(path, "portLost");
    s.faults.powerOff = cardSet(path, "powerOff");
    s.faults.takenAway = cardSet(path, "takenAway");
    // Both counts are at least 1, so a 0 or a negative number in the file still acts as 1.
    s.faults.jamBacks = std::max(1, intOf("faults", "jamBacks", 1, path));
    s.faults.coverOpenCalls = std::max(1, intOf("faults", "coverOpenCalls", 1, path));

    // Each exported function name doubles as a key in [results]. Only names with a non-empty value
    // enter the map, so a lookup that finds nothing means no scripted answer.
    for (auto name : exportedFunctionNames())
        if (auto code = scriptedCode(valueOf("results", name, "", path)))
            s.results[std::string(name)] = *code;

    // Passing the current value as the default keeps it when the key is absent.
    s.verificationKey = valueOf("verification", "key", s.verificationKey, path);
    s.controlVersion = valueOf("verification", "controlVersion", s.controlVersion, path);
    s.reserved = valueOf("verification", "reserved", s.reserved, path);
    return s;
}

CardOrder readCardOrder(const std::string& path, int number, const std::vector<std::string>& valueNames) {
    CardOrder order;
    // Card 7 is described by the section [card7].
    const std::string section = "card" + std::to_string(number);
    // Stays empty when the key is absent or names no known document.
    order.document = documentNamed(valueOf(section, "document", "", path));
    const std::string tries = valueOf(section, "readTries", "", path);
    if (!tries.empty()) order.readTries = std::max(0, platform::parseProfileInt(tries));
    // A key that is present with an empty value asks for an empty value (an address without a
    // second line), so presence is told apart from absence by a default no value can have.
    static constexpr std::string_view kAbsent = "\x01";
    // The marker comes back from valueOf unchanged because it holds neither a blank, a tab nor a
    // ';'. Comparing with it lets an empty value enter the map while an absent key does not.
    for (const auto& name : valueNames) {
        std::string value = valueOf(section, name, kAbsent, path);
        if (value != kAbsent) order.values[name] = std::move(value);
    }
    return order;
}

// Built once on the first call, so the reference stays valid afterwards. readScenario looks up
// exactly these names, so a function missing from the list cannot be given a scripted result.
const std::vector<std::string_view>& exportedFunctionNames() {
    static const std::vector<std::string_view> names = {"EnumScannerDevice",
                                                        "OpenConnection",
                                                        "CloseConnection",
                                                        "CheckHaveIdCard",
                                                        "TakeOutIdCard",
                                                        "StartScanIdCard",
                                                        "SavePicToMemory",
                                                        "SavePicToFile",
                                                        "SavePicToFileII",
                                                        "RetainIdCard",
                                                        "BackIdCard",
                                                        "BackAndHoldIdCard",
                                                        "GetID2Info",
                                                        "GetID2InfoEx",
                                                        "GetIDInfoForeign",
                                                        "GetIDCardType",
                                                        "GetIDInfoGAT",
                                                        "GetIDCardInfo",
                                                        "GetLastErrorCode",
                                                        "GetLastErrorStr",
                                                        "GetFWVersion",
                                                        "GetSWVersion",
                                                        "GetDevStatus",
                                                        "GetDevStatusEx",
                                                        "ResetDevice",
                                                        "SoftResetDevice",
                                                        "UpdateOnLine",
                                                        "CISCalibrate",
                                                        "SensorCalibrate",
                                                        "SetButtonEnable",
                                                        "SetAutoFeedEnable",
                                                        "SetInitFeedMode",
                                                        "SetHeadFileFormat",
                                                        "GetID2InfoFromImage",
                                                        "GetPassportInfoFromImage",
                                                        "BackIdCardToRerec",
                                                        "SetIniDPI",
                                                        "DNCode_CtrlVersion",
                                                        "DNCode_Input",
                                                        "DNCode_Validation",
                                                        "GetReadCardTryTime"};
    return names;
}

} // namespace kv27
