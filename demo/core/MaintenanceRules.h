#pragma once
// The maintenance and verification-code commands' parts that need no window: what each command
// does while a firmware update holds the SDK, the update's opening steps and its progress, and
// the verification requests with their result texts. Both front ends run these and only show
// the outcome.
#include "ScanSession.h"
#include "ScannerSdk.h"
#include "Texts.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace demo {

// An SDK call made outside the scan worker's requests, under the gate the worker and the
// firmware worker hold around theirs.
template <class Call> int gatedCall(SdkGate& gate, Call&& sdkCall) {
    std::lock_guard lock(gate);
    return sdkCall();
}

// ---- While a firmware update runs ------------------------------------------------------------
// The firmware worker holds the gate for the whole update (minutes on a real device): a command
// that needs the SDK would freeze the window until the update ends, so none waits for it.

enum class MainCommand { FirmwareUpdate, Calibration, VerificationCode, StartScan, Close };

enum class DuringUpdate {
    Ignored,   // nothing happens (a second update)
    Refused,   // the status line says Text::WaitForFirmwareUpdate with the error icon
    Deferred,  // as Refused, and the window closes once the update has ended
};

constexpr DuringUpdate duringFirmwareUpdate(MainCommand command) {
    switch (command) {
    case MainCommand::FirmwareUpdate: return DuringUpdate::Ignored;
    case MainCommand::Close: return DuringUpdate::Deferred;
    case MainCommand::Calibration:
    case MainCommand::VerificationCode:
    case MainCommand::StartScan: break;
    }
    return DuringUpdate::Refused;
}

// The progress bar of an update runs from 0 to this, one step a second, and stays full from its
// last step until the update ends.
constexpr int kFirmwareProgressEnd = 40;
constexpr int firmwareProgress(int steps) { return steps < kFirmwareProgressEnd ? steps : kFirmwareProgressEnd; }

// The update's steps before the file is chosen: open the connection (23: the device is in boot
// mode), wait 500 ms, and unless in boot mode read and show the current version.
struct FirmwareOpening {
    bool chooseFile = false;  // false: the command ends here (close the connection, buttons back)
    bool ok = true;           // the status text's icon
    std::string status;       // UTF-8; empty: the status line stays as it is
};
FirmwareOpening openForFirmwareUpdate(const scannersdk::ScannerSdk& sdk, int device, SdkGate& gate,
                                      Language language,
                                      const std::function<void(std::chrono::milliseconds)>& sleep);

// ---- Verification codes ----------------------------------------------------------------------

// What a verification-code command shows: on success a box with the caption and the text, which
// also goes into field 1016; on failure a box captioned "错误码" with the code alone.
struct VerificationAnswer {
    bool succeeded = false;
    int code = 0;
    std::string caption;  // UTF-8
    std::string text;     // UTF-8, lines broken by '\n'
};

// DNCode_CtrlVersion, DNCode_Input (with the first 8 characters of the input-code field, cut to
// the command's 8 bytes at a character boundary) and DNCode_Validation (2 is a success too) for
// a device whose connection is open, each under the gate.
VerificationAnswer queryControlVersion(const scannersdk::ScannerSdk& sdk, int device, SdkGate& gate);
VerificationAnswer sendInputCode(const scannersdk::ScannerSdk& sdk, int device, const std::string& typedUtf8,
                                 SdkGate& gate);
VerificationAnswer requestValidation(const scannersdk::ScannerSdk& sdk, int device, SdkGate& gate);

} // namespace demo
