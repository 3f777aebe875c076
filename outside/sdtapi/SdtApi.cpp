// The simulated reader-module API: the sixteen entry points over one virtual reader. The reader
// is described by the file named in $SDTAPI_SIM_CONFIG, or else by "sdtapi-sim.ini" beside this
// library; without either it is a reader with a sample resident card in the field.

#include "sdtapi.h"

#include "VirtualReader.h"
#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

#include <cstdlib>

namespace {

// A variable that is set but empty counts as unset. The address of this function is used to find
// the folder of this library, which need not be that of the running program.
std::string setupPath() {
    const char* configured = std::getenv("SDTAPI_SIM_CONFIG");
    if (configured != nullptr && *configured != '\0') return configured;
    return platform::joinPath(platform::moduleFolderOf(reinterpret_cast<const void*>(&setupPath)),
                              "sdtapi-sim.ini");
}

// The reader is built on the first call that needs it, so $SDTAPI_SIM_CONFIG has to be set before
// then; later changes have no effect. All entry points share this one instance, which is how an
// opened port or a selected card can carry over from call to call. If construction throws, the
// next call tries again.
sdtsim::VirtualReader& reader() {
    static sdtsim::VirtualReader instance(setupPath());
    return instance;
}

// Every entry point answers with a code; nothing thrown inside gets out.
template <class Call> int guarded(Call call) {
    // An exception must not cross the C boundary. As the callers fetch reader() inside the lambda,
    // a failure to build the reader is caught here as well.
    try {
        return call();
    } catch (...) {
        return SDT_PORT_ERROR;
    }
}

} // namespace

extern "C" {

// Answers without touching the reader, for any port number, and accepts a null pointer.
SDTAPI_API int CARDSCAN_CALL SDT_GetCOMBaud(int, unsigned int* baud) {
    if (baud != nullptr) *baud = 115200;
    return SDT_OK;
}

// Accepts any rates and stores nothing: SDT_GetCOMBaud goes on answering 115200.
SDTAPI_API int CARDSCAN_CALL SDT_SetCOMBaud(int, unsigned int, unsigned int) {
    return SDT_OK;
}

SDTAPI_API int CARDSCAN_CALL SDT_OpenPort(int port) {
    return guarded([&] { return reader().openPort(port); });
}

SDTAPI_API int CARDSCAN_CALL SDT_ClosePort(int port) {
    return guarded([&] { return reader().closePort(port); });
}

// The unnamed last argument is ifOpen. It is ignored here and in the other calls, so the reader
// learns only the port and never whether the caller claims to have opened it.
SDTAPI_API int CARDSCAN_CALL SDT_ResetSAM(int port, int) {
    return guarded([&] { return reader().resetSam(port); });
}

SDTAPI_API int CARDSCAN_CALL SDT_SetMaxRFByte(int, unsigned char, int) {
    return SDT_OK;
}

SDTAPI_API int CARDSCAN_CALL SDT_GetSAMStatus(int port, int) {
    return guarded([&] { return reader().samStatus(port); });
}

// Neither this call nor the text form below passes a buffer size on, so the caller has to bring
// the full 16 or 128 bytes.
SDTAPI_API int CARDSCAN_CALL SDT_GetSAMID(int port, unsigned char* samId, int) {
    return guarded([&] { return reader().samIdBinary(port, samId); });
}

SDTAPI_API int CARDSCAN_CALL SDT_GetSAMIDToStr(int port, char* samId, int) {
    return guarded([&] { return reader().samId(port, samId); });
}

// The scratch space of the find and select calls is not passed on, so it keeps whatever the caller
// had in it.
SDTAPI_API int CARDSCAN_CALL SDT_StartFindIDCard(int port, unsigned char*, int) {
    return guarded([&] { return reader().findCard(port); });
}

SDTAPI_API int CARDSCAN_CALL SDT_SelectIDCard(int port, unsigned char*, int) {
    return guarded([&] { return reader().selectCard(port); });
}

SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                               unsigned int* photoLength, int) {
    // The plain and the FP reads share one method; the two null pointers stand for the fingerprint
    // that this variant has no place for.
    return guarded(
        [&] { return reader().readToBuffers(port, text, textLength, photo, photoLength, nullptr, nullptr); });
}

SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                     const char* photoFile, unsigned int* photoLength, int) {
    // As with the buffers, the nulls take the place of the fingerprint file and its length.
    return guarded([&] {
        return reader().readToFiles(port, textFile, textLength, photoFile, photoLength, nullptr, nullptr);
    });
}

SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* textLength,
                                 unsigned char* photo, unsigned int* photoLength, unsigned char* fingerprint,
                                 unsigned int* fingerprintLength, int) {
    return guarded([&] {
        return reader().readToBuffers(port, text, textLength, photo, photoLength, fingerprint,
                                      fingerprintLength);
    });
}

SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseFPMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                       const char* photoFile, unsigned int* photoLength,
                                       const char* fingerprintFile, unsigned int* fingerprintLength, int) {
    return guarded([&] {
        return reader().readToFiles(port, textFile, textLength, photoFile, photoLength, fingerprintFile,
                                    fingerprintLength);
    });
}

SDTAPI_API int CARDSCAN_CALL SDT_ReadNewAppMsg(int port, unsigned char* buffer, unsigned int* length, int) {
    return guarded([&] { return reader().readNewAddress(port, buffer, length); });
}

} // extern "C"
