/*
 * Runs one scan of a card on a device and gathers chip fields, recognised text, images, failure
 * and timings into one result. A full run opens the connection, waits for a card, reads the chip
 * if asked, scans both sides, recognises and arranges the images, performs the card action and
 * closes the connection. The shorter entry does only the chip and scan steps. SDK calls go through
 * one timing wrapper, and the first failure recorded is the one reported. The image buffers belong
 * to the caller and are kept between scans, while the folder for the chip's photo lives only as
 * long as the chip reading.
 */
#include "ScanJob.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Image.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is used because changes to the system time do not move it.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Name through period of validity, shared by the resident and the residence records.
template <class Record> void addCommonFields(const Record& r, Fields& fields) {
    // The record types need only share these member names; the order of the calls is the order of
    // the fields in the result.
    fields.emplace_back("name", fieldText(r.name));
    fields.emplace_back("sex", fieldText(r.sex));
    fields.emplace_back("nation", fieldText(r.nation));
    fields.emplace_back("birthDate", fieldText(r.birthDate));
    fields.emplace_back("address", fieldText(r.address));
    fields.emplace_back("idNumber", fieldText(r.idNumber));
    fields.emplace_back("authority", fieldText(r.authority));
    fields.emplace_back("validity", fieldText(r.validity));
}

// The state of one scan. It holds references to the options, buffers and control, which must
// outlive it, and its result is moved out at the end, so an object serves for one run only.
class Scan {
public:
    Scan(const scannersdk::ScannerSdk& sdk, int device, const ScanOptions& options, ScanBuffers& buffers,
         const ScanControl& control = {})
        : sdk_(sdk), device_(device), options_(options), buffers_(buffers), control_(control) {}

    // The connection is closed only if it was opened, and then whether or not the work succeeded.
    // The code returned by closing is not looked at.
    ScanResult run() {
        const auto start = Clock::now();
        if (const int opened = call([&] { return sdk_.OpenConnection(device_); }); opened != 0) {
            fail(ScanFailure::Sdk, opened);
        } else {
            work();
            call([&] { return sdk_.CloseConnection(device_); });
        }
        result_.totalMs = millisecondsSince(start);
        return std::move(result_);
    }

    // Neither opens nor closes the connection, does not wait for a card and performs no card
    // action, so the wait time, the action and the control play no part here.
    ScanResult cardInSlot() {
        const auto start = Clock::now();
        cardSteps();
        result_.totalMs = millisecondsSince(start);
        return std::move(result_);
    }

private:
    void work() {
        // The wait for a card is taken in slices, so that a stopping service ends it within one.
        constexpr int kSliceMs = 250;
        int present = 6;
        int remaining = options_.waitMs;
        do {
            // A wait of 600 ms is taken as 250, 250 and 100. The loop body runs before its
            // condition is tested, so a wait of 0 still looks for a card once.
            const int slice = std::min(remaining, kSliceMs);
            present = call([&] { return sdk_.CheckHaveIdCard(device_, slice); });
            remaining -= slice;
            // Cancelling is looked at only after a slice without a card; a card found in that
            // slice is still scanned.
            if (present == 6 && control_.cancelled && control_.cancelled()) {
                fail(ScanFailure::Cancelled, present);
                return;
            }
        } while (present == 6 && remaining > 0);
        if (present != 0) {
            // Code 6 means that no card came in time; other codes that are not 0 are reported as
            // SDK failures.
            fail(present == 6 ? ScanFailure::NoCard : ScanFailure::Sdk, present);
            return;
        }
        // Told once, before the chip is read and the scan starts. The time this callback takes
        // counts in the total but not in the SDK's share.
        if (control_.onCardPresent) control_.onCardPresent();
        cardSteps();
        // Runs even when the scan or the image reading failed, so the card is still dealt with.
        performCardAction();
    }

    void cardSteps() {
        // The chip comes first because recognition later depends on whether it gave a card type. A
        // chip that cannot be read is not a failure: the scan goes on.
        if (options_.chip) readChip();
        const int scanned = call([&] { return sdk_.StartScanIdCard(device_); });
        if (scanned != 0) {
            fail(ScanFailure::Sdk, scanned);
            // The scan's own code is kept apart from the general failure code. Chip fields already
            // read stay in the result.
            result_.scanCode = scanned;
        } else {
            readImages();
        }
    }

    // Fills the card type, the fields and the photo, or returns early and leaves them empty
    // without recording a failure. The work folder is deleted when this method returns, so the
    // photo has to be read into memory before that.
    void readChip() {
        int type = -1;
        if (call([&] { return sdk_.GetIDCardType(device_, &type); }) != 0) return;  // no chip: a permit
        PrivateWorkFolder work;  // its path can be said in GBK, unless it could not be made at all
        const auto gbk = platform::gbkPath(work.path());
        if (work.path().empty() || !gbk) return;
        const std::string& folder = *gbk;
        std::string photoPath;
        int read = -1;
        switch (type) {
        case 0: {
            ID2Info r{};
            read = call([&] { return sdk_.GetID2InfoEx(device_, &r, folder.c_str()); });
            // Leaves the switch before the card type is set. An empty card type is what later lets
            // a resident card's number be read from the images instead.
            if (read != 0) break;
            result_.cardType = "resident";
            addCommonFields(r, result_.chip);
            // Added only on request. The whole array is written out as hex, whatever its content.
            if (options_.fingerprint) result_.chip.emplace_back("fingerprint", hexText(r.fingerprint, sizeof r.fingerprint));
            photoPath = fieldText(r.photoPath);
            break;
        }
        case 1: {
            IDInfoForeign r{};
            read = call([&] { return sdk_.GetIDInfoForeign(device_, &r, folder.c_str()); });
            if (read != 0) break;
            result_.cardType = "foreign";
            Fields& f = result_.chip;
            f.emplace_back("englishName", fieldText(r.englishName));
            f.emplace_back("chineseName", fieldText(r.chineseName));
            f.emplace_back("sex", fieldText(r.sex));
            f.emplace_back("cardNumber", fieldText(r.cardNumber));
            f.emplace_back("nationality", fieldText(r.nationality));
            f.emplace_back("birthDate", fieldText(r.birthDate));
            f.emplace_back("validFrom", fieldText(r.validFrom));
            f.emplace_back("validTo", fieldText(r.validTo));
            f.emplace_back("cardVersion", fieldText(r.cardVersion));
            f.emplace_back("authorityCode", fieldText(r.authorityCode));
            photoPath = fieldText(r.photoPath);
            break;
        }
        case 2: {
            IDInfoGAT r{};
            read = call([&] { return sdk_.GetIDInfoGAT(device_, &r, folder.c_str()); });
            if (read != 0) break;
            result_.cardType = "residence";
            addCommonFields(r, result_.chip);
            result_.chip.emplace_back("passNumber", fieldText(r.passNumber));
            result_.chip.emplace_back("issueCount", fieldText(r.issueCount));
            if (options_.fingerprint) result_.chip.emplace_back("fingerprint", hexText(r.fingerprint, sizeof r.fingerprint));
            photoPath = fieldText(r.photoPath);
            break;
        }
        default: return;
        }
        // One check for the three record types; the read tries and the photo are taken only after
        // a successful read.
        if (read != 0) return;
        call([&] { return sdk_.GetReadCardTryTime(device_, &result_.readTries); });
        // The photo is taken only from inside the work folder, whatever path the record names.
        if (photoPath.rfind(platform::joinPath(work.path(), ""), 0) == 0) {
            // The limit passed is 1u << 20, that is 1,048,576 bytes.
            auto bytes = platform::readWholeFile(photoPath, 1u << 20);
            if (bytes) {
                auto photo = captureImage("photo", std::move(*bytes), options_.format);
                // The photo is pushed here, before the scan, so it stands ahead of the card's
                // sides in the list of images.
                if (photo) result_.images.push_back(std::move(*photo));
            }
        }
    }

    // Fetches both sides into the shared buffers, runs recognition on the bytes as delivered, then
    // arranges the images as the request asks.
    void readImages() {
        if (!buffers_.allocate()) {
            fail(ScanFailure::Sdk, 9);  // "out of memory"
            return;
        }
        int len1 = 0, len2 = 0;
        const int fetched = call([&] { return sdk_.SavePicToMemory(device_, buffers_.front.get(), buffers_.back.get(), &len1, &len2); });
        // Codes 12 and 13 are accepted like 0, and the images are processed in the same way.
        if (fetched != 0 && fetched != 12 && fetched != 13) {
            fail(ScanFailure::Sdk, fetched);
            return;
        }
        // Lengths beyond the buffers cannot be real; they are cut so that nothing reads past them.
        constexpr int kMax = KV27_IMAGE_BUFFER_BYTES;
        // A negative length becomes 0, which the later steps treat as no image; one above the
        // buffer size becomes the buffer size.
        len1 = len1 < 0 ? 0 : (len1 > kMax ? kMax : len1);
        len2 = len2 < 0 ? 0 : (len2 > kMax ? kMax : len2);
        const std::uint8_t* front = buffers_.front.get();
        const std::uint8_t* back = buffers_.back.get();
        recognise(front, len1, back, len2);

        // The request decides between one image and two, whatever the SDK's own "MergeImage" setting
        // made of the scan (a second length of 0: both sides in the first image, front above back).
        if (len2 == 0 && options_.merge) {
            addImage("merged", front, len1);
        } else if (len2 == 0) {
            addSplit(front, len1);
        } else if (options_.merge) {
            addMerged(front, len1, back, len2);
        } else {
            // Each side is added on its own, so a side that is empty or cannot be captured does
            // not hold back the other.
            addImage("front", front, len1);
            addImage("back", back, len2);
        }
    }

    // Adds text read from the images. A failed call leaves the fields empty and does not fail the
    // scan, so the images are still returned.
    void recognise(const std::uint8_t* front, int len1, const std::uint8_t* back, int len2) {
        if (options_.recognise == Recognise::Permit) {
            int docType = 0;
            TWCardInfo tw{};
            HKCardInfo hk{};
            // The call fills in the document type, and only the structure that belongs to that
            // type is read below.
            if (call([&] { return sdk_.GetPassportInfoFromImage(device_, front, len1, back, len2, &docType, &tw, &hk); }) != 0)
                return;
            if (docType == KV27_DOC_TW_PERMIT) {
                result_.permitType = "tw-permit";
                result_.permit = {{"docNumber", fieldText(tw.docNumber)},
                                  {"idNumber", fieldText(tw.idNumber)},
                                  {"machineReadable", fieldText(tw.serialNumber)}};
            } else if (docType == KV27_DOC_HK_PERMIT) {
                result_.permitType = "hk-permit";
                result_.permit = {{"docNumber", fieldText(hk.docNumber)},
                                  {"machineReadable", fieldText(hk.serialNumber)},
                                  {"barcode1", fieldText(hk.barcode1)},
                                  {"barcode2", fieldText(hk.barcode2)}};
            }
            // The same text that was returned as "machineReadable" is interpreted here, so the
            // result can hold both the raw lines and their meaning.
            if (docType == KV27_DOC_TW_PERMIT) interpretLines(fieldText(tw.serialNumber));
            else if (docType == KV27_DOC_HK_PERMIT) interpretLines(fieldText(hk.serialNumber));
        } else if (options_.recognise == Recognise::Resident && result_.cardType.empty()) {
            // The number is read from the images only when the chip gave nothing.
            ID2Info info{};
            if (call([&] { return sdk_.GetID2InfoFromImage(device_, front, len1, back, len2, &info); }) != 0) return;
            result_.recognised = {{"idNumber", fieldText(info.idNumber)},
                                  {"birthDate", fieldText(info.birthDate)},
                                  {"sex", fieldText(info.sex)}};
        }
    }

    // The document's own rules over the lines as read: fields, check digits, corrections.
    void interpretLines(const std::string& lines) {
        // The length is checked before it is narrowed to 32 bits, and the interpretation is kept
        // only when the reader reports success. Otherwise the raw lines stand alone in the result.
        MrzResult interpreted;
        if (lines.size() <= MRZREAD_MAX_INPUT &&
            MrzRead(lines.data(), static_cast<std::int32_t>(lines.size()), &interpreted) == MRZREAD_OK)
            result_.permitLines = interpreted;
    }

    void addImage(const char* side, const std::uint8_t* bmp, int length) {
        // A side with no bytes is left out rather than reported as a failure.
        if (length <= 0) return;
        auto image = captureImage(side, bmp, static_cast<std::size_t>(length), options_.format);
        if (image) result_.images.push_back(std::move(*image));
    }

    // The two halves of a merged scan, the upper one the front; an image that cannot be split stays
    // one merged image.
    void addSplit(const std::uint8_t* merged, int length) {
        auto decoded = length > 0 ? platform::decodeImageFile(merged, static_cast<std::size_t>(length)) : std::nullopt;
        // Splitting needs at least two rows, one for each half.
        if (!decoded || decoded->height < 2) return addImage("merged", merged, length);
        const platform::Image whole = platform::toBgr(*decoded);
        // With an odd height the extra row goes to the back: 101 rows give 50 for the front and 51
        // for the back.
        const int top = whole.height / 2;
        platform::Image front = platform::Image::blank(whole.width, top, platform::PixelFormat::Bgr24, 255);
        platform::Image back = platform::Image::blank(whole.width, whole.height - top, platform::PixelFormat::Bgr24, 255);
        for (int y = 0; y < top; ++y) std::copy_n(whole.row(y), whole.rowBytes(), front.row(y));
        // Rows are counted in the whole image, so the first row of the back is row top, written to
        // its row 0.
        for (int y = top; y < whole.height; ++y) std::copy_n(whole.row(y), whole.rowBytes(), back.row(y - top));
        // The front is handled first, which fixes the order of the images. A half that cannot be
        // encoded or captured is skipped alone.
        for (const auto& [side, half] : {std::pair{"front", &front}, std::pair{"back", &back}}) {
            auto bmp = platform::encodeImageFile(*half, platform::ImageFileType::Bmp);
            if (!bmp) continue;
            auto image = captureImage(side, std::move(*bmp), options_.format);
            if (image) result_.images.push_back(std::move(*image));
        }
    }

    // Front above back, on a white ground when the widths differ.
    void addMerged(const std::uint8_t* front, int len1, const std::uint8_t* back, int len2) {
        auto top = platform::decodeImageFile(front, static_cast<std::size_t>(len1));
        auto bottom = platform::decodeImageFile(back, static_cast<std::size_t>(len2));
        if (!top || !bottom) return;
        // Both sides are brought to the same pixel format, so that rows can be copied as plain
        // bytes into the merged image.
        const platform::Image a = platform::toBgr(*top), b = platform::toBgr(*bottom);
        // As wide as the wider side and as high as both together: 1000 x 600 above 900 x 620 gives
        // 1000 x 1220. The narrower side starts at the left edge, and the rest of its rows stays
        // white.
        platform::Image merged = platform::Image::blank(std::max(a.width, b.width), a.height + b.height,
                                                        platform::PixelFormat::Bgr24, 255);
        for (int y = 0; y < a.height; ++y) std::copy_n(a.row(y), a.rowBytes(), merged.row(y));
        for (int y = 0; y < b.height; ++y) std::copy_n(b.row(y), b.rowBytes(), merged.row(a.height + y));
        auto bmp = platform::encodeImageFile(merged, platform::ImageFileType::Bmp);
        if (!bmp) return;
        auto image = captureImage("merged", std::move(*bmp), options_.format);
        if (image) result_.images.push_back(std::move(*image));
    }

    // The codes of these calls are ignored, so an action that fails does not change the result of
    // the scan. A value outside the four cases makes no call.
    void performCardAction() {
        switch (options_.after) {
        case CardAction::Back: call([&] { return sdk_.BackIdCard(device_); }); break;
        case CardAction::Hold: call([&] { return sdk_.BackAndHoldIdCard(device_); }); break;
        case CardAction::Retain: call([&] { return sdk_.RetainIdCard(device_); }); break;
        case CardAction::Rerecognise: call([&] { return sdk_.BackIdCardToRerec(device_); }); break;
        }
    }

    void fail(ScanFailure failure, int code) {
        // Later failures are dropped, so the code reported belongs to the first step that went
        // wrong.
        if (result_.failure != ScanFailure::None) return;
        result_.failure = failure;
        result_.code = code;
    }

    // Adds the time of one SDK call to the SDK's share and passes its code on. A call made around
    // this wrapper would be missing from that time.
    template <class Call> int call(Call&& sdkCall) {
        const auto start = Clock::now();
        const int code = sdkCall();
        result_.sdkMs += millisecondsSince(start);
        return code;
    }

    const scannersdk::ScannerSdk& sdk_;
    const int device_;
    const ScanOptions& options_;
    ScanBuffers& buffers_;
    const ScanControl& control_;
    ScanResult result_;
};

} // namespace

bool ScanBuffers::allocate() {
    // Buffers from an earlier scan are used again with their old content, so only the lengths
    // reported by the current scan say what is valid.
    if (front && back) return true;
    try {
        // Not touched until the SDK writes into them: only what a scan fills is resident.
        front = std::make_unique_for_overwrite<std::uint8_t[]>(KV27_IMAGE_BUFFER_BYTES);
        back = std::make_unique_for_overwrite<std::uint8_t[]>(KV27_IMAGE_BUFFER_BYTES);
    } catch (const std::bad_alloc&) {
        // Both are released even if only the second allocation failed. The buffers are thus held
        // as a pair or not at all, and the next scan tries again.
        front.reset();
        back.reset();
        return false;
    }
    return true;
}

ScanResult runScan(const scannersdk::ScannerSdk& sdk, int device, const ScanOptions& options, ScanBuffers& buffers,
                   const ScanControl& control) {
    return Scan(sdk, device, options, buffers, control).run();
}

// The control is left at its default here. That temporary lasts until the end of the whole
// expression, long enough for the Scan that refers to it.
ScanResult scanCardInSlot(const scannersdk::ScannerSdk& sdk, int device, const ScanOptions& options, ScanBuffers& buffers) {
    return Scan(sdk, device, options, buffers).cardInSlot();
}

PrivateWorkFolder::PrivateWorkFolder() {
    // The folder's path crosses the chip reader's boundary as GBK text: a temporary folder whose
    // name GBK cannot say (TMPDIR in a folder "Søren") gives way to /tmp.
    std::string parent = platform::tempFolder();
#ifdef _WIN32
    // Windows: the user's own temporary folder, readable by the user alone (its ACL), in its GBK
    // form (platform::tempFolder falls back to its short name when GBK cannot say the long one).
    auto folder = platform::createPrivateFolder(parent, "cardscan-service-");
#else
    // The fallback is tested again below: /tmp is tried a second time only if the folder was to be
    // made somewhere else.
    if (!platform::gbkPath(parent)) parent = "/tmp";
    auto folder = platform::createPrivateFolder(parent, "cardscan-service-");
    if (!folder && parent != "/tmp") folder = platform::createPrivateFolder("/tmp", "cardscan-service-");
#endif
    // When no folder could be made the path stays empty, which the chip reading tests before it
    // uses the folder.
    if (folder) path_ = *folder;
}

PrivateWorkFolder::~PrivateWorkFolder() {
    // An empty path means that nothing was created, so there is nothing to delete.
    if (!path_.empty()) platform::deleteFolderTree(path_);
}

} // namespace service
