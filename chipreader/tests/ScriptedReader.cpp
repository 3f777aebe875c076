/*
 * Answers the reader, logging and photo-decoding interfaces from one file-scope script object. A
 * test sets the answers through script() and gives scriptedLibraries() to a ChipReader, whose
 * loading calls then receive tables of the plain functions below. Those functions carry no context
 * argument, so they read their answers from the shared script and record counts, ports and log
 * calls in it. The script therefore has to be reset between cases, or counts and answers carry
 * over. The record builders at the end supply the card bytes that a test places in the script.
 */
#include "ScriptedReader.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <algorithm>
#include <cstring>

namespace chipreader::testing {

namespace {

ReaderScript theScript;

// An absent content writes nothing and still counts as success, while a present but empty vector
// is written as a zero-length file.
bool writeIf(const char* path, const std::optional<std::vector<std::uint8_t>>& content) {
    if (!content) return true;
    return platform::writeWholeFile(path, content->data(), content->size());
}

int CARDSCAN_CALL openPort(int port) {
    ++theScript.openCalls;
    theScript.portsSeen.push_back(port);
    return theScript.openPort;
}
int CARDSCAN_CALL closePort(int port) {
    ++theScript.closeCalls;
    theScript.portsSeen.push_back(port);
    return theScript.closePort;
}
int CARDSCAN_CALL resetSam(int port, int) {
    theScript.portsSeen.push_back(port);
    return theScript.resetSam;
}
int CARDSCAN_CALL samStatus(int port, int) {
    theScript.portsSeen.push_back(port);
    return theScript.samStatus;
}
int CARDSCAN_CALL samIdToStr(int, char* buffer, int) {
    // No terminator is added and the rest of the buffer keeps its bytes, so a 128-character id
    // reaches the caller unterminated.
    std::copy_n(theScript.samIdBytes.begin(), std::min<std::size_t>(theScript.samIdBytes.size(), 128),
                buffer);
    return theScript.samIdResult;
}
int CARDSCAN_CALL find(int, unsigned char*, int) {
    ++theScript.findCalls;
    // Restarting the count makes selectSucceedsAt relative to the latest find; otherwise a second
    // authentication would continue counting from the first.
    theScript.selectsSinceFind = 0;
    return theScript.find;
}
int CARDSCAN_CALL select(int, unsigned char*, int) {
    ++theScript.selectCalls;
    ++theScript.selectsSinceFind;
    // Equality, not "at least": with selectSucceedsAt at 11, calls 1 to 10 fail, call 11 answers
    // 0x90 and call 12 fails again. The counter is already 1 or more here, so 0 never matches.
    return theScript.selectsSinceFind == theScript.selectSucceedsAt ? 0x90 : theScript.selectFailure;
}
int CARDSCAN_CALL readToFiles(int port, const char* text, unsigned* textLength, const char* photo, unsigned* photoLength,
                const char* fingerprint, unsigned* fingerprintLength, int) {
    ++theScript.readCalls;
    theScript.portsSeen.push_back(port);
    // A failed read leaves the files and the three lengths as they were.
    if (theScript.read != 0x90) return theScript.read;
    writeIf(text, theScript.textFile);
    writeIf(photo, theScript.photoFile);
    writeIf(fingerprint, theScript.fingerprintFile);
    *textLength = theScript.textLength;
    *photoLength = theScript.photoLength;
    *fingerprintLength = theScript.fingerprintLength;
    return 0x90;
}
int CARDSCAN_CALL readNewAddress(int, unsigned char* buffer, unsigned* length, int) {
    ++theScript.newAddressCalls;
    // Only the copy is limited to 260 bytes, not the reported length: 300 scripted bytes copy 260
    // and report 300 unless newAddressLength overrides it.
    std::copy_n(theScript.newAddress.begin(), std::min<std::size_t>(theScript.newAddress.size(), 260),
                buffer);
    *length = theScript.newAddressLength.value_or(static_cast<unsigned>(theScript.newAddress.size()));
    return 0x90;
}

// The entries that the library never calls.
int CARDSCAN_CALL unusedBaud(int, unsigned*) {
    return 0x90;
}
int CARDSCAN_CALL unusedSetBaud(int, unsigned, unsigned) {
    return 0x90;
}
int CARDSCAN_CALL unusedMaxRf(int, unsigned char, int) {
    return 0x90;
}
int CARDSCAN_CALL unusedSamId(int, unsigned char*, int) {
    return 0x90;
}
int CARDSCAN_CALL unusedReadBase(int, unsigned char*, unsigned*, unsigned char*, unsigned*, int) {
    return 0x90;
}
int CARDSCAN_CALL unusedReadBaseFile(int, const char*, unsigned*, const char*, unsigned*, int) {
    return 0x90;
}
int CARDSCAN_CALL unusedReadFp(int, unsigned char*, unsigned*, unsigned char*, unsigned*, unsigned char*, unsigned*, int) {
    return 0x90;
}

void CARDSCAN_CALL logText(const char* message, const char* value, const char* folder) {
    // Keeps each text twice: decoded for readable comparisons, and raw so that a test can check
    // the encoding itself.
    theScript.log.push_back({utf8(message), utf8(value), false, folder, message, value});
}
void CARDSCAN_CALL logNumber(const char* message, int value, const char* folder) {
    theScript.log.push_back(
        {utf8(message), std::to_string(value), true, folder, message, std::to_string(value)});
}

class ScriptedLibraries final : public OutsideLibraries {
  public:
    bool loadLog(const std::string&, LogApi& api) override {
        // Clearing before the refusal leaves no pointers from an earlier load in the caller's
        // table.
        api = {};
        if (!theScript.logLoads) return false;
        api.logStr = logText;
        api.logInt = logNumber;
        return true;
    }
    void releaseLog() override { ++theScript.logReleases; }
    bool loadReader(const std::string&, ReaderApi& api) override {
        api = {};
        if (!theScript.readerLoads) return false;
        // Filled by position, so the order must follow ReaderApi's members. Some neighbours share
        // a signature, such as openPort and closePort, and swapping them would still compile.
        api = {unusedBaud,         unusedSetBaud, openPort,    closePort,     resetSam, unusedMaxRf,
               samStatus,          unusedSamId,   samIdToStr,  find,          select,   unusedReadBase,
               unusedReadBaseFile, unusedReadFp,  readToFiles, readNewAddress};
        return true;
    }
    PhotoDecoding decodePhoto(const std::string& decoderPath, const std::string& photoPath) override {
        ++theScript.decodeCalls;
        theScript.lastDecoderPath = decoderPath;
        theScript.lastPhotoPath = photoPath;
        PhotoDecoding outcome;
        // A decoder that does not load and an empty decoder path both return the default outcome,
        // though the call has been counted and its paths recorded.
        if (!theScript.decoderLoads || decoderPath.empty()) return outcome;
        if (!theScript.getBmpExists) {
            outcome.status = PhotoDecoding::Status::EntryMissing;
            return outcome;
        }
        outcome.status = PhotoDecoding::Status::Decoded;
        outcome.result = theScript.getBmp;
        if (theScript.getBmp == 1) {
            // The bitmap lands beside the photo: "d/XP.wlt" gives "d/XP.bmp". Results other than 1
            // write no file.
            std::string bitmap = platform::joinPath(platform::parentFolder(photoPath), "XP.bmp");
            platform::writeWholeFile(bitmap, kBitmapContent, std::strlen(kBitmapContent));
        }
        return outcome;
    }
};

} // namespace

ReaderScript& script() {
    return theScript;
}
void resetScript() {
    // Assigns in place, so references from script() and readers already bound see the new
    // defaults; references into the old log do not survive.
    theScript = ReaderScript{};
}
std::unique_ptr<OutsideLibraries> scriptedLibraries() {
    return std::make_unique<ScriptedLibraries>();
}

// The vector starts as zeros, so setting the even bytes to 0x20 makes 128 little-endian spaces.
RecordBuilder::RecordBuilder() : bytes_(256) {
    for (std::size_t i = 0; i < bytes_.size(); i += 2)
        bytes_[i] = 0x20;
}

// Offset and length count bytes, two per character, and must stay within the 256 bytes. Longer
// text is cut and shorter text padded: "张三" in 30 bytes is 2 characters and 13 spaces. The low
// byte goes first, so U+5F20 is stored as 20 5F.
RecordBuilder& RecordBuilder::put(std::size_t offset, std::size_t length, std::u16string_view text) {
    for (std::size_t i = 0; i < length / 2; ++i) {
        char16_t unit = i < text.size() ? text[i] : u' ';
        bytes_[offset + 2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
        bytes_[offset + 2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    return *this;
}

RecordBuilder& RecordBuilder::byte(std::size_t offset, std::uint8_t value) {
    bytes_[offset] = value;
    return *this;
}

// The fields adjoin from 0 to 220; the rest stays spaces, so byte 248 holds 0x20 where the other
// two records hold a letter.
std::vector<std::uint8_t> residentRecord() {
    return RecordBuilder()
        .put(0, 30, u"张三")
        .put(30, 2, u"1")
        .put(32, 4, u"01")
        .put(36, 16, u"19900307")
        .put(52, 70, u"北京市东城区正义路1号")
        .put(122, 36, u"110101199003070014")
        .put(158, 30, u"北京市公安局东城分局")
        .put(188, 16, u"20200101")
        .put(204, 16, u"20400101")
        .bytes();
}

// The name takes 120 bytes here, which moves the fields before offset 158; the three from 158 to
// 220 sit where the resident record has them.
std::vector<std::uint8_t> foreignRecord() {
    return RecordBuilder()
        .put(0, 120, u"SMITH, JOHN")
        .put(120, 2, u"2")
        .put(122, 30, u"USA110079123101")
        .put(152, 6, u"USA")
        .put(158, 30, u"约翰")
        .put(188, 16, u"20200101")
        .put(204, 16, u"20300101")
        .put(220, 16, u"19791231")
        .put(248, 2, u"I")
        .byte(249, 0)
        .bytes();
}

// Matches the resident layout up to 220, then adds a 9-character field at 220 and a 2-character
// one at 238.
std::vector<std::uint8_t> residenceRecord() {
    return RecordBuilder()
        .put(0, 30, u"陈大文")
        .put(30, 2, u"2")
        .put(32, 4, u"00")
        .put(36, 16, u"19920415")
        .put(52, 70, u"广东省深圳市福田区福华路2号")
        .put(122, 36, u"810000199204150011")
        .put(158, 30, u"深圳市公安局")
        .put(188, 16, u"20190101")
        .put(204, 16, u"20240101")
        .put(220, 18, u"H01234567")
        .put(238, 4, u"02")
        .put(248, 2, u"J")
        .byte(249, 0)
        .bytes();
}

std::string gbk(std::string_view text) {
    return platform::utf8ToGbk(text);
}
std::string utf8(std::string_view text) {
    return platform::gbkToUtf8(text);
}

} // namespace chipreader::testing
