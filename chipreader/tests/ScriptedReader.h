#pragma once
// A scripted stand-in for the outside libraries, in process: the reader-module functions answer
// what the script says and count their calls, the log is captured, and the photo decoder writes
// a fixed bitmap. Tests (and the fuzzers) reset the one script before each case.

#include "ChipReader.h"
#include "OutsideLibraries.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chipreader::testing {

// One captured log call, the texts turned back into UTF-8 for comparison.
struct LogCall {
    std::string message;
    std::string value; // the integer as decimal text for logInfoInt
    bool number = false;
    std::string folder;
    std::string gbkMessage; // the bytes as the library sent them
    std::string gbkValue;
};

struct ReaderScript {
    // Answers.
    int openPort = 0x90;
    int closePort = 0x90;
    int resetSam = 0x90;
    int samStatus = 0x90;
    int samIdResult = 0x90;
    std::vector<char> samIdBytes; // copied into the 128-byte buffer (at most 128)
    int find = 0x9F;
    int selectSucceedsAt = 1; // the select call after each find that answers 0x90; 0 for none
    int selectFailure = 0x81;
    int read = 0x90;
    // What the read writes (nothing for an absent file) and the lengths it reports.
    std::optional<std::vector<std::uint8_t>> textFile, photoFile, fingerprintFile;
    unsigned textLength = 256, photoLength = 0, fingerprintLength = 0;
    std::vector<std::uint8_t> newAddress;
    std::optional<unsigned> newAddressLength; // default: the size of newAddress
    // Loading.
    bool logLoads = true;
    bool readerLoads = true;
    bool decoderLoads = true;
    bool getBmpExists = true;
    int getBmp = 1;

    // What happened.
    int openCalls = 0, closeCalls = 0, findCalls = 0, selectCalls = 0, readCalls = 0, newAddressCalls = 0;
    int logReleases = 0, decodeCalls = 0;
    int selectsSinceFind = 0;
    std::vector<int> portsSeen;
    std::string lastDecoderPath, lastPhotoPath;
    std::vector<LogCall> log;
};

// The one script, reset to its defaults by resetScript().
ReaderScript& script();
void resetScript();

std::unique_ptr<OutsideLibraries> scriptedLibraries();

// The bytes the scripted decoder writes as "XP.bmp".
inline constexpr const char* kBitmapContent = "BM scripted bitmap";

// A 256-byte text record built from UCS-2 fields, every other byte a UCS-2 space.
class RecordBuilder {
  public:
    RecordBuilder();
    RecordBuilder& put(std::size_t offset, std::size_t length, std::u16string_view text);
    RecordBuilder& byte(std::size_t offset, std::uint8_t value);
    std::vector<std::uint8_t> bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Sample records of the three card types.
std::vector<std::uint8_t> residentRecord();
std::vector<std::uint8_t> foreignRecord();
std::vector<std::uint8_t> residenceRecord();

// UTF-8 to GBK and back, for expectations.
std::string gbk(std::string_view utf8);
std::string utf8(std::string_view gbk);

} // namespace chipreader::testing
