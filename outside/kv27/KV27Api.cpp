// The scanner SDK's 41 entry points over the simulated devices. Each one hands its arguments to
// the simulator, which checks them, serialises the call, records the last error and writes the
// trace line; nothing thrown inside gets out.

#include "KV27DLL.h"

#include "ResultCodes.h"
#include "Simulator.h"
#include "Trace.h"
#include "platform/ModulePath.h"

#include <new>

namespace {

// Forwards a C interface to one simulator object shared by all entry points. The object is built
// on the first call that needs it, from the folder of the module containing this very function,
// whose address is passed for the lookup. Entry points reach it only inside the lambda given to
// guarded, so an exception from its construction is also turned into a return code, and the next
// call then tries the construction again. Several entry points share one simulator method and
// differ only in the constant, flag or call name they pass.
kv27::Simulator& simulator() {
    static kv27::Simulator instance(platform::moduleFolderOf(reinterpret_cast<const void*>(&simulator)));
    return instance;
}

// Runs one entry point's work and turns an exception into an int, since callers on the far side of
// a C interface can't be expected to handle C++ exceptions. The lambdas capture by reference,
// which holds because the call is made and finished before the entry point returns.
template <class Call> int guarded(Call call) {
    // Declared outside the try block, so it lives through the handlers too and ends only once the
    // return code is settled.
    const kv27::CallInProgress inProgress;
    try {
        return call();
    } catch (const std::bad_alloc&) {
        // Caught apart from the rest so that running out of memory keeps its own code; the handler
        // below would report it as an image processing error.
        return kv27::kOutOfMemory;
    } catch (...) {
        return kv27::kImageProcessingError;
    }
}

} // namespace

extern "C" {

// C linkage keeps the exported name undecorated, so programs can look it up by its plain text, as
// the benchmark tools do with their bind calls.
KV27DLL_API int EnumScannerDevice(int* devices, unsigned int* count) {
    return guarded([&] { return simulator().enumerate(devices, count); });
}

KV27DLL_API int OpenConnection(int dev) {
    return guarded([&] { return simulator().openConnection(dev); });
}

KV27DLL_API int CloseConnection(int dev) {
    return guarded([&] { return simulator().closeConnection(dev); });
}

KV27DLL_API int CheckHaveIdCard(int dev, int timeoutMs) {
    return guarded([&] { return simulator().checkHaveCard(dev, timeoutMs); });
}

KV27DLL_API int TakeOutIdCard(int dev) {
    // The five card movements share moveCard and differ only in the Movement value, so a change
    // there affects them all.
    return guarded([&] { return simulator().moveCard(dev, kv27::Movement::TakeOut); });
}

KV27DLL_API int StartScanIdCard(int dev) {
    return guarded([&] { return simulator().startScan(dev); });
}

KV27DLL_API int RetainIdCard(int dev) {
    return guarded([&] { return simulator().moveCard(dev, kv27::Movement::Retain); });
}

KV27DLL_API int BackIdCard(int dev) {
    return guarded([&] { return simulator().moveCard(dev, kv27::Movement::Back); });
}

KV27DLL_API int BackAndHoldIdCard(int dev) {
    return guarded([&] { return simulator().moveCard(dev, kv27::Movement::BackAndHold); });
}

KV27DLL_API int BackIdCardToRerec(int dev) {
    return guarded([&] { return simulator().moveCard(dev, kv27::Movement::ToRerec); });
}

// No buffer sizes are passed, so the caller must provide enough room beforehand; the benchmark
// tools give each buffer KV27_IMAGE_BUFFER_BYTES. The lengths come back through len1 and len2.
KV27DLL_API int SavePicToMemory(int dev, uint8_t* buffer1, uint8_t* buffer2, int* len1, int* len2) {
    return guarded([&] { return simulator().savePicToMemory(dev, buffer1, buffer2, len1, len2); });
}

KV27DLL_API int SavePicToFile(int dev, const char* frontPath, const char* backPath, int format) {
    return guarded([&] { return simulator().savePicToFile(dev, frontPath, backPath, format); });
}

// Unlike SavePicToFile, the image comes from the caller as bytes with their length, and there is
// one path instead of one for each side.
KV27DLL_API int SavePicToFileII(int dev, const uint8_t* data, int length, const char* path, int format,
                                float scale) {
    return guarded([&] { return simulator().savePicToFileII(dev, data, length, path, format, scale); });
}

KV27DLL_API int GetIDCardType(int dev, int* type) {
    return guarded([&] { return simulator().cardType(dev, type); });
}

KV27DLL_API int GetID2Info(int dev, ID2Info* info) {
    // The last argument separates this call from GetID2InfoEx, which passes true. A null folder
    // alone could not do so, because a caller of the other function may pass null as well.
    return guarded([&] { return simulator().readResident(dev, info, nullptr, false); });
}

KV27DLL_API int GetID2InfoEx(int dev, ID2Info* info, const char* folder) {
    return guarded([&] { return simulator().readResident(dev, info, folder, true); });
}

KV27DLL_API int GetIDInfoForeign(int dev, IDInfoForeign* info, const char* folder) {
    return guarded([&] { return simulator().readForeign(dev, info, folder); });
}

KV27DLL_API int GetIDInfoGAT(int dev, IDInfoGAT* info, const char* folder) {
    return guarded([&] { return simulator().readResidence(dev, info, folder); });
}

KV27DLL_API int GetIDCardInfo(int dev, char* text, int size) {
    return guarded([&] { return simulator().cardInfoText(dev, text, size); });
}

KV27DLL_API int GetReadCardTryTime(int dev, int* tries) {
    return guarded([&] { return simulator().readTries(dev, tries); });
}

KV27DLL_API int GetID2InfoFromImage(int dev, const uint8_t* image1, int len1, const uint8_t* image2, int len2,
                                    ID2Info* info) {
    return guarded([&] { return simulator().identityFromImage(dev, image1, len1, image2, len2, info); });
}

// One call serves both permit kinds, so the caller supplies both records and uses docType to tell
// which applies: kv27eval expects 4 with the tw record and 5 with the hk record.
KV27DLL_API int GetPassportInfoFromImage(int dev, const uint8_t* image1, int len1, const uint8_t* image2,
                                         int len2, int* docType, TWCardInfo* tw, HKCardInfo* hk) {
    return guarded(
        [&] { return simulator().permitFromImage(dev, image1, len1, image2, len2, docType, tw, hk); });
}

KV27DLL_API int GetLastErrorCode(void) {
    // The stored code is itself the return value, so it travels the same way as the codes guarded
    // returns for exceptions.
    return guarded([&] { return simulator().lastErrorCode(); });
}

KV27DLL_API int GetLastErrorStr(char* text, int size) {
    return guarded([&] { return simulator().lastErrorText(text, size); });
}

KV27DLL_API int GetFWVersion(int dev, char* version) {
    return guarded([&] { return simulator().firmwareVersion(dev, version); });
}

KV27DLL_API int GetSWVersion(char* version) {
    return guarded([&] { return simulator().softwareVersion(version); });
}

KV27DLL_API int GetDevStatus(int dev, DevStatus* status) {
    return guarded([&] { return simulator().status(dev, status); });
}

KV27DLL_API int GetDevStatusEx(int dev, char* text, int size) {
    return guarded([&] { return simulator().statusText(dev, text, size); });
}

KV27DLL_API int ResetDevice(int dev) {
    // Both resets run the same method. SoftResetDevice with mode 0 differs from this one only in
    // the call name.
    return guarded([&] { return simulator().reset(dev, "ResetDevice", 0); });
}

KV27DLL_API int SoftResetDevice(int dev, int mode) {
    return guarded([&] { return simulator().reset(dev, "SoftResetDevice", mode); });
}

KV27DLL_API int UpdateOnLine(int dev, const char* firmwarePath) {
    return guarded([&] { return simulator().updateOnLine(dev, firmwarePath); });
}

KV27DLL_API int CISCalibrate(int dev) {
    // The two calibrations share one method, so each passes its own name and its own error code.
    return guarded([&] { return simulator().calibrate(dev, "CISCalibrate", kv27::kCisCalibrationError); });
}

KV27DLL_API int SensorCalibrate(int dev) {
    return guarded(
        [&] { return simulator().calibrate(dev, "SensorCalibrate", kv27::kSensorCalibrationError); });
}

KV27DLL_API int SetButtonEnable(int dev, int enable) {
    // The five setters from here to SetIniDPI share setOption, and the name string is all that
    // tells it which option the number is for. Renaming an entry point therefore means checking
    // this string too.
    return guarded([&] { return simulator().setOption(dev, "SetButtonEnable", enable); });
}

KV27DLL_API int SetAutoFeedEnable(int dev, int enable) {
    return guarded([&] { return simulator().setOption(dev, "SetAutoFeedEnable", enable); });
}

KV27DLL_API int SetInitFeedMode(int dev, int mode) {
    return guarded([&] { return simulator().setOption(dev, "SetInitFeedMode", mode); });
}

KV27DLL_API int SetHeadFileFormat(int dev, int withFileHeader) {
    return guarded([&] { return simulator().setOption(dev, "SetHeadFileFormat", withFileHeader); });
}

KV27DLL_API int SetIniDPI(int dev, int dpiIndex) {
    return guarded([&] { return simulator().setOption(dev, "SetIniDPI", dpiIndex); });
}

KV27DLL_API int DNCode_CtrlVersion(int dev, char* version) {
    return guarded([&] { return simulator().dnControlVersion(dev, version); });
}

// The arguments after the device number are all text, even the length of the request.
KV27DLL_API int DNCode_Input(int dev, const char* requestLength, const char* request, const char* inputCode,
                             char* output) {
    return guarded([&] { return simulator().dnInput(dev, requestLength, request, inputCode, output); });
}

// The six const strings are inputs; fileName, reserved and data are writable and come without
// sizes, so their room is for the caller to ensure.
KV27DLL_API int DNCode_Validation(int dev, const char* requestLength, const char* request, const char* mode,
                                  const char* option, const char* copies, const char* flag, char* fileName,
                                  char* reserved, char* data) {
    return guarded([&] {
        return simulator().dnValidation(dev, requestLength, request, mode, option, copies, flag, fileName,
                                        reserved, data);
    });
}

} // extern "C"
