#pragma once
// The three outside libraries that the chip reader loads from its folder: the reader-module API,
// the logging library and the photo decoder. The library object reaches them only through this
// interface, so that tests can stand in for them.

#include "TraceSink.h"
#include "WltRS.h"
#include "sdtapi.h"

#include <functional>
#include <memory>
#include <string>

namespace chipreader {

// The sixteen reader-module functions, all required to exist, although nine are called.
struct ReaderApi {
    decltype(&SDT_GetCOMBaud) getComBaud = nullptr;
    decltype(&SDT_SetCOMBaud) setComBaud = nullptr;
    decltype(&SDT_OpenPort) openPort = nullptr;
    decltype(&SDT_ClosePort) closePort = nullptr;
    decltype(&SDT_ResetSAM) resetSam = nullptr;
    decltype(&SDT_SetMaxRFByte) setMaxRfByte = nullptr;
    decltype(&SDT_GetSAMStatus) getSamStatus = nullptr;
    decltype(&SDT_GetSAMID) getSamId = nullptr;
    decltype(&SDT_GetSAMIDToStr) getSamIdToStr = nullptr;
    decltype(&SDT_StartFindIDCard) startFindIdCard = nullptr;
    decltype(&SDT_SelectIDCard) selectIdCard = nullptr;
    decltype(&SDT_ReadBaseMsg) readBaseMsg = nullptr;
    decltype(&SDT_ReadBaseMsgToFile) readBaseMsgToFile = nullptr;
    decltype(&SDT_ReadBaseFPMsg) readBaseFpMsg = nullptr;
    decltype(&SDT_ReadBaseFPMsgToFile) readBaseFpMsgToFile = nullptr;
    decltype(&SDT_ReadNewAppMsg) readNewAppMsg = nullptr;

    bool complete() const;
};

struct LogApi {
    decltype(&logInfoStr) logStr = nullptr;
    decltype(&logInfoInt) logInt = nullptr;
};

// Resolves the sixteen names in their fixed order through `lookup`. False at the first name that
// is missing; the table is then left empty.
bool bindReaderApi(const std::function<void*(const char*)>& lookup, ReaderApi& api);

// What became of one photo decoding.
struct PhotoDecoding {
    enum class Status { NotLoaded, EntryMissing, Decoded } status = Status::NotLoaded;
    int result = 0; // GetBmp's answer when Decoded; 1 is success
};

class OutsideLibraries {
  public:
    virtual ~OutsideLibraries() = default;

    // Loads the logging library and binds its two functions. False when either step fails.
    virtual bool loadLog(const std::string& path, LogApi& api) = 0;
    // Releases the logging library (bound functions must not be called afterwards).
    virtual void releaseLog() = 0;
    // Loads the reader-module library, kept for the life of the object, and binds its table.
    virtual bool loadReader(const std::string& path, ReaderApi& api) = 0;
    // Loads the photo decoder for this one call, decodes the photo file and releases it.
    virtual PhotoDecoding decodePhoto(const std::string& decoderPath, const std::string& photoPath) = 0;
};

// The libraries as shared objects loaded by their full paths.
std::unique_ptr<OutsideLibraries> sharedObjectLibraries();

} // namespace chipreader
