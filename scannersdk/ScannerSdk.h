#pragma once
// The scanner SDK, loaded at run time from a folder the program names and bound by name. A real
// device library and our simulator are interchangeable: whichever file is there is used.
#include "KV27DLL.h"
#include "platform/SharedLibrary.h"

#include <string>

namespace scannersdk {

struct ScannerSdk {
#define SCANNER_SDK_FUNCTION(name) decltype(&::name) name = nullptr;
#include "ScannerSdkFunctions.inc"
#undef SCANNER_SDK_FUNCTION

    // Loads the library at `libraryPath` and binds its 41 functions in order. Once bound, the
    // library stays loaded until the process ends, whatever becomes of this object. On failure the
    // library is not kept, `message` says what failed (at most 255 bytes in the Chinese code page,
    // as the message buffer holds) and the result is false. Loading again once loaded succeeds.
    bool load(const std::string& libraryPath, std::string& message);
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
};

// Cuts a UTF-8 text so that its GBK form fits `bytes` - 1 bytes and a terminator, at a character
// boundary (the capacity of the fixed message buffers of the program).
std::string fitMessageBuffer(const std::string& utf8, std::size_t bytes);

} // namespace scannersdk
