#pragma once
// Which of the eight state-dependent buttons are enabled in each situation of the main window.
// The verification-code buttons, the clear button and the device list are never disabled.

namespace demo {

enum class Situation {
    StartUp,      // as the window first shows
    Ready,        // devices found; a session, calibration or firmware command ended
    NoDevices,    // enumeration found none
    Scanning,     // a session runs
    Maintaining,  // a calibration or firmware update runs
};

struct ButtonStates {
    bool enumerate, startScan, stopScan, settings, exit, cisCalibrate, sensorCalibrate, firmwareUpdate;
    bool operator==(const ButtonStates&) const = default;
};

constexpr ButtonStates buttonStates(Situation situation) {
    switch (situation) {
    case Situation::Ready: return {true, true, false, true, true, true, true, true};
    case Situation::Scanning: return {false, false, true, false, false, false, false, false};
    case Situation::Maintaining: return {false, false, false, false, false, false, false, false};
    case Situation::StartUp:
    case Situation::NoDevices: break;
    }
    return {true, false, false, false, true, false, false, false};
}

} // namespace demo
