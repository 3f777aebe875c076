/*
 * Drives one scanner from a worker thread, one pass per card or per poll for a card. The result of
 * a pass stays in lastCode_, and the next pass chooses its branch by it, so changing what is
 * stored there changes what happens next. However the loop ends, finish() runs once, performs the
 * closing card action and releases the device. Status texts travel through the mailbox, which is
 * filled before the window is told to show it.
 */
#include "ScanSession.h"

#include <cstdio>

namespace demo {

namespace {

using std::chrono::milliseconds;

class Worker {
public:
    Worker(int device, ScanSessionContext& context) : device_(device), c_(context) {}

    void run() {
        // The flag is looked at only between passes, so a stop request lets the current card run
        // through, its waits included.
        while (!c_.scanStopped.load()) {
            if (!pass()) break;
        }
        finish();
    }

private:
    // One pass; false when the loop ends.
    bool pass() {
        char counter[32];
        std::snprintf(counter, sizeof counter, "%d / %d", done_ + 1, c_.settings.ScanNum);
        c_.host.postCounterText(counter);

        // This is the code left by the previous pass. Codes without a case, 0 and 19 among them,
        // lead to a new card cycle.
        switch (lastCode_) {
        case 2:
        case 17:
        case 22:
            c_.host.sendCode(lastCode_);
            return false;
        case 6:
            announce(Text::TimeoutRetain, false);
            call([&] { return c_.sdk.RetainIdCard(device_); });
            c_.sleep(milliseconds(2000));
            return true;
        case 8: return clearJam();
        case 7:
        case 20:
            c_.host.sendCode(lastCode_);
            return true;
        default: return cardCycle();
        }
    }

    bool clearJam() {
        c_.host.sendCode(8);
        // Up to three tries, with 500 ms after each failed one. A success leaves 0 in lastCode_,
        // so the next pass looks for a card again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            lastCode_ = call([&] { return c_.sdk.BackIdCard(device_); });
            if (lastCode_ == 0) return true;
            c_.sleep(milliseconds(500));
        }
        c_.mailbox.put(text(Text::DeviceError, c_.language));
        c_.host.postStatus(false);
        // Keeps the error text up for a while, because finish() soon replaces it with
        // ScanFinished.
        c_.sleep(milliseconds(2000));
        return false;
    }

    bool cardCycle() {
        lastCode_ = call([&] { return c_.sdk.CheckHaveIdCard(device_, 100); });
        if (lastCode_ != 0) {
            // Here 6 comes from the check for a card, not from a card stuck inside. Stored as 19
            // it makes the next pass check again; left as 6 it would lead to the branch that
            // retains a card.
            if (lastCode_ == 6) lastCode_ = 19;
            c_.host.sendCode(lastCode_);
            return true;
        }
        announce(Text::StartScanCard, true);
        if (c_.settings.Read2IDInfo != 0) {
            announce(Text::ReadingCardInfo, true);
            c_.host.sendReadCardInfo(device_);
        }
        lastCode_ = call([&] { return c_.sdk.StartScanIdCard(device_); });
        if (lastCode_ != 0) {
            if (lastCode_ == 2) call([&] { return c_.sdk.OpenConnection(device_); });
            c_.host.sendCode(lastCode_);
            return true;
        }
        announce(Text::ReadingImage, true);
        c_.host.sendReadImage(device_);
        announce(Text::BackingCard, true);
        // Each step runs only if the one before it failed: move the card back, then a soft reset,
        // then a full reset. The gate is released between them.
        if (call([&] { return c_.sdk.BackIdCardToRerec(device_); }) != 0 &&
            call([&] { return c_.sdk.SoftResetDevice(device_, 0); }) != 0)
            call([&] { return c_.sdk.ResetDevice(device_); });

        DevStatus status{};
        lastCode_ = call([&] { return c_.sdk.GetDevStatus(device_, &status); });
        if (status.cardInSlot == 0 && status.cardInside == 0 && status.cardAtRerec == 0) {
            // The operator's only sign that the card went: its own status, with the error icon.
            // The card is not counted.
            announce(Text::CardTakenAway, false);
            return true;
        }
        if (lastCode_ != 0) {
            c_.host.sendCode(lastCode_);
            return true;
        }
        c_.mailbox.put(text(Text::ScanImageOk, c_.language));
        c_.host.postStatus(true);
        // Only a card that got this far is counted. With ScanNum 3 the third card ends the loop
        // without the interval wait; with 0 the first count is already 1, so the session runs
        // until something else ends it.
        if (++done_ == c_.settings.ScanNum) return false;
        c_.sleep(milliseconds(c_.settings.ScanIntervalTime));
        return true;
    }

    void finish() {
        switch (c_.settings.ActionAfterScan) {
        // The card action needs the connection, so it comes before CloseConnection. Other values
        // leave the card where it is.
        case 0: call([&] { return c_.sdk.BackAndHoldIdCard(device_); }); break;
        case 1: call([&] { return c_.sdk.BackIdCard(device_); }); break;
        case 2: call([&] { return c_.sdk.RetainIdCard(device_); }); break;
        case 3: call([&] { return c_.sdk.BackIdCardToRerec(device_); }); break;
        default: break;
        }
        // Also set when the count or a device code ended the loop, so that whoever reads the flag
        // sees the session as over.
        c_.scanStopped.store(true);
        call([&] { return c_.sdk.CloseConnection(device_); });
        c_.host.postButtons(Situation::Ready);
        announce(Text::ScanFinished, true);
        c_.host.postCounterText({});
    }

    void announce(Text id, bool ok) {
        c_.mailbox.put(text(id, c_.language));
        c_.host.sendStatus(ok);
    }

    // The worker's own SDK calls are made under the gate; requests to the window are not, since
    // the window's SDK calls on the worker's behalf happen while the worker waits.
    template <class Call> int call(Call&& sdkCall) {
        // The mutex is not recursive: an sdkCall that used call() again would deadlock.
        std::lock_guard lock(c_.gate);
        return sdkCall();
    }

    const int device_;
    ScanSessionContext& c_;
    int done_ = 0;
    // Starting at 0 sends the first pass straight to cardCycle().
    int lastCode_ = 0;
};

} // namespace

void runScanSession(int device, ScanSessionContext& context) { Worker(device, context).run(); }

} // namespace demo
