#pragma once
// The library object: the one state of the chip-reader library and every operation of its
// exports. Results are the library's codes; nothing here throws on purpose (the export layer
// still guards against allocation failures).

#include "CardRecord.h"
#include "OutsideLibraries.h"
#include "Paths.h"
#include "TraceLog.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace chipreader {

namespace result {
inline constexpr int kOk = 0;
inline constexpr int kPortFailure = 1;
inline constexpr int kReadFailed = 65;
inline constexpr int kFileMissing = 80;
inline constexpr int kSamSelfTest = 96;
inline constexpr int kNoCard = 128;
inline constexpr int kNotSelected = 129;
inline constexpr int kFailure = 144;
inline constexpr int kInvalidArgument = 159;
} // namespace result

inline constexpr std::size_t kPhotoBytes = 1024;
inline constexpr std::size_t kFingerprintBytes = 1024;
inline constexpr std::size_t kSamIdBytes = 128;

// The twelve text getters.
enum class TextField {
    Name,
    Sex,
    Birth,
    Nation,
    Id,
    Address,
    Authority,
    NewAddress,
    ValidFrom,
    ValidTo,
    PassNumber,
    IssueCount
};

class ChipReader {
  public:
    ChipReader(const LoadSettings& settings, std::unique_ptr<OutsideLibraries> libraries);
    ~ChipReader();
    ChipReader(const ChipReader&) = delete;
    ChipReader& operator=(const ChipReader&) = delete;

    // Session.
    int initComm(int port);
    int resetSam();
    int samIdText(char* samId);
    int checkSamStatus();
    int authenticate();
    int closeComm(int port);

    // Reading and the getters.
    int readContent();
    int readContentNet(const char* workFolder);
    int text(TextField field, char* buffer, int size);
    int cardTypeMark(char* buffer, int size) const;
    int sexCode() const { return codes_.sex; }
    int nationCode() const { return codes_.nation; }

    // Photo and fingerprint.
    int fingerData(unsigned char* buffer) const;
    int photoFileContent(unsigned char* buffer) const;
    int savePhoto(const char* target);
    int savePhotoNet(const char* libraryFolder, const char* workFolder, const char* target);

    // The unload hook: releases the logging library.
    void unload();

    const std::string& moduleFolder() const { return moduleFolder_; }
    const std::string& logFolder() const { return log_.folder(); }
    int logLevel() const { return log_.level(); }
    CardType cardType() const { return cardType_; }

  private:
    int bindLibraries();
    int openPort(int port);
    void releaseLog();
    int read(const std::string& folder, bool net);
    void decode(const TextRecord& record);
    const TextSlot* slotOf(TextField field) const;

    std::string moduleFolder_;
    std::string decoderPath_;
    TraceLog log_;
    std::unique_ptr<OutsideLibraries> libraries_;
    ReaderApi reader_;
    int portNumber_ = 0;

    CardType cardType_ = CardType::None;
    CardCodes codes_;
    ResidentSlots residentSlots_;
    ForeignSlots foreignSlots_;
    // One byte more than the exports hand out, as the record buffers always had.
    std::array<unsigned char, kPhotoBytes + 1> photo_{};
    std::array<unsigned char, kFingerprintBytes + 1> fingerprint_{};
};

} // namespace chipreader
