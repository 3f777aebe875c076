#pragma once
// The scan session's worker: feeds cards through one scanner until the count is reached, the
// operator stops it, or the device reports a code that ends it. Everything that touches the card's
// data, the images or the window is asked of the window through ScanHost.
#include "ButtonRules.h"
#include "DemoSettings.h"
#include "ScannerSdk.h"
#include "Texts.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace demo {

// The status text that a worker hands to the window, guarded by one lock.
class StatusMailbox {
public:
    void put(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    std::string copy() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The window's side of a session. "send" requests run on the window's thread while the worker
// waits for them; "post" requests run there later without the worker waiting.
class ScanHost {
public:
    virtual ~ScanHost() = default;
    // Shows the mailbox's text with the OK (true) or error icon.
    virtual void sendStatus(bool ok) = 0;
    virtual void postStatus(bool ok) = 0;
    // Shows a scanner code's text.
    virtual void sendCode(int code) = 0;
    // Reads and shows the chip data of the card in the device.
    virtual void sendReadCardInfo(int device) = 0;
    // Fetches, recognises, saves and lists the images of the device's last scan.
    virtual void sendReadImage(int device) = 0;
    virtual void postCounterText(const std::string& text) = 0;
    virtual void postButtons(Situation situation) = 0;
};

// Serialises the worker's own SDK calls with SDK calls that the window makes outside the worker's
// requests (the verification-code commands, which may run during a session).
using SdkGate = std::mutex;

struct ScanSessionContext {
    const scannersdk::ScannerSdk& sdk;
    DemoSettings settings;  // as in force when the session started
    Language language;
    std::atomic<bool>& scanStopped;
    StatusMailbox& mailbox;
    ScanHost& host;
    SdkGate& gate;
    // How the worker waits; tests may shorten the waits.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Runs the session's loop and its end steps for `device`; returns when the session has ended.
void runScanSession(int device, ScanSessionContext& context);

} // namespace demo
