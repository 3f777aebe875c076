// The routes and their answers: parsing a request's options, the error texts, the JSON of a card,
// the images' URLs and the page files. Runs on the io_context's thread, except cardAnswer and
// imageUrl, which a device's worker calls when its job ends.
#include "ApiDevice.h"

#include "MrzJson.h"
#include "ScannerCodes.h"

#include "platform/InstallLayout.h"
#include "platform/ModulePath.h"
#include "platform/ThreadPriority.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <thread>

namespace service {

using nlohmann::json;
using api_detail::fieldsJson;
using api_detail::isImageId;
using api_detail::jsonReply;

namespace api_detail {

// The common end of the JSON answers, errors included: the value is written compactly on one line.
// Where the callers name a route it is the pattern, such as "/v1/images/{id}", and not the path
// that was asked for.
Reply jsonReply(unsigned status, const nlohmann::json& value, std::string route, int device) {
    Reply reply;
    reply.status = status;
    // Texts that are not valid UTF-8 are written with replacement characters, never refused.
    reply.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    reply.route = std::move(route);
    reply.device = device;
    return reply;
}

// No fields at all gives null and not an empty object, so a client can tell a part that was not
// read by a single test.
json fieldsJson(const Fields& fields) {
    if (fields.empty()) return nullptr;
    json object = json::object();
    for (const auto& [name, value] : fields) object[name] = value;
    return object;
}

// Exactly 32 lower-case hexadecimal digits; capitals are refused. The image routes check this
// before they ask the store, so other text from a path does not get that far.
bool isImageId(std::string_view id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace api_detail

namespace {

struct CodeText {
    int code;
    const char* chinese;
    const char* english;
};

// errorReply looks here only for codes of 1000 and above, so a new constant needs such a value and
// a row of its own to get a text.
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

// The array's size is deduced, so a new row needs no other change. A code without a row gives an
// empty text, and the answer still carries its number.
template <std::size_t N> std::string lookUp(const CodeText (&table)[N], int code, bool chinese) {
    for (const CodeText& row : table)
        if (row.code == code) return chinese ? row.chinese : row.english;
    return {};
}

// The device number of "/v1/scanners/<n>/scan": decimal digits, 1 to 6 of them.
std::optional<int> deviceNumber(std::string_view text) {
    // Six digits are at most 999999, which fits an int, so the conversion cannot overflow.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use: for "12a" it reads 12 and `end`
    // points at the "a", so the comparison refuses it. It also accepts a minus sign, hence the
    // test for negative values.
    if (failure != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

} // namespace

// Turns a scan request's body into options, starting from the defaults and changing only what the
// body names. Anything wrong ends in nullopt with the reason in `why`, and the options set so far
// are dropped, so a request is taken whole or not at all.
std::optional<ScanOptions> scanOptions(std::string_view body, int maxWaitMs, std::string& why) {
    ScanOptions options;
    // A body of nothing but blanks is a valid request for the defaults; the JSON parser would
    // refuse it.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return options;
    // Parsing without exceptions gives a discarded value for malformed text, so that and valid
    // JSON of another kind, such as [1], both fail the object test below.
    const json value = json::parse(body, nullptr, false);
    if (!value.is_object()) {
        why = "the body is not a JSON object";
        return std::nullopt;
    }
    for (const auto& [key, item] : value.items()) {
        if (key == "waitMs") {
            // The type is tested first, because get would throw on a string. The range is tested
            // as long long, so 5000000000 is refused here instead of being narrowed to some int
            // that passes. A number written 2000.0 is not an integer and is refused too.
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
            // A value that is not a string becomes an empty text, which matches none of the names
            // below and so ends in the same message as an unknown name.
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
            // Keys are matched exactly, so a misspelt one such as "waitms" is reported and does
            // not quietly leave the default in force.
            why = "unknown key " + key;
            return std::nullopt;
        }
    }
    return options;
}

// The code's range picks the table: 1000 and above are the service's own, the rest are the
// scanner's. Code 1 with `chinese` false gives {"error":{"code":1,"text":"NO Device"}}.
Reply errorReply(unsigned status, int code, bool chinese, std::string route) {
    std::string text = code >= 1000 ? lookUp(kServiceTexts, code, chinese) : scannersdk::codeText(code, chinese);
    return jsonReply(status, json{{"error", {{"code", code}, {"text", text}}}}, std::move(route));
}

// The reader's codes overlap the scanner's: 1 is a port failure here and a missing device there.
// That is why they have their own table, and why "source" tells the client which library the
// number belongs to.
Reply readerErrorReply(unsigned status, int code, bool chinese) {
    return jsonReply(status, json{{"error", {{"code", code}, {"text", lookUp(kReaderTexts, code, chinese)}, {"source", "reader"}}}},
                     "/v1/reader/read");
}

// For "en;q=0.5, zh-CN;q=0.8" the first item sets best to 0.5 and English, then the second beats
// it with 0.8 and Chinese. Items in other languages are passed over whatever their weight.
bool prefersChinese(std::string_view header) {
    // The language range with the highest weight that names Chinese or English wins; the first of
    // equal weights.
    double best = -1;
    // Stays so when the header is empty or names neither language.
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
            // When nothing but blanks follows the semicolon, find_first_not_of gives npos, and min
            // turns that into the whole length; removing more than the view holds would be
            // undefined.
            parameter.remove_prefix(std::min(parameter.find_first_not_of(' '), parameter.size()));
            if (parameter.substr(0, 2) == "q=") {
                const std::string number(parameter.substr(2));
                char* after = nullptr;
                weight = std::strtod(number.c_str(), &after);
                // strtod leaves `after` at the start when it finds no number; such an item gets
                // weight 0 and loses to one with a positive weight.
                if (after == number.c_str()) weight = 0;
            }
        }
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        std::string tag(item.substr(0, 2));
        for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool isChinese = tag == "zh";
        // The length test lets "en" and "en-GB" through but not a longer tag such as "eng".
        // Reading item[2] is within bounds, since a matching tag means at least two characters and
        // exactly two are settled before it.
        if ((isChinese || tag == "en") && weight > best && (item.size() == 2 || item[2] == '-')) {
            best = weight;
            chinese = isChinese;
        }
    }
    return chinese;
}

std::string defaultScannerFolder() { return platform::folderHolding(CARDSCAN_LIBRARY_FILE("KV27DLL"), platform::kScannerFromPrograms); }
// Installed, the reader's folder holds the library under its versioned name only (the unversioned
// link is a development file); the build tree has both.
#ifdef _WIN32
std::string defaultReaderFolder() { return platform::folderHolding("QF305DLL.dll", platform::kChipReaderFromPrograms); }
#else
std::string defaultReaderFolder() { return platform::folderHolding("libQF305DLL.so.1", platform::kChipReaderFromPrograms); }
#endif

// The reader and the enumeration get one thread each, so the jobs posted to either pool run one at
// a time. The encoders get one thread per core, from 1 to 4: sixteen cores give 4, and the 0 that
// hardware_concurrency returns when it does not know gives 1.
Api::Api(const ServiceSettings& settings)
    : settings_(settings), images_(settings.imageLifetime, settings.imageBudgetBytes),
      readerWorker_(std::make_unique<boost::asio::thread_pool>(1)),
      enumerationWorker_(std::make_unique<boost::asio::thread_pool>(1)),
      encoder_(std::make_unique<boost::asio::thread_pool>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u))) {}

Api::~Api() { stop(); }

// Routes in fixed steps: the path gives a pattern and a parameter, a path without a pattern is
// tried as a page file, then the method is checked, then the pattern picks the handler. The reply
// goes to `done`, either before this returns or later from a handler that was given `done` itself.
void Api::handle(const Request& request, const Completion& done) {
    constexpr std::string_view kScanners = "/v1/scanners/";
    constexpr std::string_view kImages = "/v1/images/";
    // The query is cut off for routing, so "/v1/status?x=1" is "/v1/status"; without a question
    // mark, npos keeps the whole target.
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
    // The path must be longer than the prefix and the action together, so there is at least one
    // character between them: "/v1/scanners//scan" does not match and is answered as an unknown
    // path.
    const auto deviceRoute = [&](std::string_view action) {
        return path.substr(0, kScanners.size()) == kScanners && path.size() > kScanners.size() + action.size() &&
               path.substr(path.size() - action.size()) == action;
    };
    if (deviceRoute("/scan")) {
        pattern = "/v1/scanners/{device}/scan";
        // The 5 is the length of "/scan", as the 7 below is that of "/cancel". For
        // "/v1/scanners/2/scan", 19 characters with a prefix of 13, one character is left: "2".
        // Whether it is a number is checked only after the method.
        parameter = path.substr(kScanners.size(), path.size() - kScanners.size() - 5);
    } else if (deviceRoute("/cancel")) {
        pattern = "/v1/scanners/{device}/cancel";
        parameter = path.substr(kScanners.size(), path.size() - kScanners.size() - 7);
    } else if (path.substr(0, kImages.size()) == kImages && path.size() > kImages.size()) {
        pattern = "/v1/images/{id}";
        // Takes all that follows, further slashes included; the handlers refuse it through
        // isImageId.
        parameter = path.substr(kImages.size());
    } else {
        for (const auto& [routeMethod, routePattern] : kRoutes)
            if (routePattern == path) pattern = routePattern;
    }
    // Page files are looked up only for paths that are no route, so a file cannot hide a route of
    // the same name.
    if (pattern.empty()) {
        if (const auto file = webFile(path == "/" ? "/index.html" : path)) {
            if (method != "GET") return done(methodNotAllowed(request, "/{page}", "GET, HEAD"));
            return done(page(request, *file));
        }
        return done(errorReply(404, kUnknownPath, request.chinese));
    }
    // Checked after the path, so a known path with the wrong method gets 405 with the allowed
    // methods, and only an unknown path gets 404.
    const bool methodMatches = std::any_of(std::begin(kRoutes), std::end(kRoutes), [&](const auto& route) {
        return route.first == method && route.second == pattern;
    });
    if (!methodMatches) {
        // HEAD comes with GET (the server answers it as GET).
        std::string allowed;
        // Collects the methods of each row with this pattern; for "/v1/images/{id}" that gives
        // "GET, HEAD, DELETE".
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
    // Only the scan and cancel patterns are left at this point, and both carry a device number. A
    // new route needs its own branch above, or its parameter would be read as one.
    const auto number = deviceNumber(parameter);
    // Code 1 is below 1000, so the text comes from the scanner's table: a malformed number is
    // reported as a missing device.
    if (!number) return done(errorReply(404, 1, request.chinese, std::string(pattern)));
    if (pattern == "/v1/scanners/{device}/cancel") return done(cancel(request, *number));
    scan(request, *number, done);
}

// HTTP asks for an Allow header with each 405, which is why these replies are built here and not
// by errorReply alone.
Reply Api::methodNotAllowed(const Request& request, std::string route, std::string allowed) {
    Reply reply = errorReply(405, kMethodNotAllowed, request.chinese, std::move(route));
    reply.headers.emplace_back("Allow", std::move(allowed));
    return reply;
}

// With default-src 'none' a page can load only the kinds of content named here, from its own
// origin. Inline scripts and styles, data: images and fonts are blocked, so a page that needs one
// of them needs a change of this policy.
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

// Answers 200 even when neither library is loaded: their state is told in the body, and an "error"
// entry is there only for a library that is not loaded.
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

namespace {

// Encoding is background work: on a busy machine the answers, the status and the devices' jobs
// come first. Lowered once per encoder thread.
void lowerEncoderPriority() {
    // A thread_local initialiser runs on a thread's first pass through here and is skipped on
    // later ones, which is what limits the call to once per thread.
    static thread_local const bool lowered = platform::lowerThisThreadPriority();
    (void)lowered;
}

} // namespace

// Gives an image its URL in one of two ways. Bytes that are ready go straight into the store; an
// image still to be encoded gets a reserved id now and its bytes later through fulfil. The result
// is empty when the store gives no id.
std::string Api::imageUrl(CapturedImage image) {
    if (!image.encodeAs) {
        const std::string id = images_.put(std::move(image.bytes), std::move(image.contentType));
        return id.empty() ? std::string() : "/v1/images/" + id;
    }
    // Reserved before any encoding starts, because the answer carries this id while the bytes may
    // not exist yet.
    const std::string id = images_.reserve(image.contentType);
    if (id.empty()) return {};
    // The answer goes out now and its images follow as they are encoded, a card's sides side by side
    // on the cores, beside the devices' jobs. Past a backlog of this many (scans coming faster than their images encode),
    // the job that made an image encodes it itself: its answer waits, and the backlog stays bounded.
    constexpr int kMaxQueuedEncodings = 8;
    // The image is moved into shared ownership, so the job keeps it alive after this call has
    // returned and can be handed on without copying the pixels. The job also uses `this`, so it
    // must not run once the Api is gone.
    auto encode = [this, id, image = std::make_shared<CapturedImage>(std::move(image))] {
        const bool encoded = finishImage(*image);
        // Called on failure too, with no bytes, so that the reserved id does not stay open for
        // good.
        images_.fulfil(id, encoded ? std::optional(std::move(image->bytes)) : std::nullopt);
        // Pairs with the fetch_add below, whichever thread encodes. The count covers images
        // waiting and images being encoded: with eight of them the next one reads 8 and is encoded
        // in place, and with seven it is still posted.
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

// Builds the scan's JSON and uses up result.images on the way: their contents are moved into the
// store or to an encoder, so the caller must not expect them afterwards.
nlohmann::json Api::cardAnswer(int number, ScanResult& result) {
    json images = json::array();
    json photo = nullptr;
    for (CapturedImage& image : result.images) {
        // Side and type are copied first, because the image is moved away two lines further on.
        const std::string side = image.side;
        const std::string type = image.contentType;
        const std::string url = imageUrl(std::move(image));
        // The portrait has a key of its own and is not repeated in the list; without one, "photo"
        // stays null.
        if (side == "photo") photo = url;
        else images.push_back({{"side", side}, {"url", url}, {"type", type}});
    }
    // Each key is present in every answer, with null for a part that has no value, so clients can
    // read them without testing for the key. The load tool reads "timing", "photo" and the images'
    // "url", and a renamed key would break it.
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

Reply Api::deleteImage(const Request& request, std::string_view id) {
    const std::string route = "/v1/images/{id}";
    // A malformed id and one the store cannot remove get the same 404; the store is asked only for
    // a well-formed one.
    if (!isImageId(id) || !images_.remove(std::string(id))) return errorReply(404, kUnknownImage, request.chinese, route);
    Reply reply;
    // 204 means success without a body, so no content is set.
    reply.status = 204;
    reply.route = route;
    return reply;
}

// The callback may run after handle has returned, so it holds copies of the language, the route
// and `done` and no reference to the request.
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
