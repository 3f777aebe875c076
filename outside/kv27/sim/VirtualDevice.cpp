/*
 * Resets a device for a new connection, with the feeder back at its first card and that card due
 * at once.
 */
#include "VirtualDevice.h"

namespace kv27 {

void VirtualDevice::startSession(const std::string& scenarioFirmware, bool scenarioBootMode,
                                 Clock::time_point now) {
    if (!firmwareUpdated) firmware = scenarioFirmware;
    open = true;
    powered = true;
    powerOffPending = false;
    // An updated device ignores the scenario's boot mode, as it does its firmware, so reconnecting
    // doesn't undo an update.
    bootMode = scenarioBootMode && !firmwareUpdated;
    portLost = false;
    fed = 0;
    nextArrival = now;
    card.reset();
    drawn.reset();
    place = Place::None;
    held = false;
    powerFaultDone = false;
    coverOpenCalls = 0;
    jammed = false;
    jamBacksLeft = 0;
    retained = 0;
    lastScan.reset();
    lastScanCode = 0;
    lastTries = 0;
}

} // namespace kv27
