#pragma once
// A library folder as an integrator ships it: a copy of libQF305DLL.so with the reader
// simulator, the logging library, the photo decoder and "config.ini" beside it, loaded with
// dlopen like a host program loads it. Each folder is a fresh copy, so each test starts from
// the library's load-time state; unloading runs the library's unload hook.

#include "QF305DLL.h"
#include "TempFolder.h"
#include "platform/SharedLibrary.h"

#include <string>

namespace chipreader::testing {

struct Exports {
    decltype(&ZOLT_InitComm) InitComm;
    decltype(&ZOLT_ResetSAM) ResetSAM;
    decltype(&ZOLT_GetSAMIDToStr) GetSAMIDToStr;
    decltype(&ZOLT_CheckSAMStatus) CheckSAMStatus;
    decltype(&ZOLT_Authenticate) Authenticate;
    decltype(&ZOLT_ReadContent) ReadContent;
    decltype(&ZOLT_ReadContentNet) ReadContentNet;
    decltype(&ZOLT_GetName) GetName;
    decltype(&ZOLT_GetSex) GetSex;
    decltype(&ZOLT_GetBirth) GetBirth;
    decltype(&ZOLT_GetNation) GetNation;
    decltype(&ZOLT_GetID) GetID;
    decltype(&ZOLT_GetAddress) GetAddress;
    decltype(&ZOLT_GetDepartment) GetDepartment;
    decltype(&ZOLT_GetNewAddress) GetNewAddress;
    decltype(&ZOLT_GetISSUE) GetISSUE;
    decltype(&ZOLT_GetEXPIRES) GetEXPIRES;
    decltype(&ZOLT_GetFingerData) GetFingerData;
    decltype(&ZOLT_ID_SexCode) ID_SexCode;
    decltype(&ZOLT_ID_NationCode) ID_NationCode;
    decltype(&ZOLT_SavePhoto) SavePhoto;
    decltype(&ZOLT_SavePhotoNet) SavePhotoNet;
    decltype(&ZOLT_PhotoFileContent) PhotoFileContent;
    decltype(&ZOLT_CloseComm) CloseComm;
    decltype(&ZOLT_GetDLLVersion) GetDLLVersion;
    decltype(&ZOLT_GetidCardNumber) GetidCardNumber;
    decltype(&ZOLT_GetidSignedTime) GetidSignedTime;
    decltype(&ZOLT_GetidCardType) GetidCardType;
};

class LibraryFolder {
  public:
    // Copies the four libraries; writes "config.ini" unless config is null, and the simulator's
    // "sdtapi-sim.ini" when simulatorSetup is not empty.
    LibraryFolder(const char* config, const std::string& simulatorSetup);
    ~LibraryFolder();
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;

    // Loads the library copy, with the temporary folder ($TMPDIR, on Windows %TMP%) pointing at a private ".../Local/Temp" while it loads;
    // false (with a test failure) when it or an export is missing.
    bool load();
    void unload();

    const Exports& api() const { return api_; }
    std::string path() const { return folder_.path() + "/"; }
    std::string file(const std::string& name) const { return folder_.file(name); }
    // Where the library logs when its "config.ini" cannot be written.
    std::string besideTemp() const { return temp_.file("Local/QF-305"); }

  private:
    testing_support::TempFolder folder_;
    testing_support::TempFolder temp_;
    platform::SharedLibrary library_;
    Exports api_{};
};

// A getter's text as UTF-8.
std::string fieldOf(decltype(&ZOLT_GetName) getter, int size = 256);

} // namespace chipreader::testing
