/*
 * Simulates a card reader as a small state machine: a port is opened, a card is found, then
 * selected, then read, and each step checks what the earlier ones left behind. The setup is loaded
 * anew at each opening and replaces the old one whole, including the card. Open ports are tracked
 * one by one, but the setup, the card and the found and selected flags are shared by all ports, so
 * opening one port ends a selection made through another. Where a function has a scripted answer,
 * that answer takes the place of the simulated one and also drives the state that follows.
 */
#include "VirtualReader.h"

#include "ReplayedCards.h"

#include "platform/FileSystem.h"
#include "platform/Ini.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sdtapi.h>

namespace sdtsim {

namespace {

// These names are both the keys of the [results] section and the keys scripted() looks up, so a
// function's spelling here must match the one its method passes; otherwise its entry has no
// effect.
const char* const kScriptable[] = {"OpenPort",     "ClosePort",           "ResetSAM",
                                   "GetSAMStatus", "GetSAMIDToStr",       "StartFindIDCard",
                                   "SelectIDCard", "ReadBaseFPMsgToFile", "ReadNewAppMsg"};

// "0x90", "144", "-1": C's rules for a number with its base prefix.
std::optional<int> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 0);
    // The whole text must be a number: "0x90" and "144" both give 144, while "12x" is refused
    // because the end pointer stops at the x.
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return static_cast<int>(value);
}

// "1-16,1001-1016,2000": ranges and single ports.
std::vector<std::pair<int, int>> parsePorts(const std::string& text) {
    std::vector<std::pair<int, int>> ranges;
    std::size_t start = 0;
    // The <= lets the last item through: its end is set to the text's size, and start then moves
    // one past it, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        // The search starts at the second character so that a leading minus stays part of the
        // number: "-1" is one port, "1-16" a range.
        std::size_t dash = item.find('-', 1);
        auto low = parseNumber(item.substr(0, dash));
        auto high = dash == std::string::npos ? low : parseNumber(item.substr(dash + 1));
        // An item that does not parse is dropped without notice, and so is the empty one after a
        // trailing comma.
        if (low && high) ranges.emplace_back(*low, *high);
        start = end + 1;
    }
    return ranges;
}

// The card's text, photo and fingerprint are personal data: readable by their owner only.
bool writeFile(const char* path, const std::vector<std::uint8_t>& data) {
    // A null path counts as a failed write, so a caller that requires a file needs no check of its
    // own.
    return path != nullptr && platform::writeWholeFile(path, data.data(), data.size(), 0600);
}

} // namespace

CardData sampleCard() {
    using namespace std::string_literals;
    CardData card;
    card.kind = CardKind::Resident;
    card.name = "张三"s;
    card.sex = "1"s;
    card.nation = "01"s;
    card.birth = "19900307"s;
    card.address = "北京市东城区正义路1号"s;
    card.id = "110101199003070014"s;
    card.authority = "北京市公安局东城分局"s;
    card.validFrom = "20200101"s;
    card.validTo = "20400101"s;
    return card;
}

ReaderSetup readSetup(const std::string& path) {
    ReaderSetup setup;
    setup.card = sampleCard();
    if (!platform::fileExists(path)) return setup;
    auto text = [&path](const char* section, const char* key, const std::string& fallback) {
        return platform::readProfileString(section, key, fallback, path);
    };
    std::string ports = text("reader", "ports", "");
    if (!ports.empty()) setup.portRanges = parsePorts(ports);
    setup.samId = text("reader", "samId", setup.samId);
    setup.replay = text("reader", "replay", "");
    // A path that starts with a separator or has a drive letter ("C:...") is absolute and stays as
    // it is; others are taken from the folder of the setup file.
    if (!setup.replay.empty() && !platform::isPathSeparator(setup.replay.front()) &&
        !(setup.replay.size() >= 2 && setup.replay[1] == ':'))
        setup.replay = platform::joinPath(platform::parentFolder(path), setup.replay);
    setup.cardPresent = platform::readProfileInt("card", "present", 1, path) != 0;
    setup.selectFailures = platform::readProfileInt("card", "selectFailures", 0, path);

    std::string type = text("card", "type", "resident");
    CardData& card = setup.card;
    if (type == "foreign") {
        // A foreign card starts from empty fields, so the resident sample's values cannot serve as
        // fallbacks below. A residence card keeps them and changes only its kind.
        card = CardData{};
        card.kind = CardKind::ForeignPermanentResident;
    } else if (type == "residence") {
        card.kind = CardKind::Residence;
    }
    // Each field is its own fallback: a key left out of the file keeps the value the card already
    // has.
    card.name = text("card", "name", card.name);
    card.chineseName = text("card", "chineseName", card.chineseName);
    card.sex = text("card", "sex", card.sex);
    card.nation = text("card", "nation", card.nation);
    card.nationality = text("card", "nationality", card.nationality);
    card.birth = text("card", "birth", card.birth);
    card.address = text("card", "address", card.address);
    card.id = text("card", "id", card.id);
    card.authority = text("card", "authority", card.authority);
    card.validFrom = text("card", "validFrom", card.validFrom);
    card.validTo = text("card", "validTo", card.validTo);
    card.passNumber = text("card", "passNumber", card.passNumber);
    card.issueCount = text("card", "issueCount", card.issueCount);
    card.newAddress = text("card", "newAddress", card.newAddress);
    card.hasFingerprint = platform::readProfileInt("card", "fingerprint", 1, path) != 0;

    for (const char* function : kScriptable) {
        // An absent key reads as empty text, which parseNumber refuses, so the function gets no
        // entry and is simulated.
        if (auto value = parseNumber(text("results", function, ""))) setup.results[function] = *value;
    }
    return setup;
}

std::optional<int> VirtualReader::scripted(const char* function) const {
    auto it = setup_.results.find(function);
    if (it == setup_.results.end()) return std::nullopt;
    return it->second;
}

void VirtualReader::layReplayedCard(int from) {
    const int count = replayCardCount(setup_.replay);
    // Cleared before the search, so that a folder without a usable card leaves the reader empty
    // instead of showing the previous card.
    setup_.cardPresent = false;
    cardRead_ = false;
    for (int tried = 0; tried < count; ++tried) {
        // Wraps round within 1..count: with three cards and from = 4, the first try is (4 - 1 + 0)
        // % 3 + 1 = 1, then 2 and 3.
        const int number = (from - 1 + tried) % count + 1;
        if (auto card = replayedChip(setup_.replay, number, nullptr)) {
            setup_.card = std::move(*card);
            setup_.cardPresent = true;
            replayed_ = number;
            return;
        }
    }
}

int VirtualReader::openPort(int port) {
    // This also overwrites the card, so in replay mode the recorded card has to be laid again
    // below, even when it is the same one.
    setup_ = readSetup(setupPath_);
    found_ = selected_ = false;
    // A card not read yet stays on the reader while the port is closed and opened again.
    if (!setup_.replay.empty()) layReplayedCard(replayed_ == 0 ? 1 : cardRead_ ? replayed_ + 1 : replayed_);
    bool exists = std::any_of(setup_.portRanges.begin(), setup_.portRanges.end(),
                              [port](const auto& r) { return port >= r.first && port <= r.second; });
    // A scripted SDT_OK opens the port even when it lies outside the ranges; any other scripted
    // answer leaves it out of the open set.
    int result = scripted("OpenPort").value_or(exists ? SDT_OK : SDT_PORT_ERROR);
    if (result == SDT_OK) open_.insert(port);
    return result;
}

// The port leaves the open set only when the answer is SDT_OK, so a scripted failure keeps it
// open.
int VirtualReader::closePort(int port) {
    int result = scripted("ClosePort").value_or(isOpen(port) ? SDT_OK : SDT_PORT_ERROR);
    if (result == SDT_OK) open_.erase(port);
    return result;
}

int VirtualReader::resetSam(int port) {
    return scripted("ResetSAM").value_or(isOpen(port) ? SDT_OK : SDT_PORT_ERROR);
}

int VirtualReader::samStatus(int port) {
    return scripted("GetSAMStatus").value_or(isOpen(port) ? SDT_OK : SDT_PORT_ERROR);
}

int VirtualReader::samId(int port, char* text) {
    int result = scripted("GetSAMIDToStr").value_or(isOpen(port) ? SDT_OK : SDT_PORT_ERROR);
    if (result == SDT_OK && text != nullptr) {
        // At most 127 characters plus the terminator fill the caller's 128 bytes.
        std::size_t length = std::min<std::size_t>(setup_.samId.size(), 127);
        std::memcpy(text, setup_.samId.data(), length);
        text[length] = '\0';
    }
    return result;
}

int VirtualReader::samIdBinary(int port, unsigned char* id) {
    if (!isOpen(port)) return SDT_PORT_ERROR;
    if (id != nullptr) {
        // Zeroed first, so an identifier shorter than 16 characters is padded with zero bytes; a
        // longer one is cut.
        std::memset(id, 0, 16);
        std::memcpy(id, setup_.samId.data(), std::min<std::size_t>(setup_.samId.size(), 16));
    }
    return SDT_OK;
}

int VirtualReader::findCard(int port) {
    // The read card is taken away here and not by the read itself, so it can be read again until
    // the next search.
    if (!setup_.replay.empty() && cardRead_) layReplayedCard(replayed_ + 1);
    int natural = !isOpen(port) ? SDT_PORT_ERROR : setup_.cardPresent ? SDT_CARD_FOUND : SDT_NO_CARD;
    int result = scripted("StartFindIDCard").value_or(natural);
    // Follows the answer given, scripted or not. A new search also drops the selection and
    // restarts the count, so selectFailures applies afresh after each find.
    found_ = result == SDT_CARD_FOUND;
    selected_ = false;
    selections_ = 0;
    return result;
}

int VirtualReader::selectCard(int port) {
    // Counted before the comparison: with selectFailures = 2, calls 1 and 2 fail and call 3
    // succeeds.
    ++selections_;
    int natural = !isOpen(port) || !found_               ? SDT_PORT_ERROR
                  : selections_ <= setup_.selectFailures ? SDT_SELECT_FAILED
                                                         : SDT_OK;
    int result = scripted("SelectIDCard").value_or(natural);
    selected_ = result == SDT_OK;
    return result;
}

int VirtualReader::readToFiles(int port, const char* textFile, unsigned* textLength, const char* photoFile,
                               unsigned* photoLength, const char* fingerprintFile,
                               unsigned* fingerprintLength) {
    int natural = isOpen(port) && selected_ && setup_.cardPresent ? SDT_OK : SDT_READ_FAILED;
    int result = scripted("ReadBaseFPMsgToFile").value_or(natural);
    if (result != SDT_OK) return result;
    auto text = textRecord(setup_.card);
    // The qualification is needed because the parameter photoFile hides the function of the same
    // name.
    auto photo = sdtsim::photoFile(setup_.card);
    auto fingerprint = fingerprintData(setup_.card);
    // The text and photo files are required. A fingerprint file is written only when a path is
    // given and the card has the data; without data its length is still reported as 0.
    if (!writeFile(textFile, text) || !writeFile(photoFile, photo)) return SDT_READ_FAILED;
    if (fingerprintFile != nullptr && !fingerprint.empty() && !writeFile(fingerprintFile, fingerprint)) {
        return SDT_READ_FAILED;
    }
    if (textLength != nullptr) *textLength = static_cast<unsigned>(text.size());
    if (photoLength != nullptr) *photoLength = static_cast<unsigned>(photo.size());
    if (fingerprintLength != nullptr) *fingerprintLength = static_cast<unsigned>(fingerprint.size());
    // Reached only after the writes have succeeded, so after a failed one the same replayed card
    // is found again.
    cardRead_ = true;
    return SDT_OK;
}

int VirtualReader::readToBuffers(int port, unsigned char* text, unsigned* textLength, unsigned char* photo,
                                 unsigned* photoLength, unsigned char* fingerprint,
                                 unsigned* fingerprintLength) {
    // This read has no scripted answer; the port, the selection and the card alone decide.
    if (!isOpen(port) || !selected_ || !setup_.cardPresent) return SDT_READ_FAILED;
    // No capacity is passed, so the caller must provide room for the whole record: 256 bytes of
    // text and 1024 of fingerprint data. Null pointers skip their part.
    auto copyOut = [](const std::vector<std::uint8_t>& data, unsigned char* to, unsigned* length) {
        if (to != nullptr) std::copy(data.begin(), data.end(), to);
        if (length != nullptr) *length = static_cast<unsigned>(data.size());
    };
    copyOut(textRecord(setup_.card), text, textLength);
    copyOut(sdtsim::photoFile(setup_.card), photo, photoLength);
    if (fingerprint != nullptr || fingerprintLength != nullptr) {
        copyOut(fingerprintData(setup_.card), fingerprint, fingerprintLength);
    }
    cardRead_ = true;
    return SDT_OK;
}

// Does not set cardRead_: reading only the added address leaves a replayed card in place for the
// next search.
int VirtualReader::readNewAddress(int port, unsigned char* buffer, unsigned* length) {
    int natural = isOpen(port) && selected_ ? SDT_OK : SDT_READ_FAILED;
    int result = scripted("ReadNewAppMsg").value_or(natural);
    if (result != SDT_OK) return result;
    auto address = newAddressRecord(setup_.card);
    if (buffer != nullptr) std::copy(address.begin(), address.end(), buffer);
    if (length != nullptr) *length = static_cast<unsigned>(address.size());
    return result;
}

} // namespace sdtsim
