// The devices and their jobs: loading the libraries, enumerating, and the scans and chip reads,
// each on its device's own worker (the reader's and the enumeration's have one each). A job's
// completion is called from that worker's thread.
#include "ApiDevice.h"

#include "platform/FileSystem.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace service {

using nlohmann::json;
using api_detail::fieldsJson;
using api_detail::jsonReply;

void Api::stop() {
    stopping_.store(true);  // scans waiting for a card end their wait
    std::vector<std::pair<int, Device*>> devices;
    {
        std::lock_guard lock(devicesMutex_);
        for (auto& [number, device] : devices_) devices.emplace_back(number, device.get());
    }
    for (const auto& [listed, found] : devices) {
        // A connection left open for the next job is closed after the last one.
        boost::asio::post(found->worker, [this, device = found, number = listed] {
            if (device->open) sdk_.CloseConnection(number);
            device->open = false;
        });
    }
    for (const auto& entry : devices) entry.second->worker.join();
    readerWorker_->join();
    enumerationWorker_->join();
    encoder_->join();  // after the jobs that queue encodings
}

void Api::loadLibraries() {
    const std::string scannerFolder = settings_.scannerFolder.empty() ? defaultScannerFolder() : settings_.scannerFolder;
    sdkPath_ = platform::joinPath(scannerFolder, CARDSCAN_LIBRARY_FILE("KV27DLL"));
    std::string message;
    if (!sdk_.load(sdkPath_, message)) sdkError_ = message;
    const std::string readerFolder = settings_.readerFolder.empty() ? defaultReaderFolder() : settings_.readerFolder;
    if (!reader_.load(readerFolder, readerError_) && readerError_.empty()) readerError_ = "not loaded";
    enumerate();
}

std::vector<int> Api::enumerate() {
    std::vector<int> numbers;
    if (sdk_.loaded()) {
        int found[KV27_MAX_DEVICES] = {};
        unsigned count = KV27_MAX_DEVICES;
        if (sdk_.EnumScannerDevice(found, &count) == 0)
            numbers.assign(found, found + std::min<unsigned>(count, KV27_MAX_DEVICES));
    }
    std::vector<std::string> changes;
    {
        std::lock_guard lock(devicesMutex_);
        // Plugged in and unplugged since the last enumeration, for the event clients.
        for (int number : numbers)
            if (std::find(deviceNumbers_.begin(), deviceNumbers_.end(), number) == deviceNumbers_.end())
                changes.push_back(json{{"event", "device-added"}, {"device", number}}.dump());
        for (int number : deviceNumbers_)
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
                changes.push_back(json{{"event", "device-removed"}, {"device", number}}.dump());
        deviceNumbers_ = numbers;
        for (int number : numbers)
            if (!devices_.count(number)) devices_.emplace(number, std::make_unique<Device>());
    }
    for (const std::string& change : changes) broadcast(change);
    return numbers;
}

std::vector<std::pair<int, Api::Device*>> Api::allDevices() const {
    std::lock_guard lock(devicesMutex_);
    std::vector<std::pair<int, Device*>> all;
    for (int number : deviceNumbers_) all.emplace_back(number, devices_.at(number).get());
    return all;
}

std::vector<int> Api::devices() const {
    std::lock_guard lock(devicesMutex_);
    return deviceNumbers_;
}

Api::Device* Api::device(int number) {
    std::lock_guard lock(devicesMutex_);
    if (std::find(deviceNumbers_.begin(), deviceNumbers_.end(), number) == deviceNumbers_.end()) return nullptr;
    return devices_.at(number).get();
}

void Api::scanners(const Request& request, const Completion& done) {
    if (!sdk_.loaded()) return done(errorReply(503, kLibraryMissing, request.chinese, "/v1/scanners"));
    // An SDK call, so not on the caller's thread: the SDK may hold its lock during a device's scan.
    boost::asio::post(*enumerationWorker_, [this, done] { done(jsonReply(200, json{{"devices", enumerate()}}, "/v1/scanners")); });
}

void Api::scan(const Request& request, int number, const Completion& done) {
    const std::string route = "/v1/scanners/{device}/scan";
    if (!sdk_.loaded()) return done(errorReply(503, kLibraryMissing, request.chinese, route));
    Device* device = this->device(number);
    if (device == nullptr) {
        Reply reply = errorReply(404, 1, request.chinese, route);  // "no device"
        reply.device = number;
        return done(std::move(reply));
    }
    std::string why;
    const auto options = scanOptions(request.body, settings_.limits.maxWaitMs, why);
    if (!options) {
        Reply reply = errorReply(400, kInvalidBody, request.chinese, route);
        reply.device = number;
        return done(std::move(reply));
    }
    // One job at a time per device: a second request is answered at once, never queued.
    if (device->busy.exchange(true)) {
        Reply reply = errorReply(409, kDeviceBusy, request.chinese, route);
        reply.device = number;
        return done(std::move(reply));
    }
    device->cancel.store(false);
    const bool chinese = request.chinese;
    boost::asio::post(device->worker, [this, device, number, options = *options, chinese, done, route,
                                       abandoned = request.abandoned] {
        ScanControl control;
        control.onCardPresent = [&] { cardPresence(number, true); };
        // The wait ends when the service stops, when the scan is cancelled, and when its client has gone.
        control.cancelled = [&] {
            return stopping_.load() || device->cancel.load() || (abandoned && abandoned->load());
        };
        ScanResult result = runScan(sdk_, number, options, device->buffers, control);
        device->open = false;  // the scan closed the device
        device->busy.store(false);
        Reply reply;
        if (result.failure == ScanFailure::Cancelled && stopping_.load()) {
            reply = errorReply(504, 6, chinese, route);  // the service stops: as if no card had come
        } else if (result.failure == ScanFailure::Cancelled) {
            reply = errorReply(409, kScanCancelled, chinese, route);
        } else if (result.failure != ScanFailure::None) {
            const unsigned status = result.failure == ScanFailure::NoCard ? 504 : result.code == 1 ? 404 : 502;
            reply = errorReply(status, result.code, chinese, route);
        } else {
            reply = jsonReply(200, cardAnswer(number, result), route);
        }
        reply.device = number;
        done(std::move(reply));
    });
}

Reply Api::cancel(const Request& request, int number) {
    const std::string route = "/v1/scanners/{device}/cancel";
    Device* device = sdk_.loaded() ? this->device(number) : nullptr;
    if (device == nullptr) {
        Reply reply = errorReply(sdk_.loaded() ? 404 : 503, sdk_.loaded() ? 1 : kLibraryMissing, request.chinese, route);
        reply.device = number;
        return reply;
    }
    // Only a scan's wait for a card ends; a scan that has its card finishes (its card is inside).
    const bool busy = device->busy.load();
    if (busy) device->cancel.store(true);
    Reply reply = jsonReply(200, json{{"device", number}, {"cancelled", busy}}, route);
    reply.device = number;
    return reply;
}

void Api::readReader(const Request& request, const Completion& done) {
    if (!reader_.loaded()) return done(errorReply(503, kLibraryMissing, request.chinese, "/v1/reader/read"));
    ImageFormat format = ImageFormat::Png;
    bool fingerprint = false;  // biometric data: only when asked for
    if (request.body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        const json value = json::parse(request.body, nullptr, false);
        const bool valid = value.is_object() && std::all_of(value.items().begin(), value.items().end(), [](const auto& item) {
                               return (item.key() == "format" && item.value().is_string()) ||
                                      (item.key() == "fingerprint" && item.value().is_boolean());
                           });
        std::string text = valid && value.contains("format") ? value["format"].get<std::string>() : "png";
        if (!valid || (text != "png" && text != "jpg" && text != "bmp"))
            return done(errorReply(400, kInvalidBody, request.chinese, "/v1/reader/read"));
        format = text == "jpg" ? ImageFormat::Jpeg : text == "bmp" ? ImageFormat::Bmp : ImageFormat::Png;
        fingerprint = value.contains("fingerprint") && value["fingerprint"].get<bool>();
    }
    if (readerBusy_.exchange(true)) return done(errorReply(409, kDeviceBusy, request.chinese, "/v1/reader/read"));
    const bool chinese = request.chinese;
    boost::asio::post(*readerWorker_, [this, format, fingerprint, chinese, done] {
        ChipReadResult result = readChip(reader_, settings_.readerPort, format);
        readerBusy_.store(false);
        if (result.code != 0) return done(readerErrorReply(isNoCard(result.code) ? 504 : 502, result.code, chinese));
        json photo = nullptr;
        if (result.photo) photo = imageUrl(std::move(*result.photo));
        json answer{{"cardType", result.cardType}, {"fields", fieldsJson(result.fields)}, {"photo", photo}};
        if (fingerprint) answer["fingerprint"] = result.fingerprint;
        done(jsonReply(200, answer, "/v1/reader/read"));
    });
}

} // namespace service
