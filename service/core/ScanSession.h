#pragma once
// A scan session on one device, as the demo program's session runs it: cards are fed through one
// after another until `count` cards are done (0: until stopped), a stop is asked for, or the device
// reports a code that ends a session (port error 2, 17, power off 22, a jam that three ejections do
// not clear); then the card action and the close. Each card is handed on as it is done.
#include "ScanJob.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace service {

class SessionSink {
public:
    virtual ~SessionSink() = default;
    virtual void cardPresent() = 0;
    virtual void card(int index, ScanResult& result) = 0;
    virtual void cardRemoved() = 0;
    // A code the device reported; sent when it differs from the last one sent.
    virtual void code(int code) = 0;
    virtual void ended(int cards) = 0;
};

struct SessionOptions {
    int count = 0;
    ScanOptions scan;
    // Waits, interrupted by a stop; tests may shorten them.
    std::function<void(std::chrono::milliseconds)> sleep;
};

void runScanSession(const scannersdk::ScannerSdk& sdk, int device, const SessionOptions& options, ScanBuffers& buffers,
                    const std::atomic<bool>& stop, SessionSink& sink);

} // namespace service
