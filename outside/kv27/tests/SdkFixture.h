#pragma once
// The simulator as a host program meets it: a folder like the demo program's "Lib" with copies of
// the SDK and the libraries and files beside it, the scenario and Configure.ini written by the
// test, and the 41 entry points bound by name from the copy loaded at run time.

#include "KV27DLL.h"
#include "TempFolder.h"
#include "platform/SharedLibrary.h"

#include <string>
#include <vector>

namespace kv27test {

struct Sdk {
    decltype(&::EnumScannerDevice) EnumScannerDevice = nullptr;
    decltype(&::OpenConnection) OpenConnection = nullptr;
    decltype(&::CloseConnection) CloseConnection = nullptr;
    decltype(&::CheckHaveIdCard) CheckHaveIdCard = nullptr;
    decltype(&::TakeOutIdCard) TakeOutIdCard = nullptr;
    decltype(&::StartScanIdCard) StartScanIdCard = nullptr;
    decltype(&::SavePicToMemory) SavePicToMemory = nullptr;
    decltype(&::SavePicToFile) SavePicToFile = nullptr;
    decltype(&::SavePicToFileII) SavePicToFileII = nullptr;
    decltype(&::RetainIdCard) RetainIdCard = nullptr;
    decltype(&::BackIdCard) BackIdCard = nullptr;
    decltype(&::BackAndHoldIdCard) BackAndHoldIdCard = nullptr;
    decltype(&::GetID2Info) GetID2Info = nullptr;
    decltype(&::GetID2InfoEx) GetID2InfoEx = nullptr;
    decltype(&::GetIDInfoForeign) GetIDInfoForeign = nullptr;
    decltype(&::GetIDCardType) GetIDCardType = nullptr;
    decltype(&::GetIDInfoGAT) GetIDInfoGAT = nullptr;
    decltype(&::GetIDCardInfo) GetIDCardInfo = nullptr;
    decltype(&::GetLastErrorCode) GetLastErrorCode = nullptr;
    decltype(&::GetLastErrorStr) GetLastErrorStr = nullptr;
    decltype(&::GetFWVersion) GetFWVersion = nullptr;
    decltype(&::GetSWVersion) GetSWVersion = nullptr;
    decltype(&::GetDevStatus) GetDevStatus = nullptr;
    decltype(&::GetDevStatusEx) GetDevStatusEx = nullptr;
    decltype(&::ResetDevice) ResetDevice = nullptr;
    decltype(&::SoftResetDevice) SoftResetDevice = nullptr;
    decltype(&::UpdateOnLine) UpdateOnLine = nullptr;
    decltype(&::CISCalibrate) CISCalibrate = nullptr;
    decltype(&::SensorCalibrate) SensorCalibrate = nullptr;
    decltype(&::SetButtonEnable) SetButtonEnable = nullptr;
    decltype(&::SetAutoFeedEnable) SetAutoFeedEnable = nullptr;
    decltype(&::SetInitFeedMode) SetInitFeedMode = nullptr;
    decltype(&::SetHeadFileFormat) SetHeadFileFormat = nullptr;
    decltype(&::GetID2InfoFromImage) GetID2InfoFromImage = nullptr;
    decltype(&::GetPassportInfoFromImage) GetPassportInfoFromImage = nullptr;
    decltype(&::BackIdCardToRerec) BackIdCardToRerec = nullptr;
    decltype(&::SetIniDPI) SetIniDPI = nullptr;
    decltype(&::DNCode_CtrlVersion) DNCode_CtrlVersion = nullptr;
    decltype(&::DNCode_Input) DNCode_Input = nullptr;
    decltype(&::DNCode_Validation) DNCode_Validation = nullptr;
    decltype(&::GetReadCardTryTime) GetReadCardTryTime = nullptr;

    // Binds every entry point; the names of those missing are returned.
    std::vector<std::string> bind(const platform::SharedLibrary& library);
};

// The files a folder with the SDK needs, all built into the same folder.
const std::vector<std::string>& sdkFolderFiles();

class SimulatorFolder {
  public:
    // Copies the SDK and its files from `binFolder`; the scenario is written before loading.
    explicit SimulatorFolder(const std::string& binFolder);

    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return folder_.file(name); }
    bool complete() const { return complete_; }
    const std::string& missing() const { return missing_; }

    void writeScenario(const std::string& text) const;
    void writeConfigure(const std::string& text) const;

    // Loads the copy and binds the entry points; false (with the reason) when that fails.
    bool load(std::string* error);
    const Sdk& sdk() const { return sdk_; }

  private:
    testing_support::TempFolder folder_;
    bool complete_ = true;
    std::string missing_;
    platform::SharedLibrary library_;
    Sdk sdk_;
};

// A card as the demo program sees one: the images of its scan.
struct ScannedImages {
    int code = -1;
    std::vector<std::uint8_t> first, second;
};

ScannedImages fetchImages(const Sdk& sdk, int dev);

} // namespace kv27test
