#pragma once
// The two jobs that the main window does for the scan worker: reading the card's chip into the
// fields, and fetching, recognising, saving and listing the scanned images.
#include "CardView.h"
#include "DemoSettings.h"
#include "ScannerSdk.h"
#include "SdkPaths.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace demo {

// Chip reads since the program started; never reset.
struct ReadStatistics {
    int total = 0;
    int failed = 0;
    std::array<int, 6> byTry{};  // successful reads by GetReadCardTryTime's value modulo 6
};

// The statistics as the read-statistics field shows them.
std::string statisticsText(const ReadStatistics& statistics);

// The 1024 fingerprint bytes as "%02X " each.
std::string fingerprintHex(const std::uint8_t* bytes, std::size_t count);

// The GBK text of a fixed-size record field, up to its first zero byte, as UTF-8.
std::string fieldText(const void* field, std::size_t size);

// The texts of recognised travel permits, as the permit fields show them.
std::string twPermitText(const TWCardInfo& info);
std::string hkPermitText(const HKCardInfo& info);

// Name of a saved image: imagesFolder/<device>-<counter>_<side>.<bmp|jpg|png> (side 0: the first
// image, 1: the second), and its BMP copy in imagesFolder/bmp for JPG and PNG.
std::string imageFileName(const std::string& imagesFolder, int device, int counter, int side, int format);
std::string bmpCopyName(const std::string& imagesFolder, int device, int counter, int side);

class CardJobs {
public:
    CardJobs(const scannersdk::ScannerSdk& sdk, const DemoSettings& settings, const DemoPaths& paths)
        : sdk_(sdk), settings_(settings), paths_(paths) {}

    // Reads the chip of the card in the device's slot and shows its fields, photo, fingerprint
    // and the read statistics.
    void readCardInfo(int device, CardView& view);
    // Fetches both images, recognises them as configured, saves and lists them.
    void readImage(int device, CardView& view);

    const ReadStatistics& statistics() const { return statistics_; }
    // Where files go whose paths GBK cannot say (the card jobs' and the firmware file's).
    SdkWorkFolder& workFolder() { return workFolder_; }
    int imageCounter() const { return imageCounter_; }

    // Room for one image in each of the two buffers of an image job.
    static constexpr std::size_t kImageBufferBytes = 16u * 1024u * 1024u;

private:
    void recogniseResidentCard(int device, const std::uint8_t* image1, int len1, const std::uint8_t* image2,
                               int len2, CardView& view);
    void recognisePermit(int device, const std::uint8_t* image1, int len1, const std::uint8_t* image2, int len2,
                         CardView& view);

    const scannersdk::ScannerSdk& sdk_;
    const DemoSettings& settings_;
    const DemoPaths& paths_;
    // The holder's photo, at the path the record names, moved into the images folder when the
    // SDK wrote it into the work folder. Empty when there is none.
    std::string placePhoto(const std::string& recordedPath, const SdkPath& folder);

    ReadStatistics statistics_;
    int imageCounter_ = 1;
    SdkWorkFolder workFolder_;
};

} // namespace demo
