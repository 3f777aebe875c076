/*
 * Turns what the scanner SDK returns into field texts, a photo and saved image files for the main
 * window. A chip read empties the fields, asks for the card type, fetches the record for that type
 * and counts the outcome; an image job fetches two pictures, recognises them as the settings say,
 * then saves and lists them. Where a folder or file name has to go through the work folder, the
 * SDK writes there first and the result is moved to its wanted place afterwards. The statistics,
 * the image counter and the work folder live in the CardJobs object and carry over from one job to
 * the next.
 */
#include "CardJobs.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace demo {

namespace {

// Format with printf rules into a std::string (texts here are short).
template <class... Args> std::string format(const char* pattern, Args... args) {
    // The first pass writes nothing and just measures: for "%d-%d" with 3 and 12 it returns 4. A
    // negative result means a formatting error and, like an empty text, gives an empty string.
    int size = std::snprintf(nullptr, 0, pattern, args...);
    if (size <= 0) return {};
    // snprintf needs room for its terminating zero, so the buffer is one longer than the text; the
    // resize below drops that byte again, or it would count as part of the string.
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Taking the array by reference lets N come from the record's own declaration, so the length
// passed on cannot drift from the field's real size.
template <std::size_t N> std::string field(const char (&array)[N]) { return fieldText(array, N); }

// Name through period of validity: the resident and residence records share them, by name and
// by place.
template <class Record> void showCommonFields(const Record& common, CardView& view) {
    view.setField(kFieldName, field(common.name));
    view.setField(kFieldSex, field(common.sex));
    view.setField(kFieldNation, field(common.nation));
    view.setField(kFieldBirth, field(common.birthDate));
    view.setField(kFieldAddress, field(common.address));
    view.setField(kFieldIdNumber, field(common.idNumber));
    view.setField(kFieldAuthority, field(common.authority));
    view.setField(kFieldValidity, field(common.validity));
}

// A resident or residence card's chip record: the common fields and the fingerprint.
template <class Record> void showChipRecord(const Record& info, CardView& view) {
    showCommonFields(info, view);
    view.setField(kFieldFingerprint, fingerprintHex(info.fingerprint, sizeof info.fingerprint));
}

constexpr const char* kRecognisingResident = "正在二代证图像识别...";
constexpr const char* kRecognitionFailed = "二代证图像识别失败...";
constexpr const char* kSaveFailed = "图像保存失败...";
constexpr const char* kNoGbkFolder = "图像文件夹的路径无法以GBK传给扫描仪";
constexpr const char* kExtensions[] = {"bmp", "jpg", "png"};

} // namespace

// Successes are derived, not stored: 5 reads with 2 failures show 3. Just the first three of the
// six try slots are printed, so the three lines can add up to less than the success count.
std::string statisticsText(const ReadStatistics& s) {
    return format("读卡次数: %d\r\n成功:%d\r\n失败:%d\r\n一次成功: %d\r\n二次成功: %d\r\n三次成功: %d\r\n", s.total,
                  s.total - s.failed, s.failed, s.byTry[0], s.byTry[1], s.byTry[2]);
}

std::string fingerprintHex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 3);
    // Each byte gives its high digit, its low digit and a space, so 0xA5 becomes "A5 " and the
    // text ends in a space. 1024 bytes make 3072 characters, which the reserve above covers.
    for (std::size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
        out += ' ';
    }
    return out;
}

std::string fieldText(const void* field, std::size_t size) {
    return platform::gbkFieldToUtf8(static_cast<const char*>(field), size);
}

std::string twPermitText(const TWCardInfo& info) {
    // The strings made by field() are temporaries that live until the whole return expression
    // ends, so their c_str() pointers are still valid while format reads them.
    return format("正面定位坐标: %d %d(mm)\n", info.frontX, info.frontY) +
           format("反面定位坐标: %d %d(mm)\n", info.backX, info.backY) +
           format("证件号码: %s\n身份证号: %s\n", field(info.docNumber).c_str(), field(info.idNumber).c_str()) +
           format("序号: %s", field(info.serialNumber).c_str());
}

std::string hkPermitText(const HKCardInfo& info) {
    return format("正面定位坐标: %d %d(mm)\n", info.frontX, info.frontY) +
           format("反面定位坐标: %d %d(mm)\n", info.backX, info.backY) +
           format("序号: %s\n", field(info.serialNumber).c_str()) +
           format("证件号码: %s\n", field(info.docNumber).c_str()) +
           format("条码: %s\n", field(info.barcode1).c_str()) + format("条码: %s", field(info.barcode2).c_str());
}

std::string imageFileName(const std::string& imagesFolder, int device, int counter, int side, int format) {
    // A format outside 0..2 takes the first extension instead of indexing past the table, so 7
    // gives "bmp".
    const char* extension = kExtensions[(format >= 0 && format <= 2) ? format : 0];
    // The int parameter named format hides the function here, hence the qualified call. Device 0,
    // counter 3, side 1 and format 1 give "<imagesFolder>/0-3_1.jpg".
    return demo::format("%s/%d-%d_%d.%s", imagesFolder.c_str(), device, counter, side, extension);
}

std::string bmpCopyName(const std::string& imagesFolder, int device, int counter, int side) {
    return format("%s/bmp/%d-%d_%d.bmp", imagesFolder.c_str(), device, counter, side);
}

void CardJobs::readCardInfo(int device, CardView& view) {
    // Everything is emptied before the SDK is asked, so a failed or different card leaves no data
    // of the previous holder on screen.
    for (int id : {kFieldName, kFieldEnglishName, kFieldSex, kFieldNation, kFieldBirth, kFieldAddress,
                   kFieldIdNumber, kFieldAuthority, kFieldValidity, kFieldCardType, kFieldCardVersion,
                   kFieldHkResult, kFieldTwResult, kFieldFingerprint})
        view.setField(id, {});
    view.removePhoto();

    // The total goes up before anything can fail, because the success count is worked out from it.
    // The type starts at -1, which matches no case below if the SDK leaves it untouched.
    ++statistics_.total;
    int type = -1;
    if (sdk_.GetIDCardType(device, &type) != 0) ++statistics_.failed;

    auto countRead = [&](int result) {
        if (result != 0) {
            ++statistics_.failed;
            return;
        }
        // The modulo keeps the slot within the six counters: 7 lands in slot 1, and -1 gives (-1 +
        // 6) % 6 = 5. If the SDK leaves the value alone, the read counts in slot 0.
        int tries = 0;
        sdk_.GetReadCardTryTime(device, &tries);
        // A negative count from the SDK must not index before the counters.
        ++statistics_.byTry[static_cast<std::size_t>(((tries % 6) + 6) % 6)];
    };
    // The SDK writes the photo into the folder it is given, as GBK text.
    const SdkPath photoFolder = sdkFolderToWrite(paths_.imagesFolder, workFolder_);
    // This reports the folder problem but does not stop the job: the record is still requested,
    // with an empty folder text. Types outside 0..2 make no call that takes a folder, so they get
    // no message.
    if (photoFolder.gbk.empty() && type >= 0 && type <= 2) view.showStatus(false, kNoGbkFolder);
    // This points into photoFolder's string, so photoFolder must stay alive and unchanged until
    // the switch is done.
    const char* folder = photoFolder.gbk.c_str();
    switch (type) {
    case 0: {
        // The record is zeroed because it is shown whether or not the read succeeded; fields the
        // SDK did not fill then come out empty.
        ID2Info info{};
        countRead(sdk_.GetID2InfoEx(device, &info, folder));
        showChipRecord(info, view);
        view.showPhoto(placePhoto(field(info.photoPath), photoFolder));
        break;
    }
    case 1: {
        IDInfoForeign info{};
        countRead(sdk_.GetIDInfoForeign(device, &info, folder));
        view.setField(kFieldEnglishName, field(info.englishName));
        view.setField(kFieldSex, field(info.sex));
        view.setField(kFieldIdNumber, field(info.cardNumber));
        view.setField(kFieldNation, field(info.nationality));
        view.setField(kFieldName, field(info.chineseName));
        // The dash is added unconditionally, so two empty dates show as "-".
        view.setField(kFieldValidity, field(info.validFrom) + "-" + field(info.validTo));
        view.setField(kFieldBirth, field(info.birthDate));
        view.setField(kFieldCardVersion, field(info.cardVersion));
        view.setField(kFieldAuthority, field(info.authorityCode));
        // The card type is shown as the text that starts at its byte; it ends at the record's end
        // at the latest.
        const char* typeText = reinterpret_cast<const char*>(&info) + offsetof(IDInfoForeign, cardType);
        view.setField(kFieldCardType, fieldText(typeText, sizeof info - offsetof(IDInfoForeign, cardType)));
        view.showPhoto(placePhoto(field(info.photoPath), photoFolder));
        break;
    }
    case 2: {
        IDInfoGAT info{};
        countRead(sdk_.GetIDInfoGAT(device, &info, folder));
        showChipRecord(info, view);
        view.showPhoto(placePhoto(field(info.photoPath), photoFolder));
        break;
    }
    default: break;
    }
    // The statistics share this field with the recognised Hong Kong permit text, so whichever is
    // written later replaces the other.
    view.setField(kFieldHkResult, statisticsText(statistics_));
}

std::string CardJobs::placePhoto(const std::string& recordedPath, const SdkPath& folder) {
    if (recordedPath.empty() || !folder.moved()) return recordedPath;
    // Only a file that the SDK wrote into the work folder is moved out of it: the record's path is
    // the SDK's word, and a file elsewhere is not the program's to take.
    const std::string name = recordedPath.substr(recordedPath.find_last_of(platform::kPathSeparators) + 1);
    // With no separator in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the name
    // is the whole path. "." and ".." are refused because they name folders, not a photo.
    if (name.empty() || name == "." || name == ".." || platform::parentFolder(recordedPath) != folder.local)
        return recordedPath;
    const std::string wanted = platform::joinPath(paths_.imagesFolder, name);
    // If the move fails, the recorded path is returned, so the view is still pointed at the place
    // where the SDK put the photo.
    return platform::moveFileReplacing(recordedPath, wanted) ? wanted : recordedPath;
}

void CardJobs::recogniseResidentCard(int device, const std::uint8_t* image1, int len1, const std::uint8_t* image2,
                                     int len2, CardView& view) {
    view.showStatus(true, kRecognisingResident);
    ID2Info info{};
    if (sdk_.GetID2InfoFromImage(device, image1, len1, image2, len2, &info) != 0) {
        view.showStatus(false, kRecognitionFailed);
        return;
    }
    // An image carries no chip fingerprint, so just the common fields are filled. On the failure
    // path above they keep whatever readImage left in them.
    showCommonFields(info, view);
}

void CardJobs::recognisePermit(int device, const std::uint8_t* image1, int len1, const std::uint8_t* image2,
                               int len2, CardView& view) {
    int docType = 0;
    TWCardInfo tw{};
    HKCardInfo hk{};
    if (sdk_.GetPassportInfoFromImage(device, image1, len1, image2, len2, &docType, &tw, &hk) != 0) {
        view.showStatus(false, kRecognitionFailed);
        return;
    }
    // The document type decides which of the two records is read; any other type shows nothing and
    // is not reported as a failure.
    if (docType == KV27_DOC_TW_PERMIT) view.setField(kFieldTwResult, twPermitText(tw));
    else if (docType == KV27_DOC_HK_PERMIT) view.setField(kFieldHkResult, hkPermitText(hk));
}

void CardJobs::readImage(int device, CardView& view) {
    std::unique_ptr<std::uint8_t[]> buffer1, buffer2;
    try {
        // The 16 MiB buffers are left uninitialised to avoid clearing them for each job, so only
        // the bytes within the returned lengths mean anything.
        buffer1 = std::make_unique_for_overwrite<std::uint8_t[]>(kImageBufferBytes);
        buffer2 = std::make_unique_for_overwrite<std::uint8_t[]>(kImageBufferBytes);
    } catch (const std::bad_alloc&) {
        view.showCode(9);  // "out of memory"
        return;
    }
    int len1 = 0, len2 = 0;
    const int fetched = sdk_.SavePicToMemory(device, buffer1.get(), buffer2.get(), &len1, &len2);
    // Codes 12 and 13 carry on just like 0. The lengths start at 0, so a side the SDK did not
    // deliver is skipped when saving.
    if (fetched != 0 && fetched != 12 && fetched != 13) {
        view.showCode(fetched);
        return;
    }
    // Lengths beyond the buffers cannot be real; they are cut so nothing reads past them.
    constexpr int kMaxLength = static_cast<int>(kImageBufferBytes);
    len1 = len1 > kMaxLength ? kMaxLength : len1;
    len2 = len2 > kMaxLength ? kMaxLength : len2;

    // With Read2IDInfo set, the fields are left alone so that a chip read's data survives the
    // image job. Otherwise they are emptied, and resident recognition runs unless PassoportRec
    // selects permits instead.
    if (settings_.Read2IDInfo == 0) {
        for (int id : {kFieldName, kFieldSex, kFieldNation, kFieldBirth, kFieldAddress, kFieldIdNumber,
                       kFieldAuthority, kFieldValidity, kFieldHkResult, kFieldTwResult})
            view.setField(id, {});
        view.removePhoto();
        if (settings_.PassoportRec == 0) recogniseResidentCard(device, buffer1.get(), len1, buffer2.get(), len2, view);
    }
    if (settings_.PassoportRec != 0) recognisePermit(device, buffer1.get(), len1, buffer2.get(), len2, view);

    view.clearImageList();
    const int format = settings_.FileFormat;
    struct Side {
        int side;
        const std::uint8_t* data;
        int length;
    };
    // Side 1 goes first so that side 0 is added last and becomes the entry that selectLastImage
    // picks.
    for (const Side& image : {Side{1, buffer2.get(), len2}, Side{0, buffer1.get(), len1}}) {
        if (image.length <= 0) continue;
        // JPG and PNG also get a BMP copy. It is an extra: if it cannot be written, the image
        // itself is still saved and listed.
        if (format == 1 || format == 2) {
            const SdkPath copy =
                sdkFileToWrite(bmpCopyName(paths_.imagesFolder, device, imageCounter_, image.side), workFolder_);
            if (sdk_.SavePicToFileII(device, image.data, image.length, copy.gbk.c_str(), 0, 1.0f) == 0)
                placeWritten(copy);
        }
        const std::string name = imageFileName(paths_.imagesFolder, device, imageCounter_, image.side, format);
        const SdkPath target = sdkFileToWrite(name, workFolder_);
        // The order matters: an empty path must not reach the SDK, and the file can be moved only
        // once it is written. The list gets the final name, not the path the SDK wrote to.
        if (target.gbk.empty() ||
            sdk_.SavePicToFileII(device, image.data, image.length, target.gbk.c_str(), format, 1.0f) != 0 ||
            !placeWritten(target)) {
            view.showStatus(false, kSaveFailed);
            return;
        }
        view.addImage(name);
    }
    view.selectLastImage();
    // Both sides share one number, so it advances after the loop. A failed save returns earlier,
    // and the next job then uses the same number again.
    ++imageCounter_;
}

} // namespace demo
