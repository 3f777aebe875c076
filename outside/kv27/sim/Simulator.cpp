/*
 * Plays a card scanner's interface on virtual devices, so that a host gets cards, scans, images,
 * chip records, recognition results and error codes from a scenario file. Calls for one device go
 * through deviceCall, which holds the shared mutex, waits while that device is busy, applies
 * scripted answers and connection checks, then runs the call's own lambda. The usual order is
 * openConnection, checkHaveCard to feed a card, startScan to keep its scan, the image and chip
 * calls, and moveCard to clear the way for the next card. Results pass through finish, which
 * remembers failures and writes the trace.
 */
#include "Simulator.h"

#include "ChipRecords.h"
#include "Firmware.h"
#include "Replay.h"
#include "ResultCodes.h"
#include "ScanMaker.h"
#include "Trace.h"
#include "VerificationCodes.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kv27 {

namespace {

// The version calls get no buffer size from the host, so this one is assumed: at most 31 bytes of
// text and the terminator.
constexpr std::size_t kVersionBytes = 32;
constexpr std::size_t kRequestBytes = 512; // the request buffer of the verification commands
constexpr std::size_t kSmallTextBytes = 8; // "0", "1": the validation command's small arguments
// Up to 16 bytes are searched for the terminator, but only codes of at most kMaxInputCode
// characters are accepted.
constexpr std::size_t kInputCodeBytes = 16;
constexpr std::size_t kMaxInputCode = 8;
constexpr std::size_t kInputOutputBytes = 1024;
constexpr std::size_t kFileNameBytes = 1024, kReservedBytes = 2048, kDataBytes = 2048;
constexpr int kMaxSavedSide = 20000; // pixels a side of a saved image may have after scaling
constexpr std::string_view kSoftwareVersion = "KV27DLL-SIM V1.0.0";

// Combines two numbers into one well spread seed with the steps of SplitMix64. Adding 1 to b
// matters: with a and b both 0 the mixing steps would otherwise start from 0 and return 0. Calls
// are nested to fold in more than two numbers.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t z = a + 0x9E3779B97F4A7C15ull * (b + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Copies text into a caller's buffer of `size` bytes, cut and always terminated.
void copyText(char* out, std::size_t size, std::string_view text) {
    // A size of 0 must leave here, because size - 1 would wrap round to a huge count.
    if (out == nullptr || size == 0) return;
    // The cut counts bytes, not characters: 40 bytes of text into a buffer of 32 copies 31 and
    // puts the terminator at index 31.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Paths cross the SDK boundary as GBK text; the file system here speaks UTF-8.
std::string localPath(const char* gbk) {
    // Callers rule out a null path before they come here.
    return platform::gbkToUtf8(gbk);
}

// Also takes flags: a bool converts to int and prints as 0 or 1, which statusText relies on.
std::string number(int value) {
    return std::to_string(value);
}

// Rounds to the nearest whole millimetre, halves away from zero: 12.5 gives 13.
int millimetres(double mm) {
    return static_cast<int>(std::lround(mm));
}

} // namespace

// The parameter is moved into folder_ first and the other two are built from folder_. Members are
// initialised in the order of their declaration, so folder_ must stay declared before them.
Simulator::Simulator(std::string folder)
    : folder_(std::move(folder)), imaging_(folder_), recognition_(folder_) {}

// ---- Frame ----------------------------------------------------------------------------------

void Simulator::loadScenario() {
    // A variable that is set but empty counts as not set, and the file in the simulator's own
    // folder is read.
    const char* configured = std::getenv("KV27_SIM_CONFIG");
    // A new object replaces the old one instead of being filled in place, so calls that still hold
    // the old scenario can go on reading it. Callers hold the mutex.
    scenario_ = std::make_shared<const Scenario>(readScenario(configured != nullptr && *configured != '\0'
                                 ? std::string(configured)
                                 : platform::joinPath(folder_, "kv27-sim.ini")));
}

// Gives the state of a device number, or null when the scenario does not list it. The number is
// checked before devices_ is indexed, so an arbitrary number from the host creates no state.
VirtualDevice* Simulator::device(int dev) {
    // The host may call for a device before it has enumerated or opened one, so the first use
    // reads the scenario.
    if (!scenario_) loadScenario();
    const auto& listed = scenario_->devices;
    if (std::find(listed.begin(), listed.end(), dev) == listed.end()) return nullptr;
    VirtualDevice& d = devices_[dev];
    d.number = dev;
    // Filled only while empty, so that a version set by an update is not overwritten at the next
    // call.
    if (d.firmware.empty()) d.firmware = scenario_->firmware;
    return &d;
}

// The common end of a call; the caller holds the mutex. Success leaves the remembered error alone:
// after a kTimeout and then a kOk, GetLastErrorCode still answers kTimeout.
int Simulator::finish(std::string_view function, const std::string& device, const std::string& arguments,
                      int code) {
    if (code != 0 && function != "GetLastErrorCode" && function != "GetLastErrorStr") lastError_ = code;
    appendTrace(traceLine(function, device, arguments, code));
    return code;
}

// Runs one call on one device. Work gets the device and the lock, so that it can give up the mutex
// while it waits. Needs::Device skips the connection checks, Needs::OpenInBoot asks for a working
// connection, and Needs::Open also refuses boot mode. The order of the checks decides which code a
// device with several troubles answers.
template <class Work>
int Simulator::deviceCall(std::string_view function, int dev, const std::string& arguments, Needs needs,
                          Work&& work) {
    Lock lock(mutex_);
    // The checks sit in a lambda called on the spot, so that each early return still reaches
    // finish below and is traced.
    const int code = [&]() -> int {
        VirtualDevice* d = device(dev);
        if (d == nullptr) return kNoDevice;
        // The wait releases the mutex, so calls for other devices go on while this one is scanning
        // or updating.
        changed_.wait(lock, [&] { return !d->busy; });
        // The call keeps the scenario it started with: a call that waits with the lock released
        // must not see it freed when OpenConnection reads the file again meanwhile.
        const std::shared_ptr<const Scenario> scenario = scenario_;
        // The iterator points into the scenario held by the local pointer above, so it stays valid
        // after work has waited with the mutex released.
        const auto scripted = scenario->results.find(std::string(function));
        const bool hasScript = scripted != scenario->results.end();
        // A scripted failure replaces the call; a scripted success code (0, or 2 of the
        // validation command) lets the call do its work and answers with it.
        if (hasScript && scripted->second != 0 && !(function == "DNCode_Validation" && scripted->second == 2))
            return scripted->second;
        // checkHaveCard only marks the power fault, so the call that found the card still
        // succeeds. The power goes at the device's next call that gets this far, whatever that
        // call needs.
        if (d->powerOffPending) {
            d->powerOffPending = false;
            d->powered = false;
        }
        // A device that is not open answers kNotInitialised even if it is also without power or
        // its port is lost.
        if (needs != Needs::Device) {
            if (!d->open) return kNotInitialised;
            if (!d->powered) return kPowerOff;
            if (d->portLost) return kPortError;
            if (d->bootMode && needs == Needs::Open) return kBootMode;
        }
        const int result = work(*d, lock);
        // A script changes only a success. With DNCode_Validation scripted as 2, work that returns
        // 0 answers 2, while work that refuses its arguments keeps its own code.
        return hasScript && result == 0 ? scripted->second : result;
    }();
    return finish(function, number(dev), arguments, code);
}

// With cards = 3 the answer is yes while fed is 0, 1 or 2, and no at 3. A negative number of cards
// has no end.
bool Simulator::moreCards(const VirtualDevice& d) const {
    // A replay folder without cards feeds nothing. This also keeps feed from dividing by a
    // replayCards of 0.
    if (!scenario_->replay.empty() && scenario_->replayCards == 0) return false;
    return scenario_->cards < 0 || d.fed < scenario_->cards;
}

// Puts the next card into the slot when the path is empty, nothing is jammed, cards are left and
// the gap since the last one is over; otherwise it changes nothing. checkHaveCard calls it on each
// pass of its loop.
void Simulator::feed(VirtualDevice& d, Clock::time_point now) {
    if (d.place != Place::None || d.jammed || !moreCards(d) || now < d.nextArrival) return;
    // Card numbers start at 1, as the fault lists and the [cardN] sections count them.
    const int n = ++d.fed;
    const auto& documents = scenario_->documents;
    // A limited session picks the document by card number; an endless one uses a counter of its
    // own.
    const int index = scenario_->cards < 0 ? d.documentsFed++ : n - 1;
    // The list repeats: with the default three documents and cards = 5, card 4 has index 3, and 3
    // % 3 = 0 gives Resident again.
    const Document document = documents[static_cast<std::size_t>(index) % documents.size()];
    const CardOrder order = readCardOrder(scenario_->path, n, cardValueNames());
    // The seed rests on the scenario's seed, the device and the card number, so the same scenario
    // gives the same card seeds again, and two devices do not share them.
    const std::uint64_t seed =
        mix(mix(scenario_->seed, static_cast<std::uint64_t>(d.number)), static_cast<std::uint64_t>(n));
    // The sides of an earlier card must go, because ensureDrawn takes any sides it finds as those
    // of the current card.
    d.drawn.reset();
    if (!scenario_->replay.empty()) {
        // The folder's cards in turn; one that cannot be read leaves the slot empty, as if the
        // operator had put nothing in. The trace says why, in a line of the replay's own.
        std::optional<ReplayedCard> replayed;
        std::string error;
        const cardsynth::CardDesign* design = imaging_.design(&error);
        // Folder numbers start at 1 and wrap: with replayCards 2, session cards 1, 2 and 3 read
        // folder cards 1, 2 and 1. Without a design nothing is read and the failure branch below
        // follows.
        if (design != nullptr)
            replayed = readReplayCard(scenario_->replay, (n - 1) % scenario_->replayCards + 1, design->width,
                                      design->height, &error);
        // The number n stays used and the place stays None, so the next pass of checkHaveCard's
        // loop goes on to the following card instead of trying this one again.
        if (!replayed) {
            appendTrace(traceLine("ReplayCard", number(d.number), traceText(error.c_str()), kImageProcessingError));
            d.card.reset();
            return;
        }
        // The card takes the session's number and seed, because the fault lists and the scan noise
        // go by them.
        replayed->card.number = n;
        replayed->card.seed = seed;
        // Of a [cardN] section only readTries applies to a replayed card; its document and values
        // come from the folder.
        if (order.readTries) replayed->card.readTries = *order.readTries;
        d.card = std::move(replayed->card);
        // With the sides already set, ensureDrawn has nothing to draw.
        d.drawn = std::move(replayed->drawn);
    } else {
        // Only the card's data is made here. The sides are drawn when a scan, a photo or the
        // recording first needs them.
        d.card = makeCard(document, n, seed, order);
        if (!scenario_->record.empty()) {
            // Recorded as fed, so that the folder's numbers follow the session's without gaps.
            std::string error;
            // A failed recording is only traced; the card is still fed.
            if (!ensureDrawn(d) || !writeReplayCard(scenario_->record, n, *d.card, *d.drawn, &error))
                appendTrace(traceLine("RecordCard", number(d.number), traceText(error.c_str()), kSettingsFileError));
        }
    }
    // Set last, after the branches that can give up, so that a place other than None means that
    // d.card is filled. Other calls read d.card on that condition alone.
    d.place = Place::Slot;
    d.held = false;
    d.powerFaultDone = false;
    // Set for each new card, so that calls left over from an earlier card do not carry over.
    d.coverOpenCalls = scenario_->faults.coverOpen.count(n) != 0 ? scenario_->faults.coverOpenCalls : 0;
}

// Ends a card's stay, whether it was ejected, retained, taken away or freed from a jam. The last
// scan is not touched, so its images can still be saved after the card has gone.
void Simulator::removeCard(VirtualDevice& d, Clock::time_point now) {
    d.card.reset();
    d.drawn.reset();
    d.place = Place::None;
    d.held = false;
    // The gap runs from the removal, not from the moment the card was fed.
    d.nextArrival = now + std::chrono::milliseconds(scenario_->gapMs);
    // Wakes a checkHaveCard waiting in another thread, so that it works out its next look from the
    // new arrival time.
    changed_.notify_all();
}

// Provides the sides of the current card and tells whether they can be used. They are drawn once
// and kept, so the scans and the chip photo of one card come from the same drawing.
bool Simulator::ensureDrawn(VirtualDevice& d) {
    // A replayed card comes with its sides; the scan still lays them out by the design.
    if (d.drawn) return imaging_.design(nullptr) != nullptr;
    if (!d.card) return false;
    std::string error;
    d.drawn = imaging_.draw(*d.card, &error);
    return d.drawn.has_value();
}

// Lets time pass as a real device would. The busy flag keeps other calls for this device waiting
// in deviceCall, while the released mutex lets other devices work.
void Simulator::busyWait(VirtualDevice& d, Lock& lock, Clock::time_point until) {
    d.busy = true;
    // changed_ is shared by all devices, so a wait may end early for a reason that has nothing to
    // do with this one. A time already past skips the loop.
    while (Clock::now() < until)
        changed_.wait_until(lock, until);
    d.busy = false;
    // Calls held up in deviceCall wait for the busy flag to fall and need this wake-up.
    changed_.notify_all();
}

// ---- Devices and connection ------------------------------------------------------------------

int Simulator::enumerate(int* devices, unsigned int* count) {
    Lock lock(mutex_);
    // Each enumeration reads the file anew, so changes to the device list show without a restart.
    loadScenario();
    int code = kOk;
    if (devices == nullptr || count == nullptr) {
        code = kInvalidArgument;
    } else {
        // The host's array gets the whole list and no size is passed, so it must have room for
        // kMaxDevices numbers.
        const auto& listed = scenario_->devices;
        for (std::size_t i = 0; i < listed.size(); ++i)
            devices[i] = listed[i];
        *count = static_cast<unsigned int>(listed.size());
        // An empty list is still reported with a count of 0 besides the error code.
        if (listed.empty()) code = kNoDevice;
        // Here a scripted answer replaces any code, and only after the list has been written, so
        // the host gets the devices even with a scripted failure.
        const auto scripted = scenario_->results.find("EnumScannerDevice");
        if (scripted != scenario_->results.end()) code = scripted->second;
    }
    return finish("EnumScannerDevice", "-", "", code);
}

int Simulator::openConnection(int dev) {
    {
        // The block ends the lock before deviceCall takes the same mutex. Holding it across the
        // call would make the thread wait for itself.
        Lock lock(mutex_);
        loadScenario();
    }
    // Only a listed device is needed, since this is the call that brings a closed, lost or
    // powered-off connection back.
    return deviceCall("OpenConnection", dev, "", Needs::Device, [&](VirtualDevice& d, Lock&) -> int {
        // A working connection keeps its session (another window of the host may open the device
        // while a scan session runs); a closed, lost or powered-off one starts afresh.
        if (!d.open || d.portLost || !d.powered)
            d.startSession(scenario_->firmware, scenario_->bootMode, Clock::now());
        changed_.notify_all();
        // A device in boot mode answers kBootMode each time it is opened, until UpdateOnLine ends
        // that mode.
        return d.bootMode ? kBootMode : kOk;
    });
}

int Simulator::closeConnection(int dev) {
    return deviceCall("CloseConnection", dev, "", Needs::Device, [&](VirtualDevice& d, Lock&) -> int {
        // Only the flag changes; the card and the last scan are left as they are.
        d.open = false;
        // Wakes a checkHaveCard that is waiting on this device, which then answers
        // kNotInitialised.
        changed_.notify_all();
        return kOk;
    });
}

// ---- Card movement ---------------------------------------------------------------------------

int Simulator::checkHaveCard(int dev, int timeoutMs) {
    return deviceCall(
        "CheckHaveIdCard", dev, number(timeoutMs), Needs::Open, [&](VirtualDevice& d, Lock& lock) -> int {
            if (timeoutMs < 0) return kInvalidArgument;
            if (d.jammed) return kCardJam;
            // The wait is capped at 600000 ms, ten minutes, however long the host asks for.
            const auto deadline = Clock::now() + std::chrono::milliseconds(std::min(timeoutMs, 600000));
            // The operator takes a card that came back to him before he puts in the next one.
            if (d.place == Place::Rerec || (d.place == Place::Slot && d.held)) removeCard(d, Clock::now());
            // Each pass tries to feed a card, reports one that is there, or sleeps until something
            // can change.
            for (;;) {
                const auto now = Clock::now();
                feed(d, now);
                if (d.place != Place::None) {
                    // The card is already in the slot while the cover counts as open. With
                    // coverOpenCalls 1 the first call answers kCoverOpen and the second finds the
                    // same card.
                    if (d.coverOpenCalls > 0) {
                        --d.coverOpenCalls;
                        return kCoverOpen;
                    }
                    // powerFaultDone lets the fault strike once a card, so checking the same card
                    // again does not switch the device off a second time.
                    if (!d.powerFaultDone && scenario_->faults.powerOff.count(d.card->number) != 0) {
                        d.powerFaultDone = true;
                        d.powerOffPending = true;
                    }
                    return kOk;
                }
                // Tested after feeding, so a timeout of 0 still takes one look and can find a card
                // that is due.
                if (now >= deadline) return kTimeout;
                // With no cards left only the deadline matters; otherwise the sleep ends as soon
                // as the next card is due, if that comes first.
                const auto until = moreCards(d) ? std::min(deadline, d.nextArrival) : deadline;
                changed_.wait_until(lock, until);
                // Another thread may have closed the connection while the mutex was released.
                if (!d.open) return kNotInitialised;
            }
        });
}

// Does all five ways of moving a card out of the path, which differ in where the card ends up and
// whether it is counted.
int Simulator::moveCard(int dev, Movement movement) {
    // Indexed by the value of the movement, so the names must stay in the order of the Movement
    // enumerators.
    static constexpr std::string_view kNames[] = {"TakeOutIdCard", "RetainIdCard", "BackIdCard",
                                                  "BackAndHoldIdCard", "BackIdCardToRerec"};
    return deviceCall(kNames[static_cast<int>(movement)], dev, "", Needs::Open,
                      [&](VirtualDevice& d, Lock&) -> int {
                          const auto now = Clock::now();
                          // While a card is jammed only Back helps. With jamBacks 2 the first Back
                          // leaves 1 and still answers kCardJam; the second reaches 0, clears the
                          // jam and removes the card.
                          if (d.jammed) {
                              if (movement != Movement::Back || --d.jamBacksLeft > 0) return kCardJam;
                              d.jammed = false;
                              removeCard(d, now);
                              return kOk;
                          }
                          if (d.place == Place::None) return kTimeout;
                          // Looked up before the switch, because removeCard clears d.card.
                          const bool takenAway = scenario_->faults.takenAway.count(d.card->number) != 0;
                          switch (movement) {
                          // Both let the card go at once, so the next one may arrive after the
                          // gap.
                          case Movement::TakeOut:
                          case Movement::Back:
                              removeCard(d, now);
                              break;
                          case Movement::Retain:
                              // The count is reported by both status calls.
                              ++d.retained;
                              removeCard(d, now);
                              break;
                          // The card stays in the slot and can be scanned again. The held mark
                          // tells it from a newly fed one: checkHaveCard removes a held card and
                          // feeds the next instead of finding the old one again.
                          case Movement::BackAndHold:
                              if (takenAway)
                                  removeCard(d, now);
                              else
                                  d.place = Place::Slot, d.held = true;
                              break;
                          // The card waits at the other position, where startScan can still take
                          // it in; the next checkHaveCard removes it.
                          case Movement::ToRerec:
                              if (takenAway)
                                  removeCard(d, now);
                              else
                                  d.place = Place::Rerec, d.held = false;
                              break;
                          }
                          return kOk;
                      });
}

// Draws the card if needed, scans it with the current settings and keeps the images for the save
// calls. A card already inside may be scanned again.
int Simulator::startScan(int dev) {
    return deviceCall("StartScanIdCard", dev, "", Needs::Open, [&](VirtualDevice& d, Lock& lock) -> int {
        // Taken before the work, so that scanMs covers the whole call: with scanMs 1000 and 300 ms
        // spent on drawing and scanning, about 700 ms are waited. Work that takes longer adds no
        // wait.
        const auto start = Clock::now();
        if (d.jammed) return kCardJam;
        if (d.place == Place::None) return kTimeout;
        const int n = d.card->number;
        // The card counts as inside from here on, and a new scan is refused until Back or a reset
        // has cleared the jam.
        if (scenario_->faults.jam.count(n) != 0) {
            d.jammed = true;
            d.jamBacksLeft = scenario_->faults.jamBacks;
            d.place = Place::Inside;
            return kCardJam;
        }
        // The card stays where it was. Calls that need a connection answer kPortError until the
        // device is opened again.
        if (scenario_->faults.portLost.count(n) != 0) {
            d.portLost = true;
            return kPortError;
        }
        d.place = Place::Inside;
        d.held = false;
        // Read for each scan, so an edited file takes effect with the next one.
        ScanSettings settings = readScanSettings(platform::joinPath(folder_, "Configure.ini"), d.number);
        // A resolution set by SetIniDPI goes before the one in the file.
        if (d.dpiIndex) settings.dpi = dpiOfIndex(*d.dpiIndex);
        if (!ensureDrawn(d)) return kSettingsFileError;
        int code = kOk;
        // The scan counter goes into the seed, so a second scan of the same card gets a seed of
        // its own, and a repeated run gets the same ones.
        const std::uint64_t seed = mix(d.card->seed, static_cast<std::uint64_t>(++d.scans));
        d.lastScan = imaging_.scan(*d.drawn, settings,
                                   {scenario_->noise, scenario_->blur, scenario_->skew, scenario_->deskew},
                                   seed, &code);
        // Kept because SavePicToMemory answers it again along with the images.
        d.lastScanCode = code;
        // Comes after the state is complete: calls that were waiting for the device then find the
        // new scan.
        busyWait(d, lock, start + std::chrono::milliseconds(scenario_->scanMs));
        return code;
    });
}

// ---- Images ----------------------------------------------------------------------------------

int Simulator::savePicToMemory(int dev, std::uint8_t* buffer1, std::uint8_t* buffer2, int* len1, int* len2) {
    const std::string arguments = tracePointer(buffer1) + " " + tracePointer(buffer2);
    return deviceCall("SavePicToMemory", dev, arguments, Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        // buffer2 is not tested yet, because a merged scan does not need it; the test follows once
        // the settings are known.
        if (buffer1 == nullptr || len1 == nullptr || len2 == nullptr) return kInvalidArgument;
        if (!d.lastScan) return kNoImage;
        const ScanImages& scan = *d.lastScan;
        if (!scan.settings.merge && buffer2 == nullptr) return kInvalidArgument;
        std::vector<std::uint8_t> first, second;
        // A merged scan fills only the first buffer, and the second length becomes 0. decodeSides
        // takes such a length as the sign of a merged image, so the host can pass both straight
        // on.
        if (scan.settings.merge) {
            first = bitmapFile(cardsynth::stacked(scan.front.image, scan.back.image), scan.settings.dpi,
                               d.withFileHeader);
        } else {
            first = bitmapFile(scan.front.image, scan.settings.dpi, d.withFileHeader);
            second = bitmapFile(scan.back.image, scan.settings.dpi, d.withFileHeader);
        }
        // Both sizes are tested before the first copy, since the host's buffers are taken to hold
        // no more than this, and a refused call must not leave one of them filled.
        if (first.size() > KV27_IMAGE_BUFFER_BYTES || second.size() > KV27_IMAGE_BUFFER_BYTES)
            return kOutOfMemory;
        std::memcpy(buffer1, first.data(), first.size());
        if (!second.empty()) std::memcpy(buffer2, second.data(), second.size());
        *len1 = static_cast<int>(first.size());
        *len2 = static_cast<int>(second.size());
        // The images are handed over even when the scan itself ended with another code than kOk.
        return d.lastScanCode;
    });
}

namespace {

// Translates the host's format number; anything other than 0, 1 or 2 gives nothing, which the
// callers answer with kInvalidArgument.
std::optional<platform::ImageFileType> fileTypeOf(int format) {
    switch (format) {
    case 0:
        return platform::ImageFileType::Bmp;
    case 1:
        return platform::ImageFileType::Jpeg;
    case 2:
        return platform::ImageFileType::Png;
    default:
        return std::nullopt;
    }
}

} // namespace

int Simulator::savePicToFile(int dev, const char* frontPath, const char* backPath, int format) {
    const std::string arguments = traceText(frontPath) + " " + traceText(backPath) + " " + number(format);
    return deviceCall("SavePicToFile", dev, arguments, Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        const auto type = fileTypeOf(format);
        if (!type || frontPath == nullptr || *frontPath == '\0') return kInvalidArgument;
        if (!d.lastScan) return kNoImage;
        const ScanImages& scan = *d.lastScan;
        // Both sides go into one file at frontPath, and backPath is not looked at.
        if (scan.settings.merge)
            return platform::writeImageFile(cardsynth::stacked(scan.front.image, scan.back.image),
                                            localPath(frontPath), *type)
                       ? kOk
                       : kImageProcessingError;
        if (backPath == nullptr || *backPath == '\0') return kInvalidArgument;
        // The back is written only after the front has succeeded. If the back then fails, the
        // front file stays on disk.
        const bool written = platform::writeImageFile(scan.front.image, localPath(frontPath), *type) &&
                             platform::writeImageFile(scan.back.image, localPath(backPath), *type);
        return written ? kOk : kImageProcessingError;
    });
}

int Simulator::savePicToFileII(int dev, const std::uint8_t* data, int length, const char* path, int format,
                               float scale) {
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%g", static_cast<double>(scale));
    const std::string arguments =
        number(length) + " " + traceText(path) + " " + number(format) + " " + scaleText;
    // The image comes from the host, so the device need not be open.
    return deviceCall("SavePicToFileII", dev, arguments, Needs::Device, [&](VirtualDevice&, Lock&) -> int {
        const auto type = fileTypeOf(format);
        // Written as a negated range so that a scale that is not a number is refused too, since
        // each comparison with it is false.
        if (!type || path == nullptr || *path == '\0' || !(scale > 0.0f && scale <= 4.0f))
            return kInvalidArgument;
        auto side = readSideBitmap(data, length);
        if (!side) return kInvalidArgument;
        platform::Image image = std::move(side->image);
        if (scale != 1.0f) {
            const long width = std::lround(image.width * static_cast<double>(scale));
            const long height = std::lround(image.height * static_cast<double>(scale));
            // Tested before the sizes are narrowed to int. A side of 1 pixel at scale 0.4 rounds
            // to 0 and is refused.
            if (width < 1 || height < 1 || width > kMaxSavedSide || height > kMaxSavedSide)
                return kInvalidArgument;
            image = resized(image, static_cast<int>(width), static_cast<int>(height));
        }
        return platform::writeImageFile(image, localPath(path), *type) ? kOk : kImageProcessingError;
    });
}

// ---- Chip ------------------------------------------------------------------------------------

int Simulator::cardType(int dev, int* type) {
    return deviceCall("GetIDCardType", dev, "", Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        if (type == nullptr) return kInvalidArgument;
        if (d.place == Place::None) return kTimeout;
        // A document without a chip answers kNoChipData and leaves the host's value untouched.
        const auto chip = chipType(d.card->document);
        if (!chip) return kNoChipData;
        *type = *chip;
        return kOk;
    });
}

// Writes the chip photo under one name per device, such as photo1.bmp, so each read replaces the
// picture before it. On kInvalidArgument or kSettingsFileError the callers give up; kChipDataError
// means that only the photo is missing.
int Simulator::writePhoto(VirtualDevice& d, const char* folder, std::size_t fieldSize, std::string& path) {
    if (folder == nullptr || !platform::folderExists(localPath(folder))) return kInvalidArgument;
    // The record holds the path as GBK text, as the host gave the folder.
    path = platform::joinPath(localPath(folder), "photo" + std::to_string(d.number) + ".bmp");
    // The length is counted in GBK bytes, as the record stores it, with room for the terminator: a
    // field of 100 bytes takes a path of at most 99.
    if (platform::utf8ToGbk(path).size() >= fieldSize) return kInvalidArgument;
    if (!ensureDrawn(d)) return kSettingsFileError;
    if (!platform::writeImageFile(imaging_.photo(*d.drawn, *d.card), path, platform::ImageFileType::Bmp)) {
        // The record must not name a picture that was not written.
        path.clear();
        return kChipDataError;
    }
    return kOk;
}

int Simulator::readResident(int dev, ID2Info* info, const char* folder, bool withPhoto) {
    const std::string arguments = withPhoto ? traceText(folder) : "";
    return deviceCall(withPhoto ? "GetID2InfoEx" : "GetID2Info", dev, arguments, Needs::Open,
                      [&](VirtualDevice& d, Lock&) -> int {
                          if (info == nullptr || (withPhoto && folder == nullptr)) return kInvalidArgument;
                          if (d.place == Place::None) return kTimeout;
                          // Each of the three record readers takes only its own kind of document;
                          // GetIDCardInfo takes any card with a chip.
                          if (d.card->document != Document::Resident) return kNoChipData;
                          std::string photo;
                          const int code =
                              withPhoto ? writePhoto(d, folder, sizeof info->photoPath, photo) : kOk;
                          // These two codes leave the host's record untouched. After
                          // kChipDataError the text fields are still filled, with an empty photo
                          // path, and the code is passed on.
                          if (code == kInvalidArgument || code == kSettingsFileError) return code;
                          fillResident(*info, *d.card->chip, photo);
                          // Kept on the device so that GetReadCardTryTime can answer it later,
                          // even after the card has gone.
                          d.lastTries = d.card->readTries;
                          return code;
                      });
}

int Simulator::readForeign(int dev, IDInfoForeign* info, const char* folder) {
    // Same steps as readResident, except that the photo cannot be left out, so a folder is
    // required.
    return deviceCall("GetIDInfoForeign", dev, traceText(folder), Needs::Open,
                      [&](VirtualDevice& d, Lock&) -> int {
                          if (info == nullptr || folder == nullptr) return kInvalidArgument;
                          if (d.place == Place::None) return kTimeout;
                          if (d.card->document != Document::Foreign) return kNoChipData;
                          std::string photo;
                          const int code = writePhoto(d, folder, sizeof info->photoPath, photo);
                          if (code == kInvalidArgument || code == kSettingsFileError) return code;
                          fillForeign(*info, *d.card->chip, photo);
                          d.lastTries = d.card->readTries;
                          return code;
                      });
}

int Simulator::readResidence(int dev, IDInfoGAT* info, const char* folder) {
    return deviceCall("GetIDInfoGAT", dev, traceText(folder), Needs::Open,
                      [&](VirtualDevice& d, Lock&) -> int {
                          // The folder must be given here too; writePhoto then checks that it
                          // exists.
                          if (info == nullptr || folder == nullptr) return kInvalidArgument;
                          if (d.place == Place::None) return kTimeout;
                          if (d.card->document != Document::Residence) return kNoChipData;
                          std::string photo;
                          const int code = writePhoto(d, folder, sizeof info->photoPath, photo);
                          if (code == kInvalidArgument || code == kSettingsFileError) return code;
                          fillResidence(*info, *d.card->chip, photo);
                          d.lastTries = d.card->readTries;
                          return code;
                      });
}

int Simulator::cardInfoText(int dev, char* text, int size) {
    return deviceCall("GetIDCardInfo", dev, number(size), Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        if (text == nullptr || size <= 0) return kInvalidArgument;
        if (d.place == Place::None) return kTimeout;
        if (!d.card->chip) return kNoChipData;
        putGbk(text, static_cast<std::size_t>(size), chipInfoText(*d.card));
        d.lastTries = d.card->readTries;
        return kOk;
    });
}

// Needs no card in the path, since the number is that of the last successful or photo-less chip
// read.
int Simulator::readTries(int dev, int* tries) {
    return deviceCall("GetReadCardTryTime", dev, "", Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        if (tries == nullptr) return kInvalidArgument;
        *tries = d.lastTries;
        return kOk;
    });
}

// ---- Recognition -----------------------------------------------------------------------------

int Simulator::decodeSides(const std::uint8_t* image1, int len1, const std::uint8_t* image2, int len2,
                           SideBitmap& front, SideBitmap* back) {
    // len2 has no lower limit here, because 0 or less means that image1 holds both sides.
    if (image1 == nullptr || len1 <= 0 || len1 > KV27_IMAGE_BUFFER_BYTES || len2 > KV27_IMAGE_BUFFER_BYTES)
        return kInvalidArgument;
    auto first = readSideBitmap(image1, len1);
    if (!first) return kImageProcessingError;
    if (len2 <= 0) {
        // One merged image: front above back.
        // An image without a row for each side is no merged scan.
        auto halves = splitMerged(*first);
        if (!halves) return kImageProcessingError;
        front = std::move(halves->first);
        if (back != nullptr) *back = std::move(halves->second);
        return kOk;
    }
    front = std::move(*first);
    // A caller that wants only the front passes null, and the second image is then not even
    // examined.
    if (back != nullptr) {
        if (image2 == nullptr) return kInvalidArgument;
        auto second = readSideBitmap(image2, len2);
        if (!second) return kImageProcessingError;
        *back = std::move(*second);
    }
    return kOk;
}

int Simulator::identityFromImage(int dev, const std::uint8_t* image1, int len1, const std::uint8_t* image2,
                                 int len2, ID2Info* info) {
    const std::string arguments = number(len1) + " " + number(len2);
    // Recognition works on images the host passes, so it needs no open connection.
    return deviceCall(
        "GetID2InfoFromImage", dev, arguments, Needs::Device, [&](VirtualDevice&, Lock&) -> int {
            if (info == nullptr) return kInvalidArgument;
            SideBitmap front;
            const int decoded = decodeSides(image1, len1, image2, len2, front, nullptr);
            if (decoded != kOk) return decoded;
            const cardsynth::CardDesign* design = imaging_.design(nullptr);
            const cardsynth::Side* side = design != nullptr ? design->side("id-front") : nullptr;
            const cardsynth::Element* element = nullptr;
            // The design element that prints the identity number tells the recognition where on
            // the front to read it.
            if (side != nullptr)
                for (const auto& e : side->elements)
                    if (e.text == "{idNumber}") element = &e;
            if (element == nullptr) return kSettingsFileError;
            std::string id;
            // The lines below index the number up to position 16, so a kOk must come with the full
            // identity number.
            const int code = recognition_.readIdentityNumber(at300Dpi(front), *element, id);
            if (code != kOk) return code;
            // Only the image result's part of the record (name to photo path) is written: a host may
            // pass a record of just that size.
            std::memset(info, 0, offsetof(ID2Info, fingerprint));
            putGbk(info->idNumber, id);
            // Positions 6 to 13 hold the birth date as year, month and day, for example 19900307.
            putGbk(info->birthDate, id.substr(6, 8));
            // The 17th digit tells the sex: odd, such as 3, is male and even, such as 4, is
            // female.
            putGbk(info->sex, (id[16] - '0') % 2 == 1 ? "男" : "女");
            return kOk;
        });
}

int Simulator::permitFromImage(int dev, const std::uint8_t* image1, int len1, const std::uint8_t* image2,
                               int len2, int* docType, TWCardInfo* tw, HKCardInfo* hk) {
    const std::string arguments = number(len1) + " " + number(len2);
    return deviceCall("GetPassportInfoFromImage", dev, arguments, Needs::Device,
                      [&](VirtualDevice& d, Lock&) -> int {
                          if (docType == nullptr || tw == nullptr || hk == nullptr) return kInvalidArgument;
                          SideBitmap front, back;
                          const int decoded = decodeSides(image1, len1, image2, len2, front, &back);
                          if (decoded != kOk) return decoded;
                          PermitReading reading;
                          // The recognition itself decides which permit it sees. Nothing of the
                          // host's is written before it has succeeded.
                          const int code = recognition_.readPermit(at300Dpi(front), at300Dpi(back), reading);
                          if (code != kOk) return code;
                          // The device knows where it found the card sides of its last scan.
                          int position[4] = {0, 0, 0, 0};
                          // The positions belong to the device's last scan, not to the images
                          // passed in, so they fit only if the host passes that scan's images.
                          // Without a scan they stay 0.
                          if (d.lastScan) {
                              position[0] = millimetres(d.lastScan->front.leftMm);
                              position[1] = millimetres(d.lastScan->front.topMm);
                              position[2] = millimetres(d.lastScan->back.leftMm);
                              position[3] = millimetres(d.lastScan->back.topMm);
                          }
                          *docType = reading.docType;
                          // docType tells the host which of the two records was filled; the other
                          // one is left untouched.
                          if (reading.docType == KV27_DOC_TW_PERMIT) {
                              // Cleared first, so that fields the recognition does not supply read
                              // as empty.
                              std::memset(tw, 0, sizeof *tw);
                              tw->frontX = position[0], tw->frontY = position[1], tw->backX = position[2],
                              tw->backY = position[3];
                              putGbk(tw->docNumber, reading.docNumber);
                              putGbk(tw->idNumber, reading.idNumber);
                              putGbk(tw->serialNumber, reading.machineLines);
                          } else {
                              std::memset(hk, 0, sizeof *hk);
                              hk->frontX = position[0], hk->frontY = position[1], hk->backX = position[2],
                              hk->backY = position[3];
                              putGbk(hk->serialNumber, reading.machineLines);
                              putGbk(hk->docNumber, reading.docNumber);
                              putGbk(hk->barcode1, reading.barcode1);
                              putGbk(hk->barcode2, reading.barcode2);
                          }
                          return kOk;
                      });
}

// ---- Errors, versions, status ----------------------------------------------------------------

int Simulator::lastErrorCode() {
    // Belongs to no device and so does not wait for a busy one. The answer is the remembered error
    // itself, not whether this call went well.
    Lock lock(mutex_);
    return finish("GetLastErrorCode", "-", "", lastError_);
}

int Simulator::lastErrorText(char* text, int size) {
    Lock lock(mutex_);
    // Even when the text cannot be delivered, the remembered code is still returned.
    if (text != nullptr && size > 0) copyText(text, static_cast<std::size_t>(size), codeText(lastError_));
    return finish("GetLastErrorStr", "-", number(size), lastError_);
}

int Simulator::firmwareVersion(int dev, char* version) {
    return deviceCall("GetFWVersion", dev, "", Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        if (version == nullptr) return kInvalidArgument;
        // This is the device's own version, so it changes after a successful UpdateOnLine.
        copyText(version, kVersionBytes, d.firmware);
        return kOk;
    });
}

int Simulator::softwareVersion(char* version) {
    Lock lock(mutex_);
    int code = kInvalidArgument;
    if (version != nullptr) {
        copyText(version, kVersionBytes, kSoftwareVersion);
        code = kOk;
    }
    return finish("GetSWVersion", "-", "", code);
}

// Works on a closed device too, so that the host can find out why other calls fail.
int Simulator::status(int dev, DevStatus* status) {
    return deviceCall("GetDevStatus", dev, "", Needs::Device, [&](VirtualDevice& d, Lock&) -> int {
        if (status == nullptr) return kInvalidArgument;
        std::memset(status, 0, sizeof *status);
        // A lost port shows only here: the call still answers kOk if the device is open and has
        // power.
        status->connected = d.open && !d.portLost ? 1 : 0;
        // The cover counts as open until checkHaveCard has used up its calls or a reset clears
        // them.
        status->coverOpen = d.coverOpenCalls > 0 ? 1 : 0;
        status->powered = d.powered ? 1 : 0;
        status->bootMode = d.bootMode ? 1 : 0;
        status->cardInSlot = d.place == Place::Slot ? 1 : 0;
        status->retained = d.retained;
        status->cardInside = d.place == Place::Inside ? 1 : 0;
        status->cardAtRerec = d.place == Place::Rerec ? 1 : 0;
        // Tested after the record is filled, so the host gets the flags along with the error code.
        if (!d.open) return kNotInitialised;
        return d.powered ? kOk : kPowerOff;
    });
}

int Simulator::statusText(int dev, char* text, int size) {
    return deviceCall("GetDevStatusEx", dev, number(size), Needs::Device,
                      [&](VirtualDevice& d, Lock&) -> int {
                          if (text == nullptr || size <= 0) return kInvalidArgument;
                          // Indexed by the value of the place, so the words must stay in the order
                          // of the Place enumerators.
                          static constexpr const char* kPlaces[] = {"none", "slot", "inside", "rerec"};
                          // The line also gives the jam and the number of cards fed, which
                          // GetDevStatus does not fill in.
                          const std::string line =
                              "connected=" + number(d.open && !d.portLost) + " power=" + number(d.powered) +
                              " boot=" + number(d.bootMode) + " cover=" + number(d.coverOpenCalls > 0) +
                              " card=" + kPlaces[static_cast<int>(d.place)] + " jam=" + number(d.jammed) +
                              " retained=" + number(d.retained) + " fed=" + number(d.fed);
                          copyText(text, static_cast<std::size_t>(size), line);
                          return kOk;
                      });
}

// ---- Maintenance and settings ----------------------------------------------------------------

int Simulator::reset(int dev, std::string_view function, int mode) {
    // The mode only appears in the trace; each kind of reset does the same work.
    const std::string arguments = function == "SoftResetDevice" ? number(mode) : "";
    return deviceCall(function, dev, arguments, Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        // A reset frees a jammed card, which falls out to the operator.
        if (d.jammed) {
            // Only a jammed card is removed. One that lies in the slot, inside or at the other
            // position stays there.
            d.jammed = false;
            removeCard(d, Clock::now());
        }
        d.coverOpenCalls = 0;
        return kOk;
    });
}

int Simulator::updateOnLine(int dev, const char* path) {
    return deviceCall("UpdateOnLine", dev, traceText(path), Needs::OpenInBoot,
                      [&](VirtualDevice& d, Lock& lock) -> int {
                          if (path == nullptr || *path == '\0') return kInvalidArgument;
                          // Taken before the file is read, so that updateMs covers reading and
                          // checking as well.
                          const auto start = Clock::now();
                          auto file = platform::readWholeFile(localPath(path),
                                                              kFirmwareHeaderSize + kMaxFirmwareBody);
                          // A file that cannot be read and one without a valid version both end as
                          // kFirmwareError, before any time is spent or state changed.
                          const auto version = file ? firmwareVersionOf(*file) : std::nullopt;
                          if (!version) return kFirmwareError;
                          // The new version counts only after the wait; until then the device is
                          // busy and other calls for it are held back.
                          busyWait(d, lock, start + std::chrono::milliseconds(scenario_->updateMs));
                          d.firmware = *version;
                          d.firmwareUpdated = true;
                          d.bootMode = false;
                          return kOk;
                      });
}

// The caller supplies the failure code, so one routine serves several calibration calls. A card in
// the slot does not hinder it; one inside does.
int Simulator::calibrate(int dev, std::string_view function, int failureCode) {
    return deviceCall(function, dev, "", Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        // Calibration needs the closed cover and an empty path.
        if (d.coverOpenCalls > 0 || d.place == Place::Inside) return failureCode;
        return kOk;
    });
}

// The function's name selects the setting and its range. A value out of range is refused and the
// old setting stays.
int Simulator::setOption(int dev, std::string_view function, int value) {
    return deviceCall(function, dev, number(value), Needs::Open, [&](VirtualDevice& d, Lock&) -> int {
        if (function == "SetIniDPI") {
            // dpiOfIndex answers 0 for an index it does not know. The index is stored, and
            // startScan turns it into a resolution.
            if (dpiOfIndex(value) == 0) return kInvalidArgument;
            d.dpiIndex = value;
        } else if (function == "SetInitFeedMode") {
            if (value < 0 || value > 2) return kInvalidArgument;
            d.feedMode = value;
        } else {
            // The remaining settings are switches. Any name not tested below sets the file header
            // option, which SavePicToMemory uses for its bitmaps.
            if (value != 0 && value != 1) return kInvalidArgument;
            if (function == "SetButtonEnable")
                d.buttonEnabled = value;
            else if (function == "SetAutoFeedEnable")
                d.autoFeed = value;
            else
                d.withFileHeader = value == 1;
        }
        return kOk;
    });
}

// ---- Verification codes ----------------------------------------------------------------------

namespace {

// The request as its stated length says, or nothing when the length is not a number within the
// request buffer or the request is shorter than it says.
std::optional<std::string> statedRequest(const char* requestLength, const char* request) {
    if (requestLength == nullptr || request == nullptr) return std::nullopt;
    // At most 8 bytes are read, and 8 means that no terminator was found. That leaves 1 to 7
    // digits, so the number built below cannot overflow.
    const std::size_t digits = strnlen(requestLength, 8);
    if (digits == 0 || digits == 8) return std::nullopt;
    long length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        // Signs and spaces are refused as well, not only letters.
        if (requestLength[i] < '0' || requestLength[i] > '9') return std::nullopt;
        length = length * 10 + (requestLength[i] - '0');
    }
    if (length <= 0 || static_cast<std::size_t>(length) >= kRequestBytes) return std::nullopt;
    // Looks no further than the stated length. A request that goes on longer is cut to it: length
    // "3" with "abcdef" gives "abc".
    if (strnlen(request, static_cast<std::size_t>(length)) < static_cast<std::size_t>(length))
        return std::nullopt;
    return std::string(request, static_cast<std::size_t>(length));
}

// Reads a short argument without going past `bytes`, and gives nothing when it is null, too long
// or has no terminator there. An empty text is accepted, so "not given" and "empty" stay apart.
std::optional<std::string> smallText(const char* text, std::size_t bytes, std::size_t maxLength) {
    if (text == nullptr) return std::nullopt;
    const std::size_t length = strnlen(text, bytes);
    if (length > maxLength || length == bytes) return std::nullopt;
    return std::string(text, length);
}

} // namespace

int Simulator::dnControlVersion(int dev, char* version) {
    return deviceCall("DNCode_CtrlVersion", dev, "", Needs::Open, [&](VirtualDevice&, Lock&) -> int {
        if (version == nullptr) return kInvalidArgument;
        putGbk(version, kVersionBytes, scenario_->controlVersion);
        return kOk;
    });
}

int Simulator::dnInput(int dev, const char* requestLength, const char* request, const char* inputCode,
                       char* output) {
    const std::string arguments = traceText(requestLength, 8) + " " + traceText(inputCode, kInputCodeBytes);
    return deviceCall("DNCode_Input", dev, arguments, Needs::Open, [&](VirtualDevice&, Lock&) -> int {
        const auto stated = statedRequest(requestLength, request);
        const auto input = smallText(inputCode, kInputCodeBytes, kMaxInputCode);
        if (!stated || !input || output == nullptr) return kInvalidArgument;
        // The answer depends only on the key, the request and the input code, so repeating a call
        // repeats it. The leading word keeps it apart from the hashes of the validation command.
        copyText(output, kInputOutputBytes,
                 hashHex(scenario_->verificationKey, "input|" + *stated + "|" + *input, 64));
        return kOk;
    });
}

int Simulator::dnValidation(int dev, const char* requestLength, const char* request, const char* mode,
                            const char* option, const char* copies, const char* flag, char* fileName,
                            char* reserved, char* data) {
    const std::string arguments = traceText(requestLength, 8) + " " + traceText(mode, kSmallTextBytes) + " " +
                                  traceText(option, kSmallTextBytes) + " " +
                                  traceText(copies, kSmallTextBytes) + " " + traceText(flag, kSmallTextBytes);
    return deviceCall("DNCode_Validation", dev, arguments, Needs::Open, [&](VirtualDevice&, Lock&) -> int {
        const auto stated = statedRequest(requestLength, request);
        std::optional<std::string> small[4];
        // The order must match the joined input below, since the outputs are computed from it.
        const char* texts[4] = {mode, option, copies, flag};
        for (int i = 0; i < 4; ++i)
            small[i] = smallText(texts[i], kSmallTextBytes, kSmallTextBytes - 1);
        // Everything is tested before the first output is written, so a refused call leaves the
        // host's buffers alone.
        if (!stated || !small[0] || !small[1] || !small[2] || !small[3] || fileName == nullptr ||
            reserved == nullptr || data == nullptr)
            return kInvalidArgument;
        // The separators keep neighbouring values apart: without them mode 1 with option 11 would
        // give the same input as mode 11 with option 1.
        const std::string input =
            *stated + "|" + *small[0] + "|" + *small[1] + "|" + *small[2] + "|" + *small[3];
        const std::string& key = scenario_->verificationKey;
        // Only a name is given, and no file is written here. The same request and arguments give
        // the same name again.
        copyText(fileName, kFileNameBytes, "IDCOPY_" + hashHex(key, "file|" + input, 8) + ".bmp");
        copyText(data, kDataBytes, hashHex(key, "validation|" + input, 128));
        putGbk(reserved, kReservedBytes, scenario_->reserved);
        return kOk;
    });
}

} // namespace kv27
