/*
 * Drives one device as a small state machine: each pass acts on the code the previous one left in
 * lastCode_, either reacting to it or polling for a card, scanning it and handing the result to
 * the sink. The loop ends when a pass answers false or the stop flag is seen between two passes,
 * so a scan under way is completed first. Leaving the loop leads to the card action, the close and
 * the final count.
 */
#include "ScanSession.h"

namespace service {

namespace {

using std::chrono::milliseconds;

class Session {
public:
    Session(const scannersdk::ScannerSdk& sdk, int device, const SessionOptions& options, ScanBuffers& buffers,
            const std::atomic<bool>& stop, SessionSink& sink)
        : sdk_(sdk), device_(device), o_(options), buffers_(buffers), stop_(stop), sink_(sink) {}

    void run() {
        // A failed opening skips finish(): there is no connection to close or to move a card on,
        // so the sink gets the code and an end with 0 cards.
        if (const int opened = sdk_.OpenConnection(device_); opened != 0) {
            report(opened);
            sink_.ended(0);
            return;
        }
        while (!stop_.load()) {
            if (!pass()) break;
        }
        finish();
    }

private:
    // False ends the session. Codes without a case of their own, 0 and 19 among them, lead to
    // another poll for a card.
    bool pass() {
        switch (lastCode_) {
        case 2:
        case 17:
        case 22: report(lastCode_); return false;
        case 6:
            sdk_.RetainIdCard(device_);
            o_.sleep(milliseconds(2000));
            return true;
        case 8: return clearJam();
        case 7:
        case 20:
            // The code stays until the operator acts; asked again after a short wait, not in a spin.
            report(lastCode_);
            o_.sleep(milliseconds(100));
            lastCode_ = 0;
            return true;
        default: return cardCycle();
        }
    }

    // A successful ejection leaves lastCode_ at 0, so the next pass polls again. Three failures
    // wait 500 ms each and 2000 ms more before the session ends.
    bool clearJam() {
        report(8);
        for (int attempt = 0; attempt < 3; ++attempt) {
            lastCode_ = sdk_.BackIdCard(device_);
            if (lastCode_ == 0) return true;
            o_.sleep(milliseconds(500));
        }
        o_.sleep(milliseconds(2000));
        return false;
    }

    bool cardCycle() {
        lastCode_ = sdk_.CheckHaveIdCard(device_, 100);
        if (lastCode_ != 0) {
            // Left at 6, the code would make the next pass retain a card; 19 takes the default
            // branch instead.
            if (lastCode_ == 6) lastCode_ = 19;  // no card yet: the device is free
            report(lastCode_);
            return true;
        }
        sink_.cardPresent();
        ScanResult result = scanCardInSlot(sdk_, device_, o_.scan, buffers_);
        // A card whose scan failed is not counted, and the next pass acts on the code. Any other
        // failure is reported below, and the card can still be counted.
        if (result.scanCode != 0) {
            lastCode_ = result.scanCode;
            if (lastCode_ == 2) sdk_.OpenConnection(device_);
            report(lastCode_);
            return true;
        }
        if (result.failure != ScanFailure::None) report(result.code);
        // Each reset is tried only when the step before it failed.
        if (sdk_.BackIdCardToRerec(device_) != 0 && sdk_.SoftResetDevice(device_, 0) != 0) sdk_.ResetDevice(device_);

        DevStatus status{};
        lastCode_ = sdk_.GetDevStatus(device_, &status);
        if (status.cardInSlot == 0 && status.cardInside == 0 && status.cardAtRerec == 0) {
            sink_.cardRemoved();  // taken away before it was done: not counted
            return true;
        }
        if (lastCode_ != 0) {
            report(lastCode_);
            return true;
        }
        // Lets a code sent before this card be sent again after it, such as the 19 of an empty
        // slot.
        lastReported_ = 0;
        sink_.card(++done_, result);
        // With a count of 3 the third card ends the session; a count of 0 never matches, as done_
        // is at least 1 here.
        return done_ != o_.count;
    }

    void finish() {
        switch (o_.scan.after) {
        case CardAction::Hold: sdk_.BackAndHoldIdCard(device_); break;
        case CardAction::Back: sdk_.BackIdCard(device_); break;
        case CardAction::Retain: sdk_.RetainIdCard(device_); break;
        case CardAction::Rerecognise: sdk_.BackIdCardToRerec(device_); break;
        }
        sdk_.CloseConnection(device_);
        sink_.ended(done_);
    }

    void report(int code) {
        if (code == lastReported_) return;
        lastReported_ = code;
        sink_.code(code);
    }

    const scannersdk::ScannerSdk& sdk_;
    const int device_;
    const SessionOptions& o_;
    ScanBuffers& buffers_;
    const std::atomic<bool>& stop_;
    SessionSink& sink_;
    int done_ = 0;
    int lastCode_ = 0;
    int lastReported_ = -1;
};

} // namespace

void runScanSession(const scannersdk::ScannerSdk& sdk, int device, const SessionOptions& options, ScanBuffers& buffers,
                    const std::atomic<bool>& stop, SessionSink& sink) {
    Session(sdk, device, options, buffers, stop, sink).run();
}

} // namespace service
