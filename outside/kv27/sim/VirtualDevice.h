#pragma once
// One virtual scanner: its connection, power and boot state, the feeder with the card that is in
// the device and where it is, the last scan, and the settings a host has changed.

#include "Card.h"
#include "Imaging.h"

#include <chrono>
#include <optional>
#include <string>

namespace kv27 {

using Clock = std::chrono::steady_clock;

// Where the card is: no card, in the slot (fed, or ejected and held), inside the device, at the
// re-recognition position.
enum class Place { None, Slot, Inside, Rerec };

struct VirtualDevice {
    int number = 0;
    std::string firmware; // survives reconnection once updated
    bool firmwareUpdated = false;

    bool open = false;
    bool powered = true;
    bool powerOffPending =
        false; // the card with the powerOff fault was found: the next call finds the power off
    bool bootMode = false;
    bool portLost = false;
    bool busy = false; // a call of this device waits (scanning, updating) with the lock released

    // The feeder: cards fed so far in this session, and when the next one is in the slot.
    int fed = 0;
    // The documents an endless feeder has put in over every session of the device: its mix goes on
    // where the last session left it, as the operator's next card is whichever comes next.
    int documentsFed = 0;
    Clock::time_point nextArrival{};
    std::optional<Card> card;
    std::optional<DrawnCard> drawn; // the card's sides, drawn once
    Place place = Place::None;
    bool held = false;           // ejected and held in the slot (BackAndHoldIdCard)
    bool powerFaultDone = false; // the current card's powerOff fault has happened
    int coverOpenCalls = 0;      // CheckHaveIdCard calls that still find the cover open
    bool jammed = false;
    int jamBacksLeft = 0;
    int retained = 0;

    std::optional<ScanImages> lastScan;
    int lastScanCode = 0;
    int scans = 0;
    int lastTries = 0;

    bool withFileHeader = true;
    std::optional<int> dpiIndex; // SetIniDPI, in place of Configure.ini's "DPI"
    int buttonEnabled = 1, autoFeed = 1, feedMode = 0;

    // A fresh session: everything but the firmware and the host's settings.
    void startSession(const std::string& scenarioFirmware, bool scenarioBootMode, Clock::time_point now);
};

} // namespace kv27
