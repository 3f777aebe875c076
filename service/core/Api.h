#pragma once
// The service's routes: a table of {method, path pattern, handler}. Handlers turn a request into a
// reply (JSON, an image or an error) and never touch a socket; device work runs on the device's own
// worker and answers through the completion, from that worker's thread.
// Its parts, by who runs them: Api.cpp the routes and answers (the io_context's thread);
// ApiDevices.cpp the devices and their jobs (each device's worker, the reader's, the enumeration's);
// ApiPresence.cpp card presence and the broadcast (the watch's looks on the devices' workers);
// ApiSessions.cpp the event clients' scan sessions (on the devices' workers).
#include "ChipReaderJob.h"
#include "ImageStore.h"
#include "ScanJob.h"
#include "ScannerSdk.h"
#include "Settings.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boost::asio {
class thread_pool;
}

namespace service {

inline constexpr const char* kServiceVersion = "1.0.0";

struct Reply {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // an image instead of `body`
    // For the log: the route's pattern (never the path with its ids) and the device, if any.
    std::string route = "-";
    int device = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // beside those every answer carries
};

struct Request {
    std::string_view method;
    std::string_view target;
    std::string_view body;
    bool chinese = true;  // the language of error texts
    std::string_view host;  // checked already: the loopback with the service's port
    // Set by the server, from its thread, when the client has gone before its answer: a scan that
    // still waits for a card then ends its wait.
    std::shared_ptr<const std::atomic<bool>> abandoned;
};

using Completion = std::function<void(Reply)>;
// A WebSocket message to send, from any thread.
using Emit = std::function<void(std::string)>;

// Error codes of the service itself, beside the scanner's codes (0 to 28) and the reader's.
enum ServiceCode {
    kUnknownPath = 1001,
    kMethodNotAllowed = 1002,
    kOriginRefused = 1003,
    kHostRefused = 1004,
    kInvalidBody = 1005,
    kDeviceBusy = 1006,
    kUnknownImage = 1007,
    kLibraryMissing = 1008,
    kTooLarge = 1009,
    kTooManyConnections = 1010,
    kScanCancelled = 1011,
};

// {"error": {"code": N, "text": "..."}} with the text in the language asked for.
Reply errorReply(unsigned status, int code, bool chinese, std::string route = "-");
// The reader library's codes have a text table of their own.
Reply readerErrorReply(unsigned status, int code, bool chinese);

// True when the Accept-Language header prefers Chinese to English; Chinese without either.
bool prefersChinese(std::string_view acceptLanguage);

// The options of a scan request's body (all optional); nothing, with `why` set, when a key is
// unknown or a value is refused.
std::optional<ScanOptions> scanOptions(std::string_view body, int maxWaitMs, std::string& why);

// The OpenAPI document of version 1.
std::string_view openApiDocument();

// The counter page, its style and script, and the JavaScript client, by path ("/index.html").
struct WebFile {
    std::string_view path;
    std::string_view contentType;
    std::string_view content;
};
std::optional<WebFile> webFile(std::string_view path);

// The headers of a page of the service: scripts, styles and images from the service only, no
// inline script or style, connections to the service only (`host`: the Host it was asked by).
std::vector<std::pair<std::string, std::string>> pageHeaders(std::string_view host);

class Api {
public:
    explicit Api(const ServiceSettings& settings);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Loads the scanner SDK and the chip-reader library from their folders and lists the devices.
    // A library that fails to load is reported by /v1/status, and the calls that need it answer 503.
    void loadLibraries();

    // Answers through `done`, at once or from a worker.
    void handle(const Request& request, const Completion& done);

    // Ends the waits for a card, waits for the work in progress and stops the workers.
    void stop();

    // Starts a scan session from the "start" object of an event client ({"device": 1, "count": 0,
    // and the scan's options}); its messages go to `emit` until it ends or `stop` is set. Nothing
    // when it started, else the error to send.
    std::optional<Reply> startSession(std::string_view start, bool chinese, std::shared_ptr<std::atomic<bool>> stop, Emit emit);
    // Sets the stop of every session still running, as a stop message would: the server that
    // stops ends its clients' sessions here, whatever its loop still gets to run.
    void endSessions();
    // Where card presence goes: every event client of the running server (`owner`).
    void setBroadcast(const void* owner, Emit broadcast);
    void clearBroadcast(const void* owner);
    void broadcast(const std::string& message);
    // A job found a card in the device or saw it go: every listener hears it, and the presence
    // watch takes it as the device's state.
    void cardPresence(int device, bool present);

    // Card presence on idle devices while event clients listen (and, every enumeration period, the
    // devices enumerated: device-added / device-removed): one look at each device that no job holds, on the device's own worker (never beside a job), asking the SDK whether a card is
    // in it; a change is announced as card-present / card-removed. The device is kept open
    // between looks. A scan or a session never waits for more than the look in progress, and is
    // never refused because of it.
    void watchPresence();
    // No listener is left: the devices the watch opened are closed and their state forgotten.
    void endPresenceWatch();
    // The devices the watch or a job last saw a card in.
    std::vector<int> devicesWithCard() const;

    // A card's answer: its fields, photo and image URLs.
    nlohmann::json cardAnswer(int device, ScanResult& result);

    ImageStore& images() { return images_; }
    const scannersdk::ScannerSdk& sdk() const { return sdk_; }
    bool readerLoaded() const { return reader_.loaded(); }
    std::vector<int> devices() const;

private:
    struct Device;
    Reply status(const Request& request);
    Reply page(const Request& request, const WebFile& file);
    // 405 with the route's methods in Allow.
    static Reply methodNotAllowed(const Request& request, std::string route, std::string allowed);
    void scanners(const Request& request, const Completion& done);
    void scan(const Request& request, int device, const Completion& done);
    Reply cancel(const Request& request, int device);
    Reply deleteImage(const Request& request, std::string_view id);
    void readReader(const Request& request, const Completion& done);
    void image(const Request& request, std::string_view id, const Completion& done);
    std::vector<int> enumerate();
    Device* device(int number);
    std::vector<std::pair<int, Device*>> allDevices() const;
    void lookForCard(Device& device, int number);
    std::string imageUrl(CapturedImage image);

    const ServiceSettings settings_;
    ImageStore images_;
    scannersdk::ScannerSdk sdk_;
    std::string sdkPath_, sdkError_;
    ChipReaderLibrary reader_;
    std::string readerError_;
    mutable std::mutex devicesMutex_;
    std::vector<int> deviceNumbers_;
    std::map<int, std::unique_ptr<Device>> devices_;
    std::unique_ptr<boost::asio::thread_pool> readerWorker_;
    std::unique_ptr<boost::asio::thread_pool> enumerationWorker_;
    // Turns captured images into JPEG or PNG after their answer has gone out.
    std::unique_ptr<boost::asio::thread_pool> encoder_;
    std::atomic<int> queuedEncodings_{0};
    std::atomic<bool> stopping_{false};  // stop() was called: waits for a card end
    std::atomic<bool> readerBusy_{false};
    std::atomic<bool> enumerationQueued_{false};
    std::chrono::steady_clock::time_point lastEnumeration_{};  // by the presence watch's caller only
    std::mutex sessionStopsMutex_;
    std::vector<std::weak_ptr<std::atomic<bool>>> sessionStops_;
    std::mutex broadcastMutex_;
    Emit broadcast_;
    const void* broadcastOwner_ = nullptr;
};

// Where the libraries are found without settings: beside the program (the build tree), else in the
// installed layout.
std::string defaultScannerFolder();
std::string defaultReaderFolder();

} // namespace service
