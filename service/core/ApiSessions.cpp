// The scan sessions of event clients: started from the client's strand, run on the device's worker
// for as long as they last; their messages go to the client from that worker.
#include "ApiDevice.h"

#include "ScanSession.h"
#include "ScannerCodes.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace service {

using nlohmann::json;

namespace {

// A session's events as WebSocket messages, and card presence for every listener.
class EventSink : public SessionSink {
public:
    EventSink(Api& api, int device, bool chinese, const Emit& emit, nlohmann::json (Api::*answer)(int, ScanResult&))
        : api_(api), device_(device), chinese_(chinese), emit_(emit), answer_(answer) {}
    void cardPresent() override { api_.cardPresence(device_, true); }
    void cardRemoved() override { api_.cardPresence(device_, false); }
    void card(int index, ScanResult& result) override {
        json message = (api_.*answer_)(device_, result);
        message["event"] = "card";
        message["index"] = index;
        emit_(message.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    void code(int code) override {
        emit_(json{{"event", "code"}, {"device", device_}, {"code", code}, {"text", scannersdk::codeText(code, chinese_)}}.dump());
    }
    // Kept until the device is free again (announceEnd), so that a client may start its next
    // session as soon as it hears that this one ended.
    void ended(int cards) override { endedCards_ = cards; }
    void announceEnd() {
        if (endedCards_) emit_(json{{"event", "session-ended"}, {"device", device_}, {"cards", *endedCards_}}.dump());
    }

private:
    Api& api_;
    const int device_;
    const bool chinese_;
    const Emit& emit_;
    nlohmann::json (Api::*answer_)(int, ScanResult&);
    std::optional<int> endedCards_;
};

} // namespace

void Api::endSessions() {
    std::lock_guard lock(sessionStopsMutex_);
    for (const auto& weak : sessionStops_)
        if (const auto stop = weak.lock()) stop->store(true);
    sessionStops_.clear();
}

std::optional<Reply> Api::startSession(std::string_view start, bool chinese, std::shared_ptr<std::atomic<bool>> stop, Emit emit) {
    const std::string route = "/v1/events";
    if (!sdk_.loaded()) return errorReply(503, kLibraryMissing, chinese, route);
    json value = json::parse(start, nullptr, false);
    if (!value.is_object() || !value.contains("device") || !value["device"].is_number_integer())
        return errorReply(400, kInvalidBody, chinese, route);
    // A number beyond int names no device (a narrowing read would turn 4294967297 into device 1).
    const json& requested = value["device"];
    if (!requested.is_number_unsigned() || requested.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return errorReply(404, 1, chinese, route);
    const int number = static_cast<int>(requested.get<std::uint64_t>());
    int count = 0;
    if (value.contains("count")) {
        if (!value["count"].is_number_integer() || value["count"].get<long long>() < 0 || value["count"].get<long long>() > 1000000)
            return errorReply(400, kInvalidBody, chinese, route);
        count = value["count"].get<int>();
    }
    value.erase("device");
    value.erase("count");
    if (value.contains("waitMs")) return errorReply(400, kInvalidBody, chinese, route);
    std::string why;
    const auto options = scanOptions(value.dump(), settings_.limits.maxWaitMs, why);
    if (!options) return errorReply(400, kInvalidBody, chinese, route);
    Device* device = this->device(number);
    if (device == nullptr) return errorReply(404, 1, chinese, route);
    if (device->busy.exchange(true)) return errorReply(409, kDeviceBusy, chinese, route);
    {
        std::lock_guard lock(sessionStopsMutex_);
        std::erase_if(sessionStops_, [](const auto& weak) { return weak.expired(); });
        sessionStops_.push_back(stop);
    }
    boost::asio::post(device->worker, [this, device, number, count, options = *options, chinese, stop, emit] {
        SessionOptions session;
        session.count = count;
        session.scan = options;
        session.sleep = [&stop](std::chrono::milliseconds wait) {
            const auto until = std::chrono::steady_clock::now() + wait;
            while (!stop->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
        };
        EventSink sink(*this, number, chinese, emit, &Api::cardAnswer);
        runScanSession(sdk_, number, session, device->buffers, *stop, sink);
        device->open = false;  // the session closed the device
        device->busy.store(false);
        sink.announceEnd();
    });
    return std::nullopt;
}

} // namespace service
