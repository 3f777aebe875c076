#pragma once
// Chip reads through the chip-reader library libQF305DLL.so (a stand-alone desktop reader), loaded
// by path and bound by name. The library keeps one state for the process, so reads run one at a
// time on the reader's worker. Its work files go into a private folder of each read, never into the
// library's own folder, and are removed when the read ends.
#include "CardRecords.h"
#include "QF305DLL.h"

#include <string>

namespace service {

class ChipReaderLibrary {
public:
    // Loads `folder`/libQF305DLL.so (or its versioned name) and binds what a read needs. False with
    // `error` set when the file or a function is missing.
    bool load(const std::string& folder, std::string& error);
    bool loaded() const { return loaded_; }
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

#define SERVICE_READER_FUNCTION(name) decltype(&::name) name = nullptr;
#include "ChipReaderFunctions.inc"
#undef SERVICE_READER_FUNCTION

private:
    bool loaded_ = false;
    std::string path_;
    std::string folder_;
};

struct ChipReadResult {
    int code = 0;  // the library's result of the step that failed; 0 on success
    std::string cardType;  // "resident", "foreign", "residence"
    Fields fields;
    std::string fingerprint;  // hexadecimal
    std::optional<CapturedImage> photo;
};

// Opens the reader on `port`, finds and reads the card, and closes the reader.
ChipReadResult readChip(const ChipReaderLibrary& library, int port, ImageFormat photoFormat);

// The library's codes that mean that no card was there to read.
constexpr bool isNoCard(int code) { return code == 128 || code == 129; }

} // namespace service
