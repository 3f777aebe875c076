/*
 * Stores recorded cards as a JSON file plus two side images, and loads them back. readReplayCard
 * checks the JSON and the chip data first and reads the images last, returning at the first
 * problem with a message in *error, so a caller never gets a half-filled card. writeReplayCard
 * produces the same layout from a Card and its drawn sides, with hex and unhex as the two
 * directions for the fingerprint. Nothing is kept between calls; the folder is the only state, and
 * replayCardFile ties the counting, reading and writing to the same file names.
 */
#include "Replay.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace kv27 {

namespace {

using nlohmann::json;

// 1 MiB, the limit handed to readWholeFile; the error text in readReplayCard states the same
// figure, so the two change together.
constexpr std::size_t kMaxCardFileBytes = 1u << 20;
// Written as 2048 hexadecimal digits in the card file.
constexpr std::size_t kFingerprintBytes = 1024;

// Returns false so that a bool function can end with "return fail(...)"; the functions that return
// an optional ignore the result and return nullopt themselves. A null error pointer just drops the
// message.
bool fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

// An image named by a card file lies in the folder itself: a name with a folder in it, or one
// that starts with a dot, is refused, so a card file cannot make the scanner read elsewhere.
bool plainFileName(const std::string& name) {
    // The empty test comes first because front() on an empty string is undefined. The dot test
    // also covers "." and "..".
    if (name.empty() || name.front() == '.') return false;
    // The colon stops drive prefixes such as "C:a.png", and an embedded NUL is refused because C
    // file functions would end the name there.
    for (char c : name)
        if (platform::isPathSeparator(c) || c == ':' || c == '\0') return false;
    return true;
}

// A missing key and a value that is not a string both give an empty string, so callers test for
// empty instead of handling JSON type errors.
std::string text(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Two lowercase digits per byte, high half first: 0x3F becomes "3f".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The reverse of hex, taking either case: "3F" is 3 * 16 + 15 = 63. One bad digit rejects the
// whole text, while an empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> unhex(const std::string& digits) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An even length is also what keeps digits[i + 1] inside the string in the loop below.
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = value(digits[i]), low = value(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::optional<platform::Image> readSide(const std::string& folder, const json& side, int width, int height,
                                        std::string* error) {
    // A side without an "image" string yields an empty name, which plainFileName refuses before a
    // path is built from it.
    const std::string name = text(side, "image");
    if (!plainFileName(name)) {
        fail(error, "the image \"" + name + "\" is not a file name in the replay folder");
        return std::nullopt;
    }
    std::string why;
    auto image = platform::readImageFile(platform::joinPath(folder, name), &why);
    if (!image || image->width <= 0 || image->height <= 0) {
        fail(error, "the image \"" + name + "\" cannot be read: " + why);
        return std::nullopt;
    }
    platform::Image bgr = platform::toBgr(*image);
    // Both sides leave here as BGR at exactly the requested size, whatever the size of the file.
    if (bgr.width != width || bgr.height != height) bgr = resized(bgr, width, height);
    return bgr;
}

} // namespace

std::string replayCardFile(int number) {
    return "card-" + std::to_string(number) + ".json";
}

int replayCardCount(const std::string& folder) {
    // Card count + 1 is probed before it is counted, so a gap ends the count: with cards 1, 2 and
    // 4 the result is 2. Only the JSON files are looked for, not the images.
    int count = 0;
    while (count < kMaxReplayCards && platform::fileExists(platform::joinPath(folder, replayCardFile(count + 1))))
        ++count;
    return count;
}

std::optional<ReplayedCard> readReplayCard(const std::string& folder, int number, int width, int height,
                                           std::string* error) {
    const std::string file = replayCardFile(number);
    const auto bytes = platform::readWholeFile(platform::joinPath(folder, file), kMaxCardFileBytes);
    if (!bytes) {
        fail(error, file + " cannot be read (or is larger than 1 MiB)");
        return std::nullopt;
    }
    // With exceptions switched off, malformed JSON gives a discarded value, which is not an object
    // and so fails the check below like any other wrong content.
    const json root = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    // contains() must come before each root["..."]: on a const json, operator[] with a missing key
    // is undefined behaviour.
    if (!root.is_object() || !root.contains("front") || !root["front"].is_object() || !root.contains("back") ||
        !root["back"].is_object()) {
        fail(error, file + " is not a card: an object with \"front\" and \"back\" is expected");
        return std::nullopt;
    }
    ReplayedCard out;
    Card& card = out.card;
    const auto document = documentNamed(text(root, "document"));
    if (!document) {
        fail(error, file + " names no known \"document\"");
        return std::nullopt;
    }
    card.document = *document;
    card.frontSide = text(root["front"], "side");
    card.backSide = text(root["back"], "side");
    // Values that are not strings are skipped rather than refused, and a file without "values"
    // still loads.
    if (const auto values = root.find("values"); values != root.end() && values->is_object())
        for (const auto& [key, value] : values->items())
            if (value.is_string()) card.front[key] = value.get<std::string>();
    // The file holds a single set of values, which writeReplayCard takes from card.front, so both
    // sides get the same set.
    card.back = card.front;
    // Held to 0 to 100, so 250 becomes 100; without an integer here the default of Card stays.
    if (const auto tries = root.find("readTries"); tries != root.end() && tries->is_number_integer())
        card.readTries = std::clamp(tries->get<int>(), 0, 100);
    const auto chip = root.find("chip");
    if (chipType(card.document) && (chip == root.end() || !chip->is_object())) {
        fail(error, file + ": a " + std::string(documentName(card.document)) + " card needs its \"chip\"");
        return std::nullopt;
    }
    // The check above has made sure that chip points at an object. For a document without a chip
    // type, a "chip" entry in the file is ignored.
    if (chipType(card.document)) {
        ChipData data;
        // Pairs each JSON key with the field it fills. A key missing from the file sets its field
        // to an empty string.
        const std::pair<const char*, std::string*> fields[] = {
            {"name", &data.name},           {"englishName", &data.englishName}, {"sex", &data.sex},
            {"nation", &data.nation},       {"nationality", &data.nationality}, {"birth", &data.birth},
            {"address", &data.address},     {"idNumber", &data.idNumber},       {"authority", &data.authority},
            {"validFrom", &data.validFrom}, {"validTo", &data.validTo},         {"passNumber", &data.passNumber},
            {"issueCount", &data.issueCount}};
        for (const auto& [key, field] : fields)
            *field = text(*chip, key);
        // Unlike the fields above, these two are assigned only when their key is present, so
        // otherwise the defaults of ChipData survive.
        if (chip->contains("cardVersion")) data.cardVersion = text(*chip, "cardVersion");
        if (chip->contains("authorityCode")) data.authorityCode = text(*chip, "authorityCode");
        // The fingerprint is optional, but one that is given must decode to exactly 1024 bytes or
        // the whole card is refused.
        const std::string fingerprint = text(*chip, "fingerprint");
        if (!fingerprint.empty()) {
            auto recorded = unhex(fingerprint);
            if (!recorded || recorded->size() != kFingerprintBytes) {
                fail(error, file + ": the fingerprint is not 1024 bytes in hexadecimal");
                return std::nullopt;
            }
            data.fingerprint = std::move(*recorded);
        }
        card.chip = std::move(data);
    }
    auto front = readSide(folder, root["front"], width, height, error);
    if (!front) return std::nullopt;
    auto back = readSide(folder, root["back"], width, height, error);
    if (!back) return std::nullopt;
    out.drawn.front = std::move(*front);
    out.drawn.back = std::move(*back);
    return out;
}

bool writeReplayCard(const std::string& folder, int number, const Card& card, const DrawnCard& drawn,
                     std::string* error) {
    // Must match the stem in replayCardFile. The image names are stored without a folder, as
    // plainFileName demands when the card is read back.
    const std::string stem = "card-" + std::to_string(number);
    json root;
    root["document"] = std::string(documentName(card.document));
    root["readTries"] = card.readTries;
    root["front"] = {{"side", card.frontSide}, {"image", stem + "-front.png"}};
    root["back"] = {{"side", card.backSide}, {"image", stem + "-back.png"}};
    root["values"] = json(card.front);
    // A card without chip data gets no "chip" entry; readReplayCard accepts that only for
    // documents that have no chip type. An empty fingerprint is written as "" and read back as
    // none.
    if (card.chip) {
        const ChipData& c = *card.chip;
        root["chip"] = {{"name", c.name},
                        {"englishName", c.englishName},
                        {"sex", c.sex},
                        {"nation", c.nation},
                        {"nationality", c.nationality},
                        {"birth", c.birth},
                        {"address", c.address},
                        {"idNumber", c.idNumber},
                        {"authority", c.authority},
                        {"validFrom", c.validFrom},
                        {"validTo", c.validTo},
                        {"passNumber", c.passNumber},
                        {"issueCount", c.issueCount},
                        {"cardVersion", c.cardVersion},
                        {"authorityCode", c.authorityCode},
                        {"fingerprint", hex(c.fingerprint)}};
    }
    std::string why;
    // The pairs hold pointers because the elements of an initializer list are copies, and the
    // images would otherwise be copied too.
    for (const auto& [image, suffix] : {std::pair{&drawn.front, "-front.png"}, std::pair{&drawn.back, "-back.png"}})
        if (!platform::writeImageFile(*image, platform::joinPath(folder, stem + suffix), platform::ImageFileType::Png,
                                      &why))
            return fail(error, stem + suffix + " cannot be written: " + why);
    // The JSON goes last: a failed image write has already returned, so a new card is not counted
    // by replayCardCount before its images are in place.
    const std::string content = root.dump(2) + "\n";
    if (!platform::writeWholeFile(platform::joinPath(folder, replayCardFile(number)), content.data(), content.size()))
        return fail(error, replayCardFile(number) + " cannot be written");
    return true;
}

} // namespace kv27
