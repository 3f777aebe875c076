#include "Api.h"

#include "MrzJson.h"
#include "ScanSession.h"
#include "ScannerCodes.h"

#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"
#include "platform/ModulePath.h"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <thread>

namespace service {

using nlohmann::json;

// One scanner device: its worker (one job at a time), its image buffers and what the presence
// watch knows of it.
struct Api::Device {
    enum Presence { Unknown, Absent, Present };
    std::atomic<bool> busy{false};
    boost::asio::thread_pool worker{1};
    ScanBuffers buffers;
    std::atomic<int> presence{Unknown};
    std::atomic<bool> lookQueued{false};
    // The scan's wait for a card is to end (the cancel route); cleared when a scan is taken on.
    std::atomic<bool> cancel{false};
    // The device's connection is open, on the worker only: the presence watch keeps it open between
    // its looks; a job's close, a lost port and the end of the watch end it.
    bool open = false;
};

namespace {

struct CodeText {
    int code;
    const char* chinese;
    const char* english;
};

constexpr CodeText kServiceTexts[] = {
    {kUnknownPath, "未知的请求路径", "Unknown path"},
    {kMethodNotAllowed, "不支持的请求方法", "Method not allowed"},
    {kOriginRefused, "请求来源不被允许", "Origin not allowed"},
    {kHostRefused, "主机名不是本机地址", "Host is not the loopback"},
    {kInvalidBody, "请求内容无效", "Invalid request"},
    {kDeviceBusy, "设备正忙", "Device busy"},
    {kUnknownImage, "图像不存在或已过期", "Image unknown or expired"},
    {kLibraryMissing, "库未加载", "Library not loaded"},
    {kTooLarge, "请求过大", "Request too large"},
    {kTooManyConnections, "连接过多", "Too many connections"},
    {kScanCancelled, "扫描已取消", "Scan cancelled"},
};

// The chip-reader library's result codes.
constexpr CodeText kReaderTexts[] = {
    {1, "读卡器端口打开或关闭失败", "Reader port open or close failed"},
    {65, "读卡失败", "Card could not be read"},
    {80, "读卡器库文件缺失", "Reader library file missing"},
    {96, "安全模块自检失败", "SAM self-test failed"},
    {128, "未找到卡", "No card found"},
    {129, "卡未选中", "Card not selected"},
    {144, "读卡器失败", "Reader failed"},
    {159, "无效参数", "Invalid argument"},
};

template <std::size_t N> std::string lookUp(const CodeText (&table)[N], int code, bool chinese) {
    for (const CodeText& row : table)
        if (row.code == code) return chinese ? row.chinese : row.english;
    return {};
}

Reply jsonReply(unsigned status, const json& value, std::string route, int device = 0) {
    Reply reply;
    reply.status = status;
    // Texts that are not valid UTF-8 are written with replacement characters, never refused.
    reply.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    reply.route = std::move(route);
    reply.device = device;
    return reply;
}

json fieldsJson(const Fields& fields) {
    if (fields.empty()) return nullptr;
    json object = json::object();
    for (const auto& [name, value] : fields) object[name] = value;
    return object;
}

// The device number of "/v1/scanners/<n>/scan": decimal digits, 1 to 6 of them.
std::optional<int> deviceNumber(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

bool isImageId(std::string_view id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

std::optional<ScanOptions> scanOptions(std::string_view body, int maxWaitMs, std::string& why) {
    ScanOptions options;
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return options;
    const json value = json::parse(body, nullptr, false);
    if (!value.is_object()) {
        why = "the body is not a JSON object";
        return std::nullopt;
    }
    for (const auto& [key, item] : value.items()) {
        if (key == "waitMs") {
            if (!item.is_number_integer() || item.get<long long>() < 0 || item.get<long long>() > maxWaitMs) {
                why = "waitMs must be 0 to " + std::to_string(maxWaitMs);
                return std::nullopt;
            }
            options.waitMs = item.get<int>();
        } else if (key == "chip" || key == "merge" || key == "fingerprint") {
            if (!item.is_boolean()) {
                why = key + " must be true or false";
                return std::nullopt;
            }
            (key == "chip" ? options.chip : key == "merge" ? options.merge : options.fingerprint) = item.get<bool>();
        } else if (key == "recognise" || key == "format" || key == "after") {
            const std::string text = item.is_string() ? item.get<std::string>() : std::string();
            bool known = true;
            if (key == "recognise") {
                if (text == "permit") options.recognise = Recognise::Permit;
                else if (text == "resident") options.recognise = Recognise::Resident;
                else if (text == "none") options.recognise = Recognise::None;
                else known = false;
            } else if (key == "format") {
                if (text == "jpg") options.format = ImageFormat::Jpeg;
                else if (text == "png") options.format = ImageFormat::Png;
                else if (text == "bmp") options.format = ImageFormat::Bmp;
                else known = false;
            } else {
                if (text == "back") options.after = CardAction::Back;
                else if (text == "hold") options.after = CardAction::Hold;
                else if (text == "retain") options.after = CardAction::Retain;
                else if (text == "rerecognise") options.after = CardAction::Rerecognise;
                else known = false;
            }
            if (!known) {
                why = "unknown value of " + key;
                return std::nullopt;
            }
        } else {
            why = "unknown key " + key;
            return std::nullopt;
        }
    }
    return options;
}

Reply errorReply(unsigned status, int code, bool chinese, std::string route) {
    std::string text = code >= 1000 ? lookUp(kServiceTexts, code, chinese) : scannersdk::codeText(code, chinese);
    return jsonReply(status, json{{"error", {{"code", code}, {"text", text}}}}, std::move(route));
}

Reply readerErrorReply(unsigned status, int code, bool chinese) {
    return jsonReply(status, json{{"error", {{"code", code}, {"text", lookUp(kReaderTexts, code, chinese)}, {"source", "reader"}}}},
                     "/v1/reader/read");
}

bool prefersChinese(std::string_view header) {
    // The language range with the highest weight that names Chinese or English wins; the first of
    // equal weights.
    double best = -1;
    bool chinese = true;
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(',', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view item = header.substr(start, end - start);
        start = end + 1;
        double weight = 1;
        if (const auto semicolon = item.find(';'); semicolon != std::string_view::npos) {
            std::string_view parameter = item.substr(semicolon + 1);
            item = item.substr(0, semicolon);
            parameter.remove_prefix(std::min(parameter.find_first_not_of(' '), parameter.size()));
            if (parameter.substr(0, 2) == "q=") {
                const std::string number(parameter.substr(2));
                char* after = nullptr;
                weight = std::strtod(number.c_str(), &after);
                if (after == number.c_str()) weight = 0;
            }
        }
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        std::string tag(item.substr(0, 2));
        for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool isChinese = tag == "zh";
        if ((isChinese || tag == "en") && weight > best && (item.size() == 2 || item[2] == '-')) {
            best = weight;
            chinese = isChinese;
        }
    }
    return chinese;
}

std::string defaultScannerFolder() { return platform::folderHolding("libKV27DLL.so", platform::kScannerFromPrograms); }
// Installed, the reader's folder holds the library under its versioned name only (the unversioned
// link is a development file); the build tree has both.
std::string defaultReaderFolder() { return platform::folderHolding("libQF305DLL.so.1", platform::kChipReaderFromPrograms); }

Api::Api(const ServiceSettings& settings)
    : settings_(settings), images_(settings.imageLifetime, settings.imageBudgetBytes),
      readerWorker_(std::make_unique<boost::asio::thread_pool>(1)),
      enumerationWorker_(std::make_unique<boost::asio::thread_pool>(1)),
      encoder_(std::make_unique<boost::asio::thread_pool>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u))) {}

Api::~Api() { stop(); }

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
    sdkPath_ = platform::joinPath(scannerFolder, "libKV27DLL.so");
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

void Api::handle(const Request& request, const Completion& done) {
    constexpr std::string_view kScanners = "/v1/scanners/";
    constexpr std::string_view kImages = "/v1/images/";
    std::string_view path = request.target.substr(0, request.target.find('?'));
    const std::string_view method = request.method;

    // Routes as {method, pattern}; the pattern's {device} and {id} stand for one path segment.
    static constexpr std::pair<std::string_view, std::string_view> kRoutes[] = {
        {"GET", "/v1/status"},        {"GET", "/v1/scanners"},   {"POST", "/v1/scanners/{device}/scan"},
        {"POST", "/v1/scanners/{device}/cancel"}, {"POST", "/v1/reader/read"}, {"GET", "/v1/images/{id}"},
        {"DELETE", "/v1/images/{id}"}, {"GET", "/v1/openapi.json"}, {"GET", "/v1/events"},
    };
    std::string_view pattern;
    std::string_view parameter;
    const auto deviceRoute = [&](std::string_view action) {
        return path.substr(0, kScanners.size()) == kScanners && path.size() > kScanners.size() + action.size() &&
               path.substr(path.size() - action.size()) == action;
    };
    if (deviceRoute("/scan")) {
        pattern = "/v1/scanners/{device}/scan";
        parameter = path.substr(kScanners.size(), path.size() - kScanners.size() - 5);
    } else if (deviceRoute("/cancel")) {
        pattern = "/v1/scanners/{device}/cancel";
        parameter = path.substr(kScanners.size(), path.size() - kScanners.size() - 7);
    } else if (path.substr(0, kImages.size()) == kImages && path.size() > kImages.size()) {
        pattern = "/v1/images/{id}";
        parameter = path.substr(kImages.size());
    } else {
        for (const auto& [routeMethod, routePattern] : kRoutes)
            if (routePattern == path) pattern = routePattern;
    }
    if (pattern.empty()) {
        if (const auto file = webFile(path == "/" ? "/index.html" : path)) {
            if (method != "GET") return done(methodNotAllowed(request, "/{page}", "GET, HEAD"));
            return done(page(request, *file));
        }
        return done(errorReply(404, kUnknownPath, request.chinese));
    }
    const bool methodMatches = std::any_of(std::begin(kRoutes), std::end(kRoutes), [&](const auto& route) {
        return route.first == method && route.second == pattern;
    });
    if (!methodMatches) {
        // HEAD comes with GET (the server answers it as GET).
        std::string allowed;
        for (const auto& [routeMethod, routePattern] : kRoutes)
            if (routePattern == pattern) {
                if (!allowed.empty()) allowed += ", ";
                allowed += routeMethod == "GET" ? "GET, HEAD" : std::string(routeMethod);
            }
        return done(methodNotAllowed(request, std::string(pattern), allowed));
    }

    if (pattern == "/v1/status") return done(status(request));
    if (pattern == "/v1/scanners") return scanners(request, done);
    if (pattern == "/v1/openapi.json") {
        Reply reply;
        reply.body = std::string(openApiDocument());
        reply.route = "/v1/openapi.json";
        return done(std::move(reply));
    }
    if (pattern == "/v1/images/{id}")
        return method == "DELETE" ? done(deleteImage(request, parameter)) : image(request, parameter, done);
    if (pattern == "/v1/reader/read") return readReader(request, done);
    if (pattern == "/v1/events")  // only as a WebSocket upgrade, which the session takes before routing
        return done(errorReply(426, kInvalidBody, request.chinese, "/v1/events"));
    const auto number = deviceNumber(parameter);
    if (!number) return done(errorReply(404, 1, request.chinese, std::string(pattern)));
    if (pattern == "/v1/scanners/{device}/cancel") return done(cancel(request, *number));
    scan(request, *number, done);
}

Reply Api::methodNotAllowed(const Request& request, std::string route, std::string allowed) {
    Reply reply = errorReply(405, kMethodNotAllowed, request.chinese, std::move(route));
    reply.headers.emplace_back("Allow", std::move(allowed));
    return reply;
}

std::vector<std::pair<std::string, std::string>> pageHeaders(std::string_view) {
    // 'self' covers the page's own WebSocket (ws: to its own host and port); a source naming the
    // host would be invalid for [::1], which no source expression can name.
    return {{"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                        "connect-src 'self'; base-uri 'none'; form-action 'none'; "
                                        "frame-ancestors 'none'"},
            {"X-Frame-Options", "DENY"}};
}

Reply Api::page(const Request& request, const WebFile& file) {
    Reply reply;
    reply.contentType = std::string(file.contentType);
    reply.body = std::string(file.content);
    reply.route = "/{page}";
    reply.headers = pageHeaders(request.host);
    return reply;
}

Reply Api::status(const Request&) {
    json value = {
        {"service", "cardscan-service"},
        {"version", kServiceVersion},
        {"scanner", {{"loaded", sdk_.loaded()}, {"path", sdkPath_}}},
        {"reader", {{"loaded", reader_.loaded()}, {"path", reader_.loaded() ? reader_.path() : std::string()}, {"port", settings_.readerPort}}},
        {"devices", devices()},
    };
    if (!sdk_.loaded()) value["scanner"]["error"] = sdkError_;
    if (!reader_.loaded()) value["reader"]["error"] = readerError_;
    return jsonReply(200, value, "/v1/status");
}

void Api::scanners(const Request& request, const Completion& done) {
    if (!sdk_.loaded()) return done(errorReply(503, kLibraryMissing, request.chinese, "/v1/scanners"));
    // An SDK call, so not on the caller's thread: the SDK may hold its lock during a device's scan.
    boost::asio::post(*enumerationWorker_, [this, done] { done(jsonReply(200, json{{"devices", enumerate()}}, "/v1/scanners")); });
}

namespace {

// Encoding is background work: on a busy machine the answers, the status and the devices' jobs
// come first. Linux gives each thread its own nice value; raised once per encoder thread.
void lowerEncoderPriority() {
    static thread_local const bool lowered = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5) == 0;
    (void)lowered;
}

} // namespace

std::string Api::imageUrl(CapturedImage image) {
    if (!image.encodeAs) {
        const std::string id = images_.put(std::move(image.bytes), std::move(image.contentType));
        return id.empty() ? std::string() : "/v1/images/" + id;
    }
    const std::string id = images_.reserve(image.contentType);
    if (id.empty()) return {};
    // The answer goes out now and its images follow as they are encoded, a card's sides side by side
    // on the cores, beside the devices' jobs. Past a backlog of this many (scans coming faster than their images encode),
    // the job that made an image encodes it itself: its answer waits, and the backlog stays bounded.
    constexpr int kMaxQueuedEncodings = 8;
    auto encode = [this, id, image = std::make_shared<CapturedImage>(std::move(image))] {
        const bool encoded = finishImage(*image);
        images_.fulfil(id, encoded ? std::optional(std::move(image->bytes)) : std::nullopt);
        queuedEncodings_.fetch_sub(1);
    };
    // Only the encoders' own threads go below the devices' priority: a device's worker that
    // encodes for itself keeps its own.
    if (queuedEncodings_.fetch_add(1) >= kMaxQueuedEncodings) encode();
    else boost::asio::post(*encoder_, [encode = std::move(encode)] {
        lowerEncoderPriority();
        encode();
    });
    return "/v1/images/" + id;
}

nlohmann::json Api::cardAnswer(int number, ScanResult& result) {
    json images = json::array();
    json photo = nullptr;
    for (CapturedImage& image : result.images) {
        const std::string side = image.side;
        const std::string type = image.contentType;
        const std::string url = imageUrl(std::move(image));
        if (side == "photo") photo = url;
        else images.push_back({{"side", side}, {"url", url}, {"type", type}});
    }
    return {
        {"device", number},
        {"cardType", result.cardType.empty() ? json(nullptr) : json(result.cardType)},
        {"chip", fieldsJson(result.chip)},
        {"permitType", result.permitType.empty() ? json(nullptr) : json(result.permitType)},
        {"permit", fieldsJson(result.permit)},
        {"permitInterpreted", result.permitLines ? mrzread::toJson(*result.permitLines) : json(nullptr)},
        {"recognised", fieldsJson(result.recognised)},
        {"photo", photo},
        {"images", images},
        {"readTries", result.readTries},
        {"timing", {{"sdkMs", result.sdkMs}, {"totalMs", result.totalMs}}},
    };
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

Reply Api::deleteImage(const Request& request, std::string_view id) {
    const std::string route = "/v1/images/{id}";
    if (!isImageId(id) || !images_.remove(std::string(id))) return errorReply(404, kUnknownImage, request.chinese, route);
    Reply reply;
    reply.status = 204;
    reply.route = route;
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

void Api::setBroadcast(const void* owner, Emit broadcast) {
    std::lock_guard lock(broadcastMutex_);
    broadcastOwner_ = owner;
    broadcast_ = std::move(broadcast);
}

void Api::clearBroadcast(const void* owner) {
    std::lock_guard lock(broadcastMutex_);
    if (broadcastOwner_ != owner) return;
    broadcastOwner_ = nullptr;
    broadcast_ = {};
}

void Api::broadcast(const std::string& message) {
    std::lock_guard lock(broadcastMutex_);
    if (broadcast_) broadcast_(message);
}

namespace {

std::string presenceEvent(int device, bool present) {
    return json{{"event", present ? "card-present" : "card-removed"}, {"device", device}}.dump();
}

} // namespace

void Api::cardPresence(int number, bool present) {
    if (Device* found = device(number)) found->presence.store(present ? Device::Present : Device::Absent);
    broadcast(presenceEvent(number, present));
}

void Api::watchPresence() {
    if (!sdk_.loaded()) return;
    // Devices plugged in or unplugged are found by enumerating now and then, on the enumeration's
    // own worker (an SDK call that may wait for a device's lock).
    const auto now = std::chrono::steady_clock::now();
    if (settings_.enumerationPeriod.count() > 0 && now - lastEnumeration_ >= settings_.enumerationPeriod &&
        !enumerationQueued_.exchange(true)) {
        lastEnumeration_ = now;
        boost::asio::post(*enumerationWorker_, [this] {
            enumerationQueued_.store(false);
            enumerate();
        });
    }
    for (const auto& [listed, found] : allDevices()) {
        const int number = listed;
        Device* device = found;
        // A device with a job, or with a look still waiting for its worker, is left alone.
        if (device->busy.load() || device->lookQueued.exchange(true)) continue;
        boost::asio::post(device->worker, [this, device, number] {
            device->lookQueued.store(false);
            if (!device->busy.load()) lookForCard(*device, number);
        });
    }
}

void Api::lookForCard(Device& device, int number) {
    if (!device.open) {
        if (sdk_.OpenConnection(number) != 0) {
            sdk_.CloseConnection(number);
            return;
        }
        device.open = true;
    }
    const int code = sdk_.CheckHaveIdCard(number, 0);
    int now;
    if (code == 0) now = Device::Present;
    else if (code == 6) now = Device::Absent;  // no card within the (zero) wait
    else {
        // Port lost, power off, not open: the next look opens the device afresh.
        if (code == 2 || code == 4 || code == 22) device.open = false;
        return;
    }
    const int before = device.presence.exchange(now);
    // A device that had no card from the start has nothing to announce.
    if (before == now || (before == Device::Unknown && now == Device::Absent)) return;
    broadcast(presenceEvent(number, now == Device::Present));
}

void Api::endPresenceWatch() {
    for (const auto& [listed, found] : allDevices()) {
        const int number = listed;
        Device* device = found;
        boost::asio::post(device->worker, [this, device, number] {
            if (device->open && !device->busy.load()) sdk_.CloseConnection(number);
            device->open = false;
            device->presence.store(Device::Unknown);
        });
    }
}

std::vector<int> Api::devicesWithCard() const {
    std::vector<int> numbers;
    for (auto [number, device] : allDevices())
        if (device->presence.load() == Device::Present) numbers.push_back(number);
    return numbers;
}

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

void Api::image(const Request& request, std::string_view id, const Completion& done) {
    const std::string route = "/v1/images/{id}";
    if (!isImageId(id)) return done(errorReply(404, kUnknownImage, request.chinese, route));
    // Answered at once, or by the encoder once the image is ready.
    images_.fetch(std::string(id), [chinese = request.chinese, route, done](std::optional<StoredImage> stored) {
        if (!stored) return done(errorReply(404, kUnknownImage, chinese, route));
        Reply reply;
        reply.contentType = stored->contentType;
        reply.bytes = stored->bytes;
        reply.route = route;
        done(std::move(reply));
    });
}

} // namespace service
