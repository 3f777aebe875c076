// The service over HTTP, in-process against the scanner and reader simulators: every endpoint's
// main path, each error status, the origin, host and limit checks, two clients on one device and
// image expiry.
#include "ServiceFixture.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <array>
#include <fstream>
#include <functional>

#include <future>

namespace service_test {
namespace {

using nlohmann::json;
namespace http = boost::beast::http;

json parse(const Answer& answer) { return json::parse(answer.body, nullptr, false); }

class Endpoints : public ServiceFixture {
protected:
    void SetUp() override { startService(kScenario); }
};

TEST_F(Endpoints, StatusScannersAndOpenApi) {
    const json status = parse(get("/v1/status"));
    EXPECT_EQ(status["service"], "cardscan-service");
    EXPECT_EQ(status["version"], service::kServiceVersion);
    EXPECT_EQ(status["scanner"]["loaded"], true);
    EXPECT_EQ(status["scanner"]["path"], folder() + "/lib/libKV27DLL.so");
    EXPECT_EQ(status["reader"]["loaded"], true);
    EXPECT_EQ(status["devices"], json::array({1, 2}));

    const Answer scanners = get("/v1/scanners");
    EXPECT_EQ(scanners.status, 200u);
    EXPECT_EQ(parse(scanners)["devices"], json::array({1, 2}));
    EXPECT_EQ(scanners.headers.at("cache-control"), "no-store");

    const Answer document = get("/v1/openapi.json");
    EXPECT_EQ(document.status, 200u);
    EXPECT_EQ(parse(document)["openapi"], "3.0.3");
    EXPECT_TRUE(parse(document)["paths"].contains("/v1/scanners/{device}/scan"));
}

// The counter page and its scripts: their types, and a policy that lets them load nothing inline
// and connect to the service only, by the Host they were asked by.
TEST_F(Endpoints, PagesCarryTheirPolicy) {
    const struct {
        const char* path;
        const char* type;
        const char* contains;
    } pages[] = {
        {"/", "text/html; charset=utf-8", "<script type=\"module\" src=\"/counter.js\">"},
        {"/index.html", "text/html; charset=utf-8", "<link rel=\"stylesheet\" href=\"/counter.css\">"},
        {"/counter.css", "text/css; charset=utf-8", ":focus-visible"},
        {"/counter.js", "text/javascript; charset=utf-8", "from \"/cardscan.js\""},
        {"/cardscan.js", "text/javascript; charset=utf-8", "export async function connect"},
        {"/cardscan.d.ts", "text/plain; charset=utf-8", "export class CardScanError"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        const Answer answer = get(page.path, {{"Host", "localhost:" + std::to_string(port())}});
        ASSERT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.headers.at("content-type"), page.type);
        EXPECT_NE(answer.body.find(page.contains), std::string::npos);
        // 'self' alone: a source naming the host would be invalid for [::1], and 'self' covers the
        // page's own WebSocket.
        EXPECT_EQ(answer.headers.at("content-security-policy"),
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        EXPECT_EQ(answer.headers.at("x-content-type-options"), "nosniff");
        EXPECT_EQ(answer.headers.at("referrer-policy"), "no-referrer");
        EXPECT_EQ(answer.headers.at("cache-control"), "no-store");
    }
    // A foreign page may not even load the client.
    EXPECT_EQ(get("/cardscan.js", {{"Origin", "http://127.0.0.1:8080"}}).status, 403u);
}

TEST_F(Endpoints, ScanAnswersTheChipFieldsPhotoAndImages) {
    // The fingerprint is biometric data: in the answer only when asked for.
    const Answer plain = post("/v1/scanners/2/scan", R"({"format": "bmp", "after": "back", "chip": true})");
    ASSERT_EQ(plain.status, 200u) << plain.body;
    EXPECT_EQ(parse(plain)["cardType"], "resident");
    EXPECT_FALSE(parse(plain)["chip"].contains("fingerprint"));
    EXPECT_TRUE(parse(plain)["chip"].contains("idNumber"));
    const Answer answer = post("/v1/scanners/1/scan", R"({"format": "bmp", "after": "back", "fingerprint": true})");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json card = parse(answer);
    EXPECT_EQ(card["device"], 1);
    EXPECT_EQ(card["cardType"], "resident");
    EXPECT_EQ(card["chip"]["idNumber"].get<std::string>().size(), 18u);
    EXPECT_FALSE(card["chip"]["name"].get<std::string>().empty());
    EXPECT_EQ(card["chip"]["fingerprint"].get<std::string>().size(), 2048u);
    EXPECT_TRUE(card["permit"].is_null());
    EXPECT_TRUE(card["permitInterpreted"].is_null());
    ASSERT_EQ(card["images"].size(), 2u);
    EXPECT_EQ(card["images"][0]["side"], "front");
    EXPECT_EQ(card["images"][1]["side"], "back");
    std::vector<std::string> urls{card["photo"].get<std::string>()};
    for (const json& image : card["images"]) urls.push_back(image["url"].get<std::string>());
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(url.size(), std::string("/v1/images/").size() + 32);
        const Answer image = get(url);
        ASSERT_EQ(image.status, 200u);
        EXPECT_EQ(image.headers.at("content-type"), "image/bmp");
        const auto decoded = platform::decodeImageFile(reinterpret_cast<const std::uint8_t*>(image.body.data()), image.body.size());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_GT(decoded->width, 100);
    }
}

TEST_F(Endpoints, ScanRecognisesAPermitAndConvertsImages) {
    // The second card of a session is a Taiwan permit: the first is scanned and held, then taken.
    ASSERT_EQ(post("/v1/scanners/2/scan", R"({"format": "bmp", "after": "rerecognise"})").status, 200u);
    // Each scan opens the device afresh, so the feeder starts again: ask for a permit scenario.
    std::ofstream(folder() + "/lib/kv27-sim.ini") << "[scanner]\ndevices = 1, 2\nscanMs = 0\n[feeder]\ncards = -1\n"
                                                      "documents = tw-permit\n";
    const Answer answer = post("/v1/scanners/2/scan", R"({"recognise": "permit", "format": "png", "merge": true})");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json card = parse(answer);
    EXPECT_TRUE(card["cardType"].is_null());
    EXPECT_TRUE(card["chip"].is_null());
    EXPECT_TRUE(card["photo"].is_null());
    EXPECT_EQ(card["permitType"], "tw-permit");
    EXPECT_FALSE(card["permit"]["docNumber"].get<std::string>().empty());
    // The three lines interpreted: the number they carry is the one printed on the front.
    const json& interpreted = card["permitInterpreted"];
    EXPECT_EQ(interpreted["format"], "CT");
    EXPECT_EQ(interpreted["valid"], true);
    EXPECT_EQ(interpreted["fields"]["documentNumber"], card["permit"]["docNumber"]);
    EXPECT_EQ(interpreted["checks"]["composite"], true);
    EXPECT_EQ(interpreted["unchecked"].size(), 7u);
    ASSERT_EQ(card["images"].size(), 1u);
    EXPECT_EQ(card["images"][0]["side"], "merged");
    const Answer image = get(card["images"][0]["url"].get<std::string>());
    EXPECT_EQ(image.headers.at("content-type"), "image/png");
    EXPECT_EQ(image.body.substr(1, 3), "PNG");
}

TEST_F(Endpoints, ResidentNumberIsRecognisedWhenTheChipIsNotRead) {
    const Answer answer = post("/v1/scanners/1/scan", R"({"chip": false, "recognise": "resident", "format": "jpg"})");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json card = parse(answer);
    EXPECT_TRUE(card["chip"].is_null());
    EXPECT_EQ(card["recognised"]["idNumber"].get<std::string>().size(), 18u);
    EXPECT_EQ(get(card["images"][0]["url"].get<std::string>()).headers.at("content-type"), "image/jpeg");
}

struct ErrorCase {
    const char* what;
    const char* scenario;  // nullptr: the fixture's
    http::verb verb;
    const char* target;
    const char* body;
    const char* language;
    unsigned status;
    int code;
    const char* text;  // nullptr: any
};

class Errors : public ServiceFixture {};

TEST_F(Errors, StatusesMeanWhatTheySay) {
    startService(kScenario);
    const ErrorCase cases[] = {
        {"unknown device", nullptr, http::verb::post, "/v1/scanners/7/scan", "", "en", 404, 1, "NO Device"},
        {"device that is no number", nullptr, http::verb::post, "/v1/scanners/x1/scan", "", "zh-CN", 404, 1, "无设备"},
        {"no card within waitMs", "[scanner]\ndevices = 1\n[feeder]\ncards = 0\n", http::verb::post, "/v1/scanners/1/scan",
         R"({"waitMs": 200})", "en-GB,en;q=0.9", 504, 6, "Timeout error"},
        {"the SDK fails", "[scanner]\ndevices = 1\n[results]\nStartScanIdCard = 8\n", http::verb::post,
         "/v1/scanners/1/scan", "", "zh", 502, 8, "塞卡"},
        {"cover open", "[scanner]\ndevices = 1\n[results]\nCheckHaveIdCard = 7\n", http::verb::post,
         "/v1/scanners/1/scan", "", "en", 502, 7, "Cover open"},
        {"body not JSON", nullptr, http::verb::post, "/v1/scanners/1/scan", "{", "en", 400, 1005, "Invalid request"},
        {"waitMs above the limit", nullptr, http::verb::post, "/v1/scanners/1/scan", R"({"waitMs": 30001})", "en", 400, 1005, nullptr},
        {"unknown option", nullptr, http::verb::post, "/v1/scanners/1/scan", R"({"wait": 1})", "en", 400, 1005, nullptr},
        {"unknown format", nullptr, http::verb::post, "/v1/scanners/1/scan", R"({"format": "gif"})", "en", 400, 1005, nullptr},
        {"wrong type", nullptr, http::verb::post, "/v1/scanners/1/scan", R"({"chip": 1})", "en", 400, 1005, nullptr},
        {"unknown path", nullptr, http::verb::get, "/v2/status", "", "en", 404, 1001, "Unknown path"},
        {"wrong method", nullptr, http::verb::get, "/v1/scanners/1/scan", "", "en", 405, 1002, nullptr},
        {"delete", nullptr, http::verb::delete_, "/v1/status", "", "en", 405, 1002, nullptr},
        {"unknown image", nullptr, http::verb::get, "/v1/images/0123456789abcdef0123456789abcdef", "", "zh", 404, 1007, "图像不存在或已过期"},
        {"image id of another form", nullptr, http::verb::get, "/v1/images/../../etc/passwd", "", "en", 404, 1007, nullptr},
        {"the page by POST", nullptr, http::verb::post, "/", "", "en", 405, 1002, nullptr},
        {"a file beside the page that is not one", nullptr, http::verb::get, "/counter.css.map", "", "en", 404, 1001, nullptr},
        {"events without upgrade", nullptr, http::verb::get, "/v1/events", "", "en", 426, 1005, nullptr},
        {"reader body", nullptr, http::verb::post, "/v1/reader/read", R"({"format": 3})", "en", 400, 1005, nullptr},
        {"reader fingerprint not a boolean", nullptr, http::verb::post, "/v1/reader/read", R"({"fingerprint": 1})", "en", 400, 1005, nullptr},
        {"fingerprint not a boolean", nullptr, http::verb::post, "/v1/scanners/1/scan", R"({"fingerprint": "yes"})", "en", 400, 1005, nullptr},
        {"cancel of an unknown device", nullptr, http::verb::post, "/v1/scanners/7/cancel", "", "en", 404, 1, "NO Device"},
        {"cancel by GET", nullptr, http::verb::get, "/v1/scanners/1/cancel", "", "en", 405, 1002, nullptr},
        {"delete of an unknown image", nullptr, http::verb::delete_, "/v1/images/0123456789abcdef0123456789abcdef", "en", "en", 404, 1007, nullptr},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder() + "/lib/kv27-sim.ini") << (c.scenario ? c.scenario : kScenario);
        const Answer answer = request(c.verb, c.target, c.body, {{"Accept-Language", c.language}});
        EXPECT_EQ(answer.status, c.status) << answer.body;
        const json body = parse(answer);
        EXPECT_EQ(body["error"]["code"], c.code);
        if (c.text) {
            EXPECT_EQ(body["error"]["text"], c.text);
        }
    }
}

TEST_F(Errors, MissingLibrariesAnswer503) {
    startService(kScenario);
    service::ServiceSettings settings;
    settings.scannerFolder = folder() + "/nowhere";
    settings.readerFolder = folder() + "/nowhere";
    service::Api api(settings);
    api.loadLibraries();
    std::promise<service::Reply> reply;
    api.handle({"POST", "/v1/reader/read", "", false, "127.0.0.1:18731", nullptr}, [&](service::Reply r) { reply.set_value(std::move(r)); });
    const service::Reply answer = reply.get_future().get();
    EXPECT_EQ(answer.status, 503u);
    EXPECT_NE(answer.body.find("1008"), std::string::npos);
}

TEST_F(Errors, TwoClientsOnOneDeviceTheSecondGets409AtOnce) {
    // No card comes: the first request holds the device for its whole wait.
    startService("[scanner]\ndevices = 1\n[feeder]\ncards = 0\n");
    // The first has the device once its job is on the worker. On a slow machine a probe can get
    // there before it and the first is the one refused: then the first is sent again.
    std::future<Answer> first;
    Answer second;
    for (int round = 0; round < 20 && second.status != 409; ++round) {
        first = std::async(std::launch::async, [&] { return post("/v1/scanners/1/scan", R"({"waitMs": 3000})"); });
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (first.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
            second = post("/v1/scanners/1/scan", R"({"waitMs": 0})", {{"Accept-Language", "en"}});
            if (second.status == 409) break;
        }
    }
    ASSERT_EQ(second.status, 409u);
    // At once: answered while the first still waits for its card, not queued behind it.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the 409 came after the first scan's end";
    EXPECT_EQ(parse(second)["error"]["code"], 1006);
    EXPECT_EQ(parse(second)["error"]["text"], "Device busy");
    EXPECT_EQ(get("/v1/status").status, 200u);
    EXPECT_EQ(first.get().status, 504u);
    // Free again.
    EXPECT_EQ(post("/v1/scanners/1/scan", R"({"waitMs": 0})").status, 504u);
}

TEST_F(Errors, ImagesAreGoneAfterTheirLifetime) {
    startService(kScenario, [](service::ServiceSettings& s) { s.imageLifetime = std::chrono::seconds(1); });
    const json card = parse(post("/v1/scanners/1/scan", R"({"format": "bmp"})"));
    const std::string url = card["images"][0]["url"];
    EXPECT_EQ(get(url).status, 200u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(get(url).status, 404u);
}

struct SecurityCase {
    const char* what;
    http::verb verb;
    const char* target;
    Headers headers;  // "{port}" in a value stands for the service's port
    unsigned status;
    bool cors;
    bool privateNetwork;
};

class Security : public ServiceFixture {};

TEST_F(Security, OriginAndHostChecks) {
    startService(kScenario, [](service::ServiceSettings& s) { s.allowedOrigins = {"https://counter.example"}; });
    const SecurityCase cases[] = {
        {"no origin (a program)", http::verb::get, "/v1/status", {}, 200, false, false},
        {"listed origin", http::verb::get, "/v1/status", {{"Origin", "https://counter.example"}}, 200, true, false},
        {"own origin", http::verb::get, "/v1/status", {{"Origin", "http://127.0.0.1:{port}"}}, 200, true, false},
        {"foreign origin reading", http::verb::get, "/v1/status", {{"Origin", "https://evil.example"}}, 403, false, false},
        {"foreign origin scanning", http::verb::post, "/v1/scanners/1/scan", {{"Origin", "https://evil.example"}}, 403, false, false},
        {"foreign origin on an image", http::verb::get, "/v1/images/0123456789abcdef0123456789abcdef",
         {{"Origin", "https://evil.example"}}, 403, false, false},
        {"rebound host", http::verb::get, "/v1/status", {{"Host", "evil.example:{port}"}}, 403, false, false},
        {"rebound host, listed origin", http::verb::get, "/v1/status",
         {{"Host", "evil.example:{port}"}, {"Origin", "https://counter.example"}}, 403, false, false},
        {"localhost host", http::verb::get, "/v1/status", {{"Host", "localhost:{port}"}}, 200, false, false},
        {"IPv6 loopback host", http::verb::get, "/v1/status", {{"Host", "[::1]:{port}"}}, 200, false, false},
        {"host without port", http::verb::get, "/v1/status", {{"Host", "127.0.0.1"}}, 403, false, false},
        {"preflight, listed", http::verb::options, "/v1/scanners/1/scan",
         {{"Origin", "https://counter.example"}, {"Access-Control-Request-Method", "POST"}}, 204, true, false},
        {"private-network preflight, listed", http::verb::options, "/v1/scanners/1/scan",
         {{"Origin", "https://counter.example"}, {"Access-Control-Request-Method", "POST"},
          {"Access-Control-Request-Private-Network", "true"}}, 204, true, true},
        {"private-network preflight, foreign", http::verb::options, "/v1/scanners/1/scan",
         {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"},
          {"Access-Control-Request-Private-Network", "true"}}, 403, false, false},
        {"WebSocket upgrade, foreign", http::verb::get, "/v1/events",
         {{"Origin", "https://evil.example"}, {"Connection", "Upgrade"}, {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}, 403, false, false},
        {"WebSocket upgrade, rebound host", http::verb::get, "/v1/events",
         {{"Host", "evil.example:{port}"}, {"Connection", "Upgrade"}, {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}, 403, false, false},
        {"WebSocket upgrade, listed", http::verb::get, "/v1/events",
         {{"Origin", "https://counter.example"}, {"Connection", "Upgrade"}, {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}, 101, true, false},
    };
    for (const SecurityCase& c : cases) {
        SCOPED_TRACE(c.what);
        Headers headers = c.headers;
        for (auto& [name, value] : headers)
            if (const auto at = value.find("{port}"); at != std::string::npos) value.replace(at, 6, std::to_string(port()));
        const Answer answer = request(c.verb, c.target, {}, headers);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.headers.count("access-control-allow-origin"), c.cors ? 1u : 0u);
        EXPECT_EQ(answer.headers.count("access-control-allow-private-network"), c.privateNetwork ? 1u : 0u);
        if (c.status == 403) {
            EXPECT_EQ(parse(answer)["error"]["code"], std::string(c.what).find("host") != std::string::npos ? 1004 : 1003);
        }
    }
}

TEST_F(Security, Limits) {
    // Three devices and no card: a scan holds its connection for its whole wait.
    startService("[scanner]\ndevices = 1, 2, 3\n[feeder]\ncards = 0\n", [](service::ServiceSettings& s) {
        s.limits.connections = 3;
        s.limits.idle = std::chrono::seconds(1);
    });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    const struct {
        const char* what;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"header at the limit's edge", "GET /v1/status HTTP/1.1\r\n" + host + "X-Pad: " + std::string(7000, 'a') + "\r\nConnection: close\r\n\r\n", "HTTP/1.1 200"},
        {"header above 8 KiB", "GET /v1/status HTTP/1.1\r\n" + host + "X-Pad: " + std::string(9000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"body above 64 KiB", "POST /v1/scanners/1/scan HTTP/1.1\r\n" + host + "Content-Length: 65537\r\n\r\n" + std::string(65537, ' '), "HTTP/1.1 413"},
        {"no HTTP at all", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", ""},
        {"idle connection", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case ends with the service closing the connection, within the idle limit of 1 s:
        // the 4 s are only there so that a service that never closes fails instead of hanging.
        bool closed = false;
        const std::string received = rawExchange(port(), c.bytes, 4000, &closed);
        EXPECT_TRUE(closed) << "the service left the connection open";
        if (*c.expected == '\0') {
            EXPECT_EQ(received, "") << "closed without an answer";
        } else {
            EXPECT_EQ(received.substr(0, std::string(c.expected).size()), c.expected) << received.substr(0, 200);
        }
    }
    // Three connections held open that ask nothing: a fourth is served, and the one that waited
    // longest is closed to make room (the others stay until their idle limit).
    {
        std::vector<std::future<std::pair<std::string, double>>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::async(std::launch::async, [&] {
                const auto start = std::chrono::steady_clock::now();
                std::string received = rawExchange(port(), "", 3000);
                return std::pair(received, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(get("/v1/status").status, 200u);
        const auto first = held[0].get();
        EXPECT_EQ(first.first, "") << "closed without an answer";
        EXPECT_LT(first.second, 0.9) << "closed to make room, before the idle limit";
        for (std::size_t i = 1; i < held.size(); ++i) EXPECT_GE(held[i].get().second, 0.9) << "left to its idle limit";
    }
    // Three connections each waiting for its scan: a fourth is turned away at once.
    {
        std::vector<std::future<Answer>> busy;
        for (int device = 1; device <= 3; ++device)
            busy.push_back(std::async(std::launch::async, [this, device] {
                return post("/v1/scanners/" + std::to_string(device) + "/scan", R"({"waitMs": 1500})");
            }));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(rawExchange(port(), "", 3000).substr(0, 12), "HTTP/1.1 503");
        for (auto& answer : busy) answer.get();
    }
    EXPECT_EQ(get("/v1/status").status, 200u);
}

TEST_F(Security, AClientThatDoesNotReadItsAnswerDoesNotHoldTheDevice) {
    startService("[scanner]\ndevices = 1\n[feeder]\ncards = 0\n");
    // A scan whose client never reads: the device is free once the job ends, whatever the socket does.
    const std::string request = "POST /v1/scanners/1/scan HTTP/1.1\r\nHost: " + host() +
                                "\r\nContent-Length: 15\r\n\r\n{\"waitMs\": 300}";
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket silent(io);
    silent.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    boost::asio::write(silent, boost::asio::buffer(request));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    unsigned status = 409;
    for (int attempt = 0; attempt < 50 && status == 409; ++attempt) {
        status = post("/v1/scanners/1/scan", R"({"waitMs": 0})").status;
        if (status == 409) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 504u);
}

// A client that asks for more than the socket holds and never reads: its answers stall, and the
// service drops it at the idle limit instead of writing to it for ever; scans go on meanwhile.
TEST_F(Security, AClientThatDoesNotReadIsDroppedAtTheIdleLimit) {
    startService(kScenario, [](service::ServiceSettings& s) { s.limits.idle = std::chrono::seconds(1); });
    const json card = parse(post("/v1/scanners/1/scan", R"({"format": "bmp", "chip": false})"));
    const std::string url = card["images"][0]["url"];
    const std::size_t imageBytes = get(url).body.size();
    ASSERT_GT(imageBytes, 100000u);
    std::string requests;
    constexpr int kRequests = 40;  // some tens of megabytes, far beyond the sockets' buffers
    for (int i = 0; i < kRequests; ++i) requests += "GET " + url + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket silent(io);
    silent.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    silent.set_option(boost::asio::socket_base::receive_buffer_size(4096));
    boost::asio::write(silent, boost::asio::buffer(requests));
    EXPECT_EQ(post("/v1/scanners/1/scan", R"({"format": "bmp", "chip": false})").status, 200u);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // well past the idle limit, without reading
    // What the socket still holds comes, then the end: far from every answer asked for. (Within
    // 10 s: a service that never drops the client fails here instead of hanging.)
    std::size_t received = 0;
    boost::system::error_code ended;
    std::array<char, 65536> chunk;
    std::function<void()> readMore = [&] {
        silent.async_read_some(boost::asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
            received += n;
            if (!ec) return readMore();
            ended = ec;
        });
    };
    readMore();
    io.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(ended == boost::asio::error::eof || ended == boost::asio::error::connection_reset)
        << "the client was not dropped: " << ended.message();
    EXPECT_LT(received, kRequests * imageBytes / 2);
}

TEST_F(Endpoints, ReaderReadsTheCardIntoAPrivateFolderThatIsRemoved) {
    // The reader's work folder is made in the temporary folder: this test's own.
    const std::string tmp = folder() + "/tmp";
    ASSERT_TRUE(platform::createFolder(tmp));
    setenv("TMPDIR", tmp.c_str(), 1);
    EXPECT_FALSE(parse(post("/v1/reader/read", R"({"format": "bmp"})")).contains("fingerprint"));
    const Answer answer = post("/v1/reader/read", R"({"format": "bmp", "fingerprint": true})");
    unsetenv("TMPDIR");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json card = parse(answer);
    EXPECT_EQ(card["cardType"], "resident");
    EXPECT_FALSE(card["fields"]["name"].get<std::string>().empty());
    EXPECT_EQ(card["fields"]["idNumber"].get<std::string>().size(), 18u);
    EXPECT_EQ(card["fingerprint"].get<std::string>().size(), 2048u);
    const Answer photo = get(card["photo"].get<std::string>());
    EXPECT_EQ(photo.status, 200u);
    EXPECT_EQ(photo.headers.at("content-type"), "image/bmp");
    DIR* listing = opendir(tmp.c_str());
    ASSERT_NE(listing, nullptr);
    int entries = 0;
    while (dirent* entry = readdir(listing))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++entries;
    closedir(listing);
    EXPECT_EQ(entries, 0);
}

// A temporary folder whose name GBK cannot say: the chip's work goes to a folder that it can say,
// for the scan's chip read and for the reader alike, instead of failing without a reason.
TEST_F(Endpoints, ATemporaryFolderThatGbkCannotSayStillReadsTheChip) {
    const std::string tmp = folder() + "/S\xc3\xb8ren";
    ASSERT_TRUE(platform::createFolder(tmp));
    setenv("TMPDIR", tmp.c_str(), 1);
    const Answer scanned = post("/v1/scanners/1/scan", R"({"format": "bmp"})");
    const Answer read = post("/v1/reader/read", R"({"format": "bmp"})");
    unsetenv("TMPDIR");
    ASSERT_EQ(scanned.status, 200u) << scanned.body;
    EXPECT_EQ(parse(scanned)["cardType"], "resident");
    EXPECT_TRUE(parse(scanned)["photo"].is_string());
    ASSERT_EQ(read.status, 200u) << read.body;
    EXPECT_EQ(parse(read)["cardType"], "resident");
}

// HEAD is answered as GET is, with its headers and no body, so that a kept-alive connection reads
// the next answer where it begins; a method a route does not take is named in Allow.
TEST_F(Endpoints, HeadAnswersAsGetAndWrongMethodsNameTheRightOnes) {
    const std::string host = "Host: " + this->host() + "\r\n";
    const std::string received = rawExchange(port(), "HEAD /v1/status HTTP/1.1\r\n" + host + "\r\n" +
                                                         "GET /v1/status HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    ASSERT_EQ(received.substr(0, 15), "HTTP/1.1 200 OK") << received;
    const auto headEnd = received.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_NE(received.find("Content-Length: "), std::string::npos);
    EXPECT_EQ(received.substr(headEnd + 4, 15), "HTTP/1.1 200 OK") << "the HEAD answer carried a body";
    EXPECT_EQ(received.substr(received.rfind("\r\n\r\n") + 4, 1), "{");

    const struct {
        http::verb verb;
        const char* target;
        const char* allow;
    } cases[] = {
        {http::verb::get, "/v1/scanners/1/scan", "POST"},
        {http::verb::delete_, "/v1/status", "GET, HEAD"},
        {http::verb::post, "/", "GET, HEAD"},
        {http::verb::put, "/v1/reader/read", "POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Answer answer = request(c.verb, c.target);
        EXPECT_EQ(answer.status, 405u);
        EXPECT_EQ(answer.headers.count("allow") ? answer.headers.at("allow") : "", c.allow);
    }
}

// Told to listen on another loopback address, the service answers requests that name it.
TEST_F(Security, AServiceOnAnotherLoopbackAddressAnswersByThatName) {
    startService(kScenario, [](service::ServiceSettings& s) { s.listen = {{"127.0.0.2", 0}}; });
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.2"), port()});
    const std::string request = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.2:" + std::to_string(port()) +
                                "\r\nOrigin: http://127.0.0.2:" + std::to_string(port()) + "\r\nConnection: close\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(request));
    std::string received;
    boost::system::error_code ec;
    char chunk[4096];
    while (std::size_t n = socket.read_some(boost::asio::buffer(chunk), ec)) received.append(chunk, n);
    EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 200") << received.substr(0, 300);
}

// Stopping the service does not wait for a scan's whole wait for a card.
// The body's "merge" decides between the two sides and one image, whatever the SDK's own
// "MergeImage" made of the scan.
TEST_F(Endpoints, TheBodysMergeDecidesWhateverTheSdksSetting) {
    const struct {
        int sdkMerges;
        const char* body;
        std::vector<std::string> sides;
    } cases[] = {
        {1, R"({"format": "bmp"})", {"front", "back"}},
        {1, R"({"format": "bmp", "merge": false})", {"front", "back"}},
        {1, R"({"format": "bmp", "merge": true})", {"merged"}},
        {0, R"({"format": "bmp"})", {"front", "back"}},
        {0, R"({"format": "bmp", "merge": true})", {"merged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sdkMerges) + " " + c.body);
        std::ofstream(folder() + "/lib/Configure.ini") << "[Device1]\nDPI=0\nScanLight=4\nMergeImage=" << c.sdkMerges << "\n";
        const Answer answer = post("/v1/scanners/1/scan", c.body);
        ASSERT_EQ(answer.status, 200u) << answer.body;
        const json card = parse(answer);
        std::vector<std::string> sides;
        std::vector<std::pair<int, int>> sizes;
        for (const json& image : card["images"]) {
            sides.push_back(image["side"]);
            const Answer bytes = get(image["url"].get<std::string>());
            ASSERT_EQ(bytes.status, 200u);
            const auto decoded = platform::decodeImageFile(reinterpret_cast<const std::uint8_t*>(bytes.body.data()), bytes.body.size());
            ASSERT_TRUE(decoded.has_value());
            sizes.emplace_back(decoded->width, decoded->height);
        }
        EXPECT_EQ(sides, c.sides);
        // A side is a card (wider than high); the merged image holds two of them, one above the other.
        if (sides.size() == 2) {
            EXPECT_GT(sizes[0].first, sizes[0].second);
            EXPECT_GT(sizes[1].first, sizes[1].second);
        } else if (sides.size() == 1) {
            EXPECT_LT(sizes[0].first, sizes[0].second * 2);
        }
    }
}

// One scan after another takes the operator's cards in turn, as a session does.
TEST_F(Endpoints, SingleScansTakeTheNextDocumentEachTime) {
    std::vector<std::string> kinds;
    for (int i = 0; i < 5; ++i) {
        const json card = parse(post("/v1/scanners/1/scan", R"({"format": "bmp", "recognise": "permit"})"));
        kinds.push_back(!card["cardType"].is_null() ? card["cardType"].get<std::string>()
                        : !card["permitType"].is_null() ? card["permitType"].get<std::string>() : "none");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"resident", "tw-permit", "foreign", "hk-permit", "residence"}));
}

// A scan waiting for a card ends on the cancel route, and when its client goes away: the device is
// free again for the next client long before the wait would have ended.
TEST_F(Errors, AScanWaitingForACardIsCancelledOrEndsWithItsClient) {
    startService("[scanner]\ndevices = 1\n[feeder]\ncards = 0\n");
    EXPECT_EQ(parse(post("/v1/scanners/1/cancel"))["cancelled"], false);  // nothing to cancel
    auto waiting = std::async(std::launch::async, [&] { return post("/v1/scanners/1/scan", R"({"waitMs": 30000})"); });
    // Until the scan has its device, the cancel has nothing to end.
    json cancelled;
    for (int i = 0; i < 200 && cancelled["cancelled"] != true; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancelled = parse(post("/v1/scanners/1/cancel"));
    }
    EXPECT_EQ(cancelled, json({{"device", 1}, {"cancelled", true}}));
    const Answer ended = waiting.get();
    EXPECT_EQ(ended.status, 409u);
    EXPECT_EQ(parse(ended)["error"]["code"], 1011);

    // A client that sends its scan and goes away: the next client finds the device free, not busy
    // for the 30 s of the first one's wait.
    const std::string body = R"({"waitMs": 30000})";
    const std::string scan = "POST /v1/scanners/1/scan HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(rawExchange(port(), scan, 300), "");  // gives up on its answer and closes
    unsigned next = 409;
    const auto start = std::chrono::steady_clock::now();
    while (next == 409 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        next = post("/v1/scanners/1/scan", R"({"waitMs": 0})").status;
        if (next == 409) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(next, 504u) << "the abandoned scan still held the device";
}

// An image once shown can be deleted at once; it is gone for everyone after that.
TEST_F(Endpoints, AnImageIsDeletedOnRequest) {
    const json card = parse(post("/v1/scanners/1/scan", R"({"format": "bmp", "chip": false})"));
    const std::string url = card["images"][0]["url"];
    ASSERT_EQ(get(url).status, 200u);
    const Answer deleted = request(http::verb::delete_, url);
    EXPECT_EQ(deleted.status, 204u);
    EXPECT_TRUE(deleted.body.empty());
    EXPECT_EQ(get(url).status, 404u);
    EXPECT_EQ(request(http::verb::delete_, url).status, 404u);
    EXPECT_EQ(get(card["images"][1]["url"].get<std::string>()).status, 200u);  // the others stay
}

TEST_F(Errors, StoppingEndsAScanWaitingForACard) {
    startService("[scanner]\ndevices = 1\n[feeder]\ncards = 0\n");
    auto waiting = std::async(std::launch::async, [&] { return post("/v1/scanners/1/scan", R"({"waitMs": 30000})"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    api_->stop();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << "stop waited for the scan's whole wait";
    EXPECT_EQ(waiting.get().status, 504u);
}

// Answers without keep-alive: the io thread has written the answer and closed the connection when
// the device's worker lets go of the session. Its end must still come on the io thread (the
// ThreadSanitizer build sees it otherwise), and the count of connections stays right: with a limit
// of 4, the scans after the first few are still served.
TEST_F(Security, ConnectionsClosedAfterTheirAnswerAreCountedOut) {
    startService(kScenario, [](service::ServiceSettings& s) { s.limits.connections = 4; });
    const std::string body = R"({"format": "bmp"})";
    const std::string scan = "POST /v1/scanners/1/scan HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rawExchange(port(), scan).substr(0, 12), "HTTP/1.1 200");
    }
}

} // namespace
} // namespace service_test
