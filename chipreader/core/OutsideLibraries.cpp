#include "OutsideLibraries.h"

#include "platform/FileSystem.h"

#include <algorithm>

#include "platform/SharedLibrary.h"

#include <type_traits>

namespace chipreader {

namespace {

// A path that names a file by where it is: without a folder separator, the loader would search
// its own paths for a library of that name instead.
bool isLocatedPath(const std::string& path) {
    return std::any_of(path.begin(), path.end(), platform::isPathSeparator);
}

class SharedObjectLibraries final : public OutsideLibraries {
  public:
    // The reader-module library is kept for the life of the process, even when this library is
    // unloaded: the reader keeps its state (open port, SAM) for a host that loads us again.
    ~SharedObjectLibraries() override { reader_.keepLoaded(); }

    bool loadLog(const std::string& path, LogApi& api) override {
        api = {};
        if (!isLocatedPath(path)) return false;
        log_ = platform::SharedLibrary::open(path);
        if (!log_.loaded()) return false;
        api.logStr = log_.bind<decltype(api.logStr)>("logInfoStr");
        api.logInt = log_.bind<decltype(api.logInt)>("logInfoInt");
        if (api.logStr == nullptr || api.logInt == nullptr) {
            api = {};
            return false;
        }
        return true;
    }

    void releaseLog() override { log_.close(); }

    bool loadReader(const std::string& path, ReaderApi& api) override {
        api = {};
        if (!isLocatedPath(path)) return false;
        platform::SharedLibrary library = platform::SharedLibrary::open(path);
        if (!library.loaded()) return false;
        reader_ = std::move(library);
        return bindReaderApi([this](const char* name) { return reader_.symbol(name); }, api);
    }

    PhotoDecoding decodePhoto(const std::string& decoderPath, const std::string& photoPath) override {
        PhotoDecoding outcome;
        if (!isLocatedPath(decoderPath)) return outcome;
        platform::SharedLibrary decoder = platform::SharedLibrary::open(decoderPath);
        if (!decoder.loaded()) return outcome;
        auto getBmp = decoder.bind<decltype(&GetBmp)>("GetBmp");
        if (getBmp == nullptr) {
            outcome.status = PhotoDecoding::Status::EntryMissing;
            return outcome;
        }
        outcome.status = PhotoDecoding::Status::Decoded;
        outcome.result = getBmp(photoPath.c_str(), 1);
        return outcome; // the decoder is released here
    }

  private:
    platform::SharedLibrary log_;
    platform::SharedLibrary reader_;
};

} // namespace

bool ReaderApi::complete() const {
    return getComBaud && setComBaud && openPort && closePort && resetSam && setMaxRfByte && getSamStatus &&
           getSamId && getSamIdToStr && startFindIdCard && selectIdCard && readBaseMsg && readBaseMsgToFile &&
           readBaseFpMsg && readBaseFpMsgToFile && readNewAppMsg;
}

bool bindReaderApi(const std::function<void*(const char*)>& lookup, ReaderApi& api) {
    api = {};
    ReaderApi bound;
    bool complete = true;
    // Binds one entry; after the first missing name nothing more is looked up.
    auto bind = [&](auto& slot, const char* name) {
        if (!complete) return;
        void* address = lookup(name);
        if (address == nullptr) {
            complete = false;
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
    bind(bound.getComBaud, "SDT_GetCOMBaud");
    bind(bound.setComBaud, "SDT_SetCOMBaud");
    bind(bound.openPort, "SDT_OpenPort");
    bind(bound.closePort, "SDT_ClosePort");
    bind(bound.resetSam, "SDT_ResetSAM");
    bind(bound.setMaxRfByte, "SDT_SetMaxRFByte");
    bind(bound.getSamStatus, "SDT_GetSAMStatus");
    bind(bound.getSamId, "SDT_GetSAMID");
    bind(bound.getSamIdToStr, "SDT_GetSAMIDToStr");
    bind(bound.startFindIdCard, "SDT_StartFindIDCard");
    bind(bound.selectIdCard, "SDT_SelectIDCard");
    bind(bound.readBaseMsg, "SDT_ReadBaseMsg");
    bind(bound.readBaseMsgToFile, "SDT_ReadBaseMsgToFile");
    bind(bound.readBaseFpMsg, "SDT_ReadBaseFPMsg");
    bind(bound.readBaseFpMsgToFile, "SDT_ReadBaseFPMsgToFile");
    bind(bound.readNewAppMsg, "SDT_ReadNewAppMsg");
    if (!complete) return false;
    api = bound;
    return true;
}

std::unique_ptr<OutsideLibraries> sharedObjectLibraries() {
    return std::make_unique<SharedObjectLibraries>();
}

} // namespace chipreader
