#pragma once
// One scan on one device, start to end: open the device, wait for a card, read its chip, scan
// both sides, fetch the images into memory, recognise them, perform the card action and close.
// Runs on the device's own worker thread; nothing here touches a socket.
#include "CardRecords.h"
#include "MrzRead.h"
#include "ScannerSdk.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace service {

enum class Recognise { None, Permit, Resident };
enum class CardAction { Back, Hold, Retain, Rerecognise };

struct ScanOptions {
    int waitMs = 10000;
    bool chip = true;
    Recognise recognise = Recognise::None;
    ImageFormat format = ImageFormat::Jpeg;
    bool merge = false;  // one image, front above back, instead of the two sides
    bool fingerprint = false;  // the chip's fingerprint data (biometric: only when asked for)
    CardAction after = CardAction::Hold;
};

enum class ScanFailure { None, NoCard, Sdk, Cancelled };

struct ScanResult {
    ScanFailure failure = ScanFailure::None;
    int code = 0;  // the SDK's code when failed
    int scanCode = 0;  // StartScanIdCard's code when it failed
    std::string cardType;  // "resident", "foreign", "residence"; empty without chip data
    Fields chip;
    std::string permitType;  // "tw-permit", "hk-permit"; empty when none was recognised
    Fields permit;
    std::optional<MrzResult> permitLines;  // the permit's machine-readable lines interpreted, when they fit a format
    Fields recognised;  // the resident card's number, read from the front image
    std::vector<CapturedImage> images;  // the card's sides, and the holder's photo from the chip
    int readTries = 0;
    double sdkMs = 0;    // time spent inside the SDK's calls
    double totalMs = 0;  // the whole job
};

// Room for the two images of one scan, allocated once per device and reused by its scans.
struct ScanBuffers {
    std::unique_ptr<std::uint8_t[]> front;
    std::unique_ptr<std::uint8_t[]> back;
    bool allocate();  // false when the memory is not there
};

// `onCardPresent` is called when the card is found in the slot. When `cancelled` answers true, the
// wait for a card ends within a quarter of a second with ScanFailure::Cancelled.
struct ScanControl {
    std::function<void()> onCardPresent;
    std::function<bool()> cancelled;
};
ScanResult runScan(const scannersdk::ScannerSdk& sdk, int device, const ScanOptions& options, ScanBuffers& buffers,
                   const ScanControl& control = {});

// The steps for a card already in the slot of an open device, as a scan session takes them: the
// chip, the scan, the images and their recognition. The card stays where the scan leaves it.
ScanResult scanCardInSlot(const scannersdk::ScannerSdk& sdk, int device, const ScanOptions& options, ScanBuffers& buffers);

// A private (0700) folder in the temporary folder for the files a library must write, removed
// with everything in it when the object goes.
class PrivateWorkFolder {
public:
    PrivateWorkFolder();
    ~PrivateWorkFolder();
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;
    const std::string& path() const { return path_; }  // empty when it could not be made

private:
    std::string path_;
};

} // namespace service
