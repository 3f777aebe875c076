// The exported C face of the chip-reader library: the one library object, created when the
// library is loaded and destroyed when it is unloaded, and the 28 exports that forward to it.
// Nothing thrown inside gets past here: a failure becomes the generic code 144.

#include "QF305DLL.h"

#include "core/ChipReader.h"
#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

#include <cstring>

namespace {

using chipreader::ChipReader;
using chipreader::TextField;

// Shared by the exports through forward. Set once at load and cleared at unload; null in between
// means that creation failed.
ChipReader* theReader = nullptr;

constexpr int kFailure = chipreader::result::kFailure;

// Load time: the library's folder, "config.ini" and the log folder.
__attribute__((constructor)) void loadLibrary() {
    // An exception must not leave a function that the loader runs, as no caller there could catch
    // it and the process would end.
    try {
        // The address of a function in this library identifies the module, so the folder is the
        // library's own and not that of the program using it.
        std::string folder = platform::moduleFolderOf(reinterpret_cast<const void*>(&loadLibrary));
        // The pointer is assigned only after the constructor has finished, so a half-built object
        // is never seen by an export.
        theReader = new ChipReader(chipreader::settingsAtLoad(folder, platform::tempFolder()),
                                   chipreader::sharedObjectLibraries());
    } catch (...) {
        theReader = nullptr; // every export then answers 144
    }
}

// Unload time: the logging library is released with the object.
__attribute__((destructor)) void unloadLibrary() {
    try {
        // Deleting null does nothing, so a failed load needs no case of its own here.
        delete theReader;
    } catch (...) {
    }
    // A call that still arrives during unloading then gets kFailure instead of reaching a
    // destroyed object.
    theReader = nullptr;
}

// Runs the call at once, which is why the exports may capture their arguments by reference. Its
// result goes back unchanged, and kFailure stands for both a missing object and an exception, so a
// caller cannot tell these apart by the code.
template <class Call> int forward(Call call) {
    if (theReader == nullptr) return kFailure;
    try {
        return call(*theReader);
    } catch (...) {
        return kFailure;
    }
}

// Shared by the text exports, which differ only in the field. Buffer and size are handed on
// unchecked, so any rule about null or short buffers belongs to ChipReader::text.
int getText(TextField field, char* buffer, int size) {
    return forward([&](ChipReader& r) { return r.text(field, buffer, size); });
}

} // namespace

extern "C" {

QF305DLL_API int CARDSCAN_CALL ZOLT_InitComm(int port) {
    return forward([&](ChipReader& r) { return r.initComm(port); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_ResetSAM(void) {
    return forward([](ChipReader& r) { return r.resetSam(); });
}
// No size comes with this buffer; the caller must provide room for the whole text.
QF305DLL_API int CARDSCAN_CALL ZOLT_GetSAMIDToStr(char* samId) {
    return forward([&](ChipReader& r) { return r.samIdText(samId); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_CheckSAMStatus(void) {
    return forward([](ChipReader& r) { return r.checkSamStatus(); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_Authenticate(void) {
    return forward([](ChipReader& r) { return r.authenticate(); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_ReadContent(void) {
    return forward([](ChipReader& r) { return r.readContent(); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_ReadContentNet(const char* workFolder) {
    return forward([&](ChipReader& r) { return r.readContentNet(workFolder); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetName(char* buffer, int size) {
    return getText(TextField::Name, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetSex(char* buffer, int size) {
    return getText(TextField::Sex, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetBirth(char* buffer, int size) {
    return getText(TextField::Birth, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetNation(char* buffer, int size) {
    return getText(TextField::Nation, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetID(char* buffer, int size) {
    return getText(TextField::Id, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetAddress(char* buffer, int size) {
    return getText(TextField::Address, buffer, size);
}
// The export's name and the field's differ here and in the four below except ZOLT_GetNewAddress,
// so go by the TextField value when matching an export to a slot.
QF305DLL_API int CARDSCAN_CALL ZOLT_GetDepartment(char* buffer, int size) {
    return getText(TextField::Authority, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetNewAddress(char* buffer, int size) {
    return getText(TextField::NewAddress, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetISSUE(char* buffer, int size) {
    return getText(TextField::ValidFrom, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetEXPIRES(char* buffer, int size) {
    return getText(TextField::ValidTo, buffer, size);
}
// Asks for the pass number; the identity number comes from ZOLT_GetID.
QF305DLL_API int CARDSCAN_CALL ZOLT_GetidCardNumber(char* buffer, int size) {
    return getText(TextField::PassNumber, buffer, size);
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetidSignedTime(char* buffer, int size) {
    return getText(TextField::IssueCount, buffer, size);
}
// Not one of the TextField values, so it has its own method instead of going through getText.
QF305DLL_API int CARDSCAN_CALL ZOLT_GetidCardType(char* buffer, int size) {
    return forward([&](ChipReader& r) { return r.cardTypeMark(buffer, size); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_GetFingerData(unsigned char* buffer) {
    return forward([&](ChipReader& r) { return r.fingerData(buffer); });
}
// Here and in ZOLT_ID_NationCode the result is the code itself, not a status. The decoders in
// CardRecord.cpp give 1 or 2 for sex and 0 to 99 for nation, so 144 stays distinct from them.
QF305DLL_API int CARDSCAN_CALL ZOLT_ID_SexCode(void) {
    return forward([](ChipReader& r) { return r.sexCode(); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_ID_NationCode(void) {
    return forward([](ChipReader& r) { return r.nationCode(); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_SavePhoto(const char* targetFile) {
    return forward([&](ChipReader& r) { return r.savePhoto(targetFile); });
}
// Three strings of one type: the compiler would not notice a swap, so keep their order in step
// with savePhotoNet.
QF305DLL_API int CARDSCAN_CALL ZOLT_SavePhotoNet(const char* libraryFolder, const char* workFolder,
                                   const char* targetFile) {
    return forward([&](ChipReader& r) { return r.savePhotoNet(libraryFolder, workFolder, targetFile); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_PhotoFileContent(unsigned char* buffer) {
    return forward([&](ChipReader& r) { return r.photoFileContent(buffer); });
}
QF305DLL_API int CARDSCAN_CALL ZOLT_CloseComm(int port) {
    return forward([&](ChipReader& r) { return r.closeComm(port); });
}
// Does not go through forward, so it answers even when the library object could not be created.
QF305DLL_API int CARDSCAN_CALL ZOLT_GetDLLVersion(char* version) {
    if (version == nullptr) return chipreader::result::kInvalidArgument;
    // Five bytes are four characters and the terminating zero, so the caller's buffer needs at
    // least 5.
    std::memcpy(version, "V2.1", 5);
    return chipreader::result::kOk;
}

} // extern "C"
