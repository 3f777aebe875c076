/*
 * Runs a session with an identity card reader through libraries loaded at run time, and hands the
 * card's data to the caller in plain buffers with integer result codes. initComm comes first: it
 * binds the reader's function table and stores the port number that later calls pass on. After
 * authenticate has found and selected a card, a read lets the reader write its files, loads them
 * back and decodes the text into shared members, from which the getters answer without asking the
 * reader again. savePhoto works instead from the photo file left on disk. closeComm ends the
 * session and releases the log library, while the reader table stays bound.
 */
#include "ChipReader.h"

#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace chipreader {

namespace {

constexpr const char* kReaderLibrary = CARDSCAN_LIBRARY_FILE("sdtapi");
constexpr const char* kDecoderLibrary = CARDSCAN_LIBRARY_FILE("WltRS");
constexpr const char* kLogLibrary = CARDSCAN_LIBRARY_FILE("TraceSink");
constexpr const char* kConfigFile = "config.ini";

constexpr int kReaderOk = SDT_OK;
constexpr int kSelectAttempts = 11; // the first selection and ten retries

// Two ranges of sixteen numbers are accepted, both ends included: 16 and 1001 pass, 0, 17 and 1000
// do not.
bool validPort(int port) {
    return (port >= 1 && port <= 16) || (port >= 1001 && port <= 1016);
}

// Reads up to `count` bytes from the start of the file. Nothing when the file does not open;
// otherwise the number of bytes it delivered (0 for an empty file or a count of 0).
std::optional<std::size_t> readFileStart(const std::string& path, unsigned char* buffer, std::size_t count) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    // A count of 0 still needs the file to open, so callers can tell a missing file (nothing) from
    // one that delivered no bytes (0).
    std::size_t got = count == 0 ? 0 : std::fread(buffer, 1, count, file);
    std::fclose(file);
    return got;
}

// The getters' log message and whether they answer only for residence permits.
struct FieldInfo {
    const char* message;
    bool residenceOnly;
};

FieldInfo infoOf(TextField field) {
    switch (field) {
    case TextField::Name:
        return {"姓名：", false};
    case TextField::Sex:
        return {"性别：", false};
    case TextField::Birth:
        return {"出生：", false};
    case TextField::Nation:
        return {"民族：", false};
    case TextField::Id:
        return {"身份号码：", false};
    case TextField::Address:
        return {"住址：", false};
    case TextField::Authority:
        return {"签发机关：", false};
    case TextField::NewAddress:
        return {"最新住址：", false};
    case TextField::ValidFrom:
        return {"有效期始：", false};
    case TextField::ValidTo:
        return {"有效期止：", false};
    case TextField::PassNumber:
        return {"通行证号码: ", true};
    case TextField::IssueCount:
        return {"签发次数： ", true};
    }
    // Reached only by a value outside the enumeration, which is then logged without a label.
    return {"", false};
}

} // namespace

// `libraries` must not be null: releaseLog uses it without a check, and the destructor gets there
// even if no session was ever started.
ChipReader::ChipReader(const LoadSettings& settings, std::unique_ptr<OutsideLibraries> libraries)
    : moduleFolder_(settings.moduleFolder), log_(settings.logLevel, settings.logFolder),
      libraries_(std::move(libraries)) {}

ChipReader::~ChipReader() {
    unload();
}

void ChipReader::unload() {
    releaseLog();
}

void ChipReader::releaseLog() {
    // Unbind before the library is closed, otherwise log_ would still hold function pointers into
    // a library that is gone.
    log_.unbind();
    libraries_->releaseLog();
}

// ---- Session -------------------------------------------------------------------------------

int ChipReader::bindLibraries() {
    // Drops what an earlier session left, so that a failed start does not go on answering for the
    // previous card. With cardType_ at None the text getters have nothing to hand out.
    decoderPath_.clear();
    releaseLog();
    cardType_ = CardType::None;
    if (moduleFolder_.empty()) return result::kFileMissing;

    // The order fixes the indexes used below: 0 is the reader, 1 the decoder, 2 the log library
    // and 3 the configuration file.
    const char* names[] = {kReaderLibrary, kDecoderLibrary, kLogLibrary, kConfigFile};
    std::string paths[4];
    for (int i = 0; i < 4; ++i)
        paths[i] = pathWithin(moduleFolder_, names[i], kBoundPathWidth);
    // The decoder is not loaded here; savePhoto loads it from this path for each photo.
    decoderPath_ = paths[1];
    // An empty path means that the name did not fit the width. All four files must be there before
    // any library is loaded, and the configuration file is only checked for existence.
    for (const std::string& path : paths) {
        if (path.empty() || !platform::fileExists(path)) return result::kFileMissing;
    }

    LogApi logApi;
    // The log library is bound before the reader. If the reader then fails to load, the log stays
    // bound until the next releaseLog.
    if (!libraries_->loadLog(paths[2], logApi)) return result::kFailure;
    log_.bind(logApi);
    if (!libraries_->loadReader(paths[0], reader_)) return result::kFailure;
    return result::kOk;
}

int ChipReader::initComm(int port) {
    int bound = bindLibraries();
    if (bound != result::kOk) return bound;
    return openPort(port);
}

int ChipReader::openPort(int port) {
    // Stored before the check, so even after a refused or failed opening closeComm recognises the
    // same number as its own.
    portNumber_ = port;
    log_.number("执行打开设备函数，端口参数为", port);
    if (!validPort(port)) {
        log_.number("函数参数输入值非法：", port);
        return result::kInvalidArgument;
    }
    // Called without a null check, because initComm gets here only after bindLibraries has
    // succeeded in loading the reader table.
    int rc = reader_.openPort(port);
    log_.result("SDT_OpenPort函数返回值为0X", rc);
    if (rc == kReaderOk) {
        log_.text("SDT_OpenPort函数执行", "成功");
        return result::kOk;
    }
    if (rc == 1) {
        log_.text("SDT_OpenPort函数执行", "端口打开失败");
        return result::kPortFailure;
    }
    log_.text("SDT_OpenPort函数执行", "其他未知错误");
    return result::kFailure;
}

int ChipReader::resetSam() {
    // The table is empty until a reader library has been bound, so a call before initComm ends
    // here instead of jumping through a null pointer. The other reader calls outside openPort are
    // guarded in the same way.
    if (reader_.resetSam == nullptr) return result::kFailure;
    int rc = reader_.resetSam(portNumber_, 0);
    log_.result("SDT_ResetSAM函数执行返回值为0x", rc);
    if (rc == kReaderOk) {
        log_.text("SDT_ResetSAM函数执行", "正确");
        return result::kOk;
    }
    log_.text("SDT_ResetSAM函数执行", "其他错误");
    return result::kFailure;
}

// No size is passed, so the caller's buffer must hold 128 bytes: up to 127 characters and the
// terminator.
int ChipReader::samIdText(char* samId) {
    if (samId == nullptr) return result::kInvalidArgument;
    if (reader_.getSamIdToStr == nullptr) return result::kFailure;
    char buffer[kSamIdBytes] = {};
    int rc = reader_.getSamIdToStr(portNumber_, buffer, 0);
    log_.result("SDT_GetSAMIDToStr函数执行，返回值为：0x", rc);
    if (rc != kReaderOk) {
        log_.text("SDT_GetSAMIDToStr函数执行", "失败");
        return result::kFailure;
    }
    // At most the 128 bytes received, and always terminated.
    std::size_t length = strnlen(buffer, kSamIdBytes - 1);
    std::memcpy(samId, buffer, length);
    samId[length] = '\0';
    log_.text("SDT_GetSAMIDToStr函数执行", "成功");
    return result::kOk;
}

int ChipReader::checkSamStatus() {
    if (reader_.getSamStatus == nullptr) return result::kFailure;
    int rc = reader_.getSamStatus(portNumber_, 0);
    log_.number("SDT_GetSAMStatus函数执行，返回：0x", rc);
    if (rc == kReaderOk) {
        log_.text("SDT_GetSAMStatus函数执行", "成功");
        return result::kOk;
    }
    if (rc == SDT_SAM_SELF_TEST) {
        log_.text("SDT_GetSAMStatus函数返回0x60", "自检失败，不能接收命令");
        return result::kSamSelfTest;
    }
    log_.text("SDT_GetSAMStatus函数执行", "失败，返回0x90");
    return result::kFailure;
}

// Finding a card and selecting it are two steps, and the order matters: selection is tried only
// after the search has reported a card. The search has its own success code, SDT_CARD_FOUND, and
// is not compared with kReaderOk.
int ChipReader::authenticate() {
    if (reader_.startFindIdCard == nullptr || reader_.selectIdCard == nullptr) return result::kFailure;
    unsigned char findScratch[12] = {};
    int rc = reader_.startFindIdCard(portNumber_, findScratch, 0);
    log_.result("SDT_StartFindIDCard函数执行返回值为0x", rc);
    if (rc == SDT_NO_CARD) {
        log_.text("SDT_StartFindIDCard函数执行", "(卡认证时)寻找居民身份证失败");
        return result::kNoCard;
    }
    if (rc != SDT_CARD_FOUND) {
        log_.text("SDT_StartFindIDCard函数执行", "其他错误");
        return result::kFailure;
    }
    log_.text("SDT_StartFindIDCard函数执行", "正确");

    // Only the selection is repeated, not the search, and there is no pause between attempts. If
    // the eleventh selection fails too, the result is kNotSelected.
    for (int attempt = 1;; ++attempt) {
        unsigned char selectScratch[8] = {};
        rc = reader_.selectIdCard(portNumber_, selectScratch, 0);
        log_.result("SDT_SelectIDCard函数执行返回值0x", rc);
        if (rc == kReaderOk) {
            log_.text("SDT_SelectIDCard函数执行", "正确");
            return result::kOk;
        }
        log_.text("SDT_SelectIDCard函数执行", "其他错误");
        if (attempt >= kSelectAttempts) {
            log_.text("SDT_StartFindIDCard函数执行", "(卡认证时)选卡居民身份证失败");
            return result::kNotSelected;
        }
    }
}

int ChipReader::closeComm(int port) {
    // A number other than the stored one releases the log but leaves the port open and the work
    // files in place.
    if (port != portNumber_) {
        releaseLog();
        return result::kPortFailure;
    }
    for (const char* name : {"XP.bmp", "XP8.wlt", "WZ.txt"}) {
        // The empty folder needs its own test: pathWithin would return the bare name, and the
        // deletion would then act in the process's current directory.
        std::string path =
            moduleFolder_.empty() ? std::string() : pathWithin(moduleFolder_, name, kWorkPathWidth);
        if (!path.empty()) platform::deleteFile(path);
    }
    if (reader_.closePort == nullptr) {
        releaseLog();
        return result::kFailure;
    }
    // On each way out the last message comes before releaseLog, since the log library is no longer
    // bound after it.
    int rc = reader_.closePort(port);
    if (rc == kReaderOk) {
        log_.text("关闭端口函数mCloseComm()执行", "成功");
        releaseLog();
        return result::kOk;
    }
    if (rc == 1) {
        releaseLog();
        return result::kPortFailure;
    }
    log_.text("关闭端口函数mCloseComm()执行", "失败");
    releaseLog();
    return result::kFailure;
}

// ---- Reading -------------------------------------------------------------------------------

int ChipReader::readContent() {
    log_.text("mReadContent()读卡操作开始", "。");
    return read(moduleFolder_, false);
}

int ChipReader::readContentNet(const char* workFolder) {
    log_.text("读卡信息操作开始", "。");
    // The existence test ignores trailing separators, but read joins folder and file name
    // directly, so the caller must pass the folder with its separator: "work/" gives
    // "work/WZ.txt", while "work" would give "workWZ.txt".
    if (workFolder == nullptr || !platform::folderExists(withoutTrailingSlashes(workFolder))) {
        return result::kInvalidArgument;
    }
    return read(workFolder, true);
}

// Shared by both reads. The reader writes text, photo and fingerprint to three files and reports
// their lengths; the files are then loaded back, and the text record is decoded last. `net`
// decides whether the old photo is cleared first and whether the fingerprint is loaded.
int ChipReader::read(const std::string& folder, bool net) {
    std::string textPath = pathWithin(folder, "WZ.txt", kWorkPathWidth);
    std::string photoPath = pathWithin(folder, "XP.wlt", kWorkPathWidth);
    std::string fingerprintPath = pathWithin(folder, "fg.bin", kWorkPathWidth);
    if (folder.empty() || textPath.empty() || photoPath.empty() || fingerprintPath.empty()) {
        return result::kInvalidArgument;
    }
    if (reader_.readBaseFpMsgToFile == nullptr) return result::kFailure;

    unsigned textLength = 0, photoLength = 0, fingerprintLength = 0;
    int rc = reader_.readBaseFpMsgToFile(portNumber_, textPath.c_str(), &textLength, photoPath.c_str(),
                                         &photoLength, fingerprintPath.c_str(), &fingerprintLength, 0);
    log_.result(net ? "SDT_ReadBaseFPMsgToFile函数执行返回值0X" : "SDT_ReadBaseFPMsgToFile函数执行返回值0x",
                rc);
    if (rc != kReaderOk) {
        // After a failed read the text getters stop answering, though the photo and fingerprint
        // bytes of the earlier read stay.
        cardType_ = CardType::None;
        log_.text("SDT_ReadBaseFPMsgToFile函数执行", "失败。");
        return result::kReadFailed;
    }
    log_.text("SDT_ReadBaseFPMsgToFile函数执行", "成功。");

    // Lengths beyond the buffers are cut to them.
    std::size_t photoBytes = std::min<std::size_t>(photoLength, kPhotoBytes);
    std::size_t textBytes = std::min<std::size_t>(textLength, kTextRecordSize);
    std::size_t fingerprintBytes = std::min<std::size_t>(fingerprintLength, kFingerprintBytes);

    // The network read keeps the earlier photo when the photo file does not open.
    if (!net) photo_.fill(0);
    // One byte longer than the most that is read, so the last byte stays zero.
    std::array<unsigned char, kPhotoBytes + 1> photo{};
    auto got = readFileStart(photoPath, photo.data(), photoBytes);
    if (got) {
        photo_ = photo;
        if (*got == 0) return result::kFailure;
    }

    TextRecord record{};
    got = readFileStart(textPath, record.data(), textBytes);
    // A file that opens but delivers nothing, or a reported length of 0, ends the read. If the
    // file does not open, the record stays all zero and the read goes on.
    if (got && *got == 0) return result::kFailure;

    // A network read leaves fingerprint_ as the last local read left it. Locally, a reported
    // length of 0 is no error and gives zero bytes.
    if (!net) {
        fingerprint_.fill(0);
        if (fingerprintLength != 0) {
            got = readFileStart(fingerprintPath, fingerprint_.data(), fingerprintBytes);
            if (got && *got == 0) return result::kFailure;
        }
    }

    // Must be set before decode, which chooses the layout by it.
    cardType_ = cardTypeOf(record);
    decode(record);
    return result::kOk;
}

void ChipReader::decode(const TextRecord& record) {
    if (cardType_ == CardType::ForeignPermanentResident) {
        decodeForeign(record, foreignSlots_, codes_);
        return;
    }
    // The new address comes from a separate reader call, not from the text record. If that
    // function is not bound, the length stays 0 and decoding gets an empty span.
    unsigned char newAddress[260] = {};
    unsigned newAddressLength = 0;
    if (reader_.readNewAppMsg != nullptr)
        reader_.readNewAppMsg(portNumber_, newAddress, &newAddressLength, 0);
    // The reported length is not taken as it is: 300, for example, is cut to 260 or less, so the
    // span never reaches past the local buffer.
    std::size_t used = std::min<std::size_t>({newAddressLength, kNewAddressBytes, sizeof newAddress});
    decodeResident(record, std::span<const std::uint8_t>(newAddress, used), cardType_ == CardType::Residence,
                   residentSlots_, codes_);
}

namespace {

// The slots that both card layouts have, by the same names.
template <class Slots> const TextSlot* sharedSlot(const Slots& s, TextField field) {
    switch (field) {
    case TextField::Name:
        return &s.name;
    case TextField::Sex:
        return &s.sex;
    case TextField::Birth:
        return &s.birth;
    case TextField::Nation:
        return &s.nation;
    case TextField::Id:
        return &s.id;
    case TextField::Address:
        return &s.address;
    case TextField::Authority:
        return &s.authority;
    case TextField::NewAddress:
        return &s.newAddress;
    case TextField::ValidFrom:
        return &s.validFrom;
    case TextField::ValidTo:
        return &s.validTo;
    default:
        // The pass number and issue count end here, as the foreign layout has no slot for them
        // under these shared names.
        return nullptr;
    }
}

} // namespace

// Picks the slot set that decode filled for the current card type. Null is possible for a foreign
// card's pass number or issue count, but text turns those away beforehand.
const TextSlot* ChipReader::slotOf(TextField field) const {
    if (cardType_ == CardType::ForeignPermanentResident) return sharedSlot(foreignSlots_, field);
    if (field == TextField::PassNumber) return &residentSlots_.passNumber;
    if (field == TextField::IssueCount) return &residentSlots_.issueCount;
    return sharedSlot(residentSlots_, field);
}

int ChipReader::text(TextField field, char* buffer, int size) {
    FieldInfo info = infoOf(field);
    // Asking a resident card for its pass number is therefore no error: the result is kOk and the
    // buffer stays untouched.
    bool answers = info.residenceOnly ? cardType_ == CardType::Residence : cardType_ != CardType::None;
    if (!answers) {
        // Nothing to hand out: the caller's buffer is logged as it is, read no further than its size.
        std::size_t readable =
            buffer == nullptr || size <= 0 ? 0 : strnlen(buffer, static_cast<std::size_t>(size));
        log_.gbkText(info.message, std::string_view(buffer == nullptr ? "" : buffer, readable));
        return result::kOk;
    }
    if (buffer == nullptr || size <= 0) return result::kInvalidArgument;
    const TextSlot* slot = slotOf(field);
    // The reference keeps the temporary string alive until the end of the function, so its data
    // can still be copied below.
    const std::string& value = slot != nullptr ? slot->text() : std::string();
    // One byte is kept for the terminator, and the cut counts bytes: a 30-byte value in a buffer
    // of 10 gives 9 bytes and the zero.
    std::size_t length = std::min(value.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    log_.gbkText(info.message, std::string_view(buffer, length));
    return result::kOk;
}

int ChipReader::cardTypeMark(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) return result::kInvalidArgument;
    switch (cardType_) {
    case CardType::None:
        buffer[0] = 0;
        break;
    case CardType::Resident:
        buffer[0] = ' ';
        break;
    case CardType::ForeignPermanentResident:
        buffer[0] = 'I';
        break;
    case CardType::Residence:
        buffer[0] = 'J';
        break;
    }
    // With a size of 1 the mark is stored without a terminator.
    if (size > 1) buffer[1] = 0;
    return result::kOk;
}

// ---- Photo and fingerprint -----------------------------------------------------------------

int ChipReader::fingerData(unsigned char* buffer) const {
    if (buffer == nullptr) return result::kInvalidArgument;
    // The caller must provide 1024 bytes, as no size is passed. Bytes beyond what the file
    // delivered are zero.
    std::memcpy(buffer, fingerprint_.data(), kFingerprintBytes);
    return result::kOk;
}

int ChipReader::photoFileContent(unsigned char* buffer) const {
    if (buffer == nullptr) return result::kInvalidArgument;
    // Hands out the undecoded start of XP.wlt as the last read stored it, not a bitmap; the buffer
    // must hold 1024 bytes.
    std::memcpy(buffer, photo_.data(), kPhotoBytes);
    return result::kOk;
}

// Decodes the XP.wlt that a read left in the module folder. The decoder is given only that path;
// its bitmap is then expected as XP.bmp in the same folder and copied to the target.
int ChipReader::savePhoto(const char* target) {
    log_.text("保存照片函数mSavePhoto执行", "开始。");
    std::string bitmapPath = pathWithin(moduleFolder_, "XP.bmp", kWorkPathWidth);
    std::string photoPath = pathWithin(moduleFolder_, "XP.wlt", kWorkPathWidth);
    // The target is checked before decoding, so a path too long for creating its folders is
    // refused before the decoder is loaded.
    if (target == nullptr || !creationWalkFits(target) || moduleFolder_.empty() ||
        bitmapPath.empty() || photoPath.empty()) {
        return result::kInvalidArgument;
    }
    PhotoDecoding decoding = libraries_->decodePhoto(decoderPath_, photoPath);
    if (decoding.status == PhotoDecoding::Status::NotLoaded) {
        log_.text("图片解析函数GetBmp执行", "失败。");
        return result::kFailure;
    }
    if (decoding.status == PhotoDecoding::Status::EntryMissing) return result::kFailure;
    // The decoder's own answer counts only once the status is Decoded, and 1 is its success value.
    if (decoding.result != 1) {
        log_.text("图片解析函数GetBmp执行", "失败。");
        return result::kFailure;
    }
    // Creates the missing folders above the target but not the target itself: "a/b/c.bmp" needs
    // "a" and then "a/b".
    if (!createFoldersOnTheWay(target)) {
        log_.text("创建文件路径操作失败", "失败。");
        return result::kFailure;
    }
    // A failed copy is logged but does not change the result.
    if (!platform::copyFileReplacing(bitmapPath, target)) log_.text("::CopyFile()函数返回", "失败。");
    return result::kOk;
}

// Works like savePhoto but with the caller's folders in place of the module folder and the stored
// decoder path, so it needs no earlier initComm. Both folders must end in a separator, because the
// file names are appended directly.
int ChipReader::savePhotoNet(const char* libraryFolder, const char* workFolder, const char* target) {
    if (libraryFolder == nullptr || workFolder == nullptr || target == nullptr)
        return result::kInvalidArgument;
    if (!platform::folderExists(withoutTrailingSlashes(libraryFolder)) ||
        !platform::folderExists(withoutTrailingSlashes(workFolder))) {
        return result::kInvalidArgument;
    }
    std::string bitmapPath = pathWithin(workFolder, "XP.bmp", kWorkPathWidth);
    std::string photoPath = pathWithin(workFolder, "XP.wlt", kWorkPathWidth);
    std::string decoderPath = pathWithin(libraryFolder, kDecoderLibrary, kNetDecoderPathWidth);
    if (bitmapPath.empty() || photoPath.empty() || decoderPath.empty() || !creationWalkFits(target)) {
        return result::kInvalidArgument;
    }
    PhotoDecoding decoding = libraries_->decodePhoto(decoderPath, photoPath);
    if (decoding.status != PhotoDecoding::Status::Decoded || decoding.result != 1) return result::kFailure;
    if (!createFoldersOnTheWay(target)) {
        log_.text("CreateDirectory()函数返回", "失败。");
        return result::kFailure;
    }
    if (!platform::copyFileReplacing(bitmapPath, target)) log_.text("::CopyFile()函数返回", "失败。");
    return result::kOk;
}

} // namespace chipreader
