// A scanner SDK that lacks one function (OMIT_<name>), for the loader's error paths. Every entry
// point answers 0; none is called by the tests.
#define KV27DLL_BUILDING
#include "KV27DLL.h"

// Each use defines one exported function. C linkage keeps the name unmangled, so a lookup by plain
// name finds it, and default visibility keeps it exported even in a build that hides symbols. The
// parameters stay unnamed because the body reads none of them. C linkage allows no overloads, so a
// parameter list must match any declaration of the same name in the header.
#define ENTRY(name, ...)                                                                                     \
    extern "C" __attribute__((visibility("default"))) int name(__VA_ARGS__) { return 0; }

// Output arguments are left untouched: this entry answers 0 and the caller's count keeps its old
// value. Defining OMIT_GetID2Info drops just that export, while GetID2InfoEx stays. A further name
// can be left out only once its entry has its own #ifndef guard.
ENTRY(EnumScannerDevice, int*, unsigned int*)
ENTRY(OpenConnection, int)
ENTRY(CloseConnection, int)
ENTRY(CheckHaveIdCard, int, int)
#ifndef OMIT_TakeOutIdCard
ENTRY(TakeOutIdCard, int)
#endif
ENTRY(StartScanIdCard, int)
ENTRY(SavePicToMemory, int, uint8_t*, uint8_t*, int*, int*)
ENTRY(SavePicToFile, int, const char*, const char*, int)
ENTRY(SavePicToFileII, int, const uint8_t*, int, const char*, int, float)
ENTRY(RetainIdCard, int)
ENTRY(BackIdCard, int)
ENTRY(BackAndHoldIdCard, int)
#ifndef OMIT_GetID2Info
ENTRY(GetID2Info, int, ID2Info*)
#endif
ENTRY(GetID2InfoEx, int, ID2Info*, const char*)
ENTRY(GetIDInfoForeign, int, IDInfoForeign*, const char*)
ENTRY(GetIDCardType, int, int*)
ENTRY(GetIDInfoGAT, int, IDInfoGAT*, const char*)
ENTRY(GetIDCardInfo, int, char*, int)
ENTRY(GetLastErrorCode, void)
ENTRY(GetLastErrorStr, char*, int)
ENTRY(GetFWVersion, int, char*)
ENTRY(GetSWVersion, char*)
ENTRY(GetDevStatus, int, DevStatus*)
ENTRY(GetDevStatusEx, int, char*, int)
ENTRY(ResetDevice, int)
ENTRY(SoftResetDevice, int, int)
ENTRY(UpdateOnLine, int, const char*)
ENTRY(CISCalibrate, int)
ENTRY(SensorCalibrate, int)
ENTRY(SetButtonEnable, int, int)
ENTRY(SetAutoFeedEnable, int, int)
ENTRY(SetInitFeedMode, int, int)
ENTRY(SetHeadFileFormat, int, int)
ENTRY(GetID2InfoFromImage, int, const uint8_t*, int, const uint8_t*, int, ID2Info*)
ENTRY(GetPassportInfoFromImage, int, const uint8_t*, int, const uint8_t*, int, int*, TWCardInfo*, HKCardInfo*)
ENTRY(BackIdCardToRerec, int)
ENTRY(SetIniDPI, int, int)
ENTRY(DNCode_CtrlVersion, int, char*)
ENTRY(DNCode_Input, int, const char*, const char*, const char*, char*)
ENTRY(DNCode_Validation, int, const char*, const char*, const char*, const char*, const char*, const char*, char*,
      char*, char*)
#ifndef OMIT_GetReadCardTryTime
ENTRY(GetReadCardTryTime, int, int*)
#endif
