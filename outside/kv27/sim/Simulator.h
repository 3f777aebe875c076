#pragma once
// The virtual scanners behind the SDK's entry points. One lock guards all state; a call that
// waits (for a card, for the scan time, for a firmware update) releases it, and marks its device
// busy so that other calls of that device wait their turn while the other devices go on. Every
// call ends by recording its code as the last error (when not 0) and appending its trace line.

#include "Imaging.h"
#include "KV27DLL.h"
#include "Recognition.h"
#include "Scenario.h"
#include "VirtualDevice.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kv27 {

enum class Movement { TakeOut, Retain, Back, BackAndHold, ToRerec };

class Simulator {
  public:
    // folder: the SDK's own folder, with the scenario file "kv27-sim.ini" unless $KV27_SIM_CONFIG
    // names another (it need not exist).
    explicit Simulator(std::string folder);

    int enumerate(int* devices, unsigned int* count);
    int openConnection(int dev);
    int closeConnection(int dev);

    int checkHaveCard(int dev, int timeoutMs);
    int moveCard(int dev, Movement movement);
    int startScan(int dev);

    int savePicToMemory(int dev, std::uint8_t* buffer1, std::uint8_t* buffer2, int* len1, int* len2);
    int savePicToFile(int dev, const char* frontPath, const char* backPath, int format);
    int savePicToFileII(int dev, const std::uint8_t* data, int length, const char* path, int format,
                        float scale);

    int cardType(int dev, int* type);
    int readResident(int dev, ID2Info* info, const char* folder, bool withPhoto);
    int readForeign(int dev, IDInfoForeign* info, const char* folder);
    int readResidence(int dev, IDInfoGAT* info, const char* folder);
    int cardInfoText(int dev, char* text, int size);
    int readTries(int dev, int* tries);

    int identityFromImage(int dev, const std::uint8_t* image1, int len1, const std::uint8_t* image2, int len2,
                          ID2Info* info);
    int permitFromImage(int dev, const std::uint8_t* image1, int len1, const std::uint8_t* image2, int len2,
                        int* docType, TWCardInfo* tw, HKCardInfo* hk);

    int lastErrorCode();
    int lastErrorText(char* text, int size);
    int firmwareVersion(int dev, char* version);
    int softwareVersion(char* version);
    int status(int dev, DevStatus* status);
    int statusText(int dev, char* text, int size);

    int reset(int dev, std::string_view function, int mode);
    int updateOnLine(int dev, const char* path);
    int calibrate(int dev, std::string_view function, int failureCode);
    int setOption(int dev, std::string_view function, int value);

    int dnControlVersion(int dev, char* version);
    int dnInput(int dev, const char* requestLength, const char* request, const char* inputCode, char* output);
    int dnValidation(int dev, const char* requestLength, const char* request, const char* mode,
                     const char* option, const char* copies, const char* flag, char* fileName, char* reserved,
                     char* data);

  private:
    // What a call needs of its device before it does its work.
    enum class Needs {
        Device,     // only that the device exists
        Open,       // an open connection to a powered device outside boot mode
        OpenInBoot, // the same, boot mode allowed
    };
    using Lock = std::unique_lock<std::mutex>;

    template <class Work>
    int deviceCall(std::string_view function, int dev, const std::string& arguments, Needs needs,
                   Work&& work);
    int finish(std::string_view function, const std::string& device, const std::string& arguments, int code);

    void loadScenario();
    VirtualDevice* device(int dev);
    bool moreCards(const VirtualDevice& d) const;
    void feed(VirtualDevice& d, Clock::time_point now);
    void removeCard(VirtualDevice& d, Clock::time_point now);
    bool ensureDrawn(VirtualDevice& d);
    // Waits until `until` with the lock released and the device busy.
    void busyWait(VirtualDevice& d, Lock& lock, Clock::time_point until);
    int writePhoto(VirtualDevice& d, const char* folder, std::size_t fieldSize, std::string& path);
    int decodeSides(const std::uint8_t* image1, int len1, const std::uint8_t* image2, int len2,
                    SideBitmap& front, SideBitmap* back);

    std::string folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const Scenario> scenario_;
    std::map<int, VirtualDevice> devices_;
    int lastError_ = 0;
    CardImaging imaging_;
    Recognition recognition_;
};

} // namespace kv27
