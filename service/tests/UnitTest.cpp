// The service's rules without a socket: who may call it, its settings, the image store and the
// language of error texts.
#include "Api.h"
#include "ImageStore.h"
#include "Policy.h"
#include "Server.h"
#include "Settings.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

namespace service {
namespace {

using testing_support::TempFolder;

struct PolicyCase {
    const char* what;
    const char* method;
    const char* host;
    const char* origin;  // nullptr: none
    bool preflight;
    bool privateNetwork;
    Refusal refusal;
    unsigned status;
    bool cors;            // Access-Control-Allow-Origin sent
    bool privateAllowed;  // Access-Control-Allow-Private-Network sent
};

// A refusal's log line names the Origin or Host it refused, as the client sent it as far as it is
// printable: a line break or a quote in it starts no line or field of its own.
TEST(RequestLog, ARefusalNamesWhatItRefusedInOneLine) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    RequestLog log(true, file);
    log.write("GET", "-", 403, 0, 0.25, "origin https://evil.example");
    log.write("GET", "-", 403, 0, 0.25, "origin https://a\n\"b\x01.example");
    log.write("GET", "/v1/status", 200, 0, 0.5);
    log.write("GET", "-", 403, 0, 0.25, "host " + std::string(300, 'x'));
    std::rewind(file);
    std::vector<std::string> lines;
    char line[1024];
    while (std::fgets(line, sizeof line, file)) lines.emplace_back(line);
    std::fclose(file);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "GET - status=403 device=- ms=0.2 refused=\"origin https://evil.example\"\n");
    EXPECT_EQ(lines[1], "GET - status=403 device=- ms=0.2 refused=\"origin https://a??b?.example\"\n");
    EXPECT_EQ(lines[2], "GET /v1/status status=200 device=- ms=0.5\n");
    EXPECT_EQ(lines[3].size(), std::string("GET - status=403 device=- ms=0.2 refused=\"\"\n").size() + 200);
}

TEST(Policy, JudgesHostAndOrigin) {
    const std::vector<std::string> listed{"https://counter.example", "http://localhost:8080"};
    const PolicyCase cases[] = {
        {"program without origin", "GET", "127.0.0.1:18731", nullptr, false, false, Refusal::None, 0, false, false},
        {"localhost host", "GET", "localhost:18731", nullptr, false, false, Refusal::None, 0, false, false},
        {"LOCALHOST in capitals", "GET", "LOCALHOST:18731", nullptr, false, false, Refusal::None, 0, false, false},
        {"IPv6 loopback host", "GET", "[::1]:18731", nullptr, false, false, Refusal::None, 0, false, false},
        {"rebound name", "GET", "evil.example:18731", nullptr, false, false, Refusal::Host, 403, false, false},
        {"host without port", "GET", "127.0.0.1", nullptr, false, false, Refusal::Host, 403, false, false},
        {"host with another port", "GET", "127.0.0.1:80", nullptr, false, false, Refusal::Host, 403, false, false},
        {"loopback name as a prefix", "GET", "localhost.evil.example:18731", nullptr, false, false, Refusal::Host, 403, false, false},
        {"empty host", "GET", "", nullptr, false, false, Refusal::Host, 403, false, false},
        {"listed origin", "POST", "127.0.0.1:18731", "https://counter.example", false, false, Refusal::None, 0, true, false},
        {"own origin", "GET", "127.0.0.1:18731", "http://127.0.0.1:18731", false, false, Refusal::None, 0, true, false},
        {"own origin by name", "GET", "localhost:18731", "http://localhost:18731", false, false, Refusal::None, 0, true, false},
        {"foreign origin", "POST", "127.0.0.1:18731", "https://evil.example", false, false, Refusal::Origin, 403, false, false},
        {"listed origin with a path", "POST", "127.0.0.1:18731", "https://counter.example/", false, false, Refusal::Origin, 403, false, false},
        {"listed origin, other port", "POST", "127.0.0.1:18731", "http://localhost:8081", false, false, Refusal::Origin, 403, false, false},
        {"own origin over https", "GET", "127.0.0.1:18731", "https://127.0.0.1:18731", false, false, Refusal::Origin, 403, false, false},
        {"opaque origin", "POST", "127.0.0.1:18731", "null", false, false, Refusal::Origin, 403, false, false},
        {"preflight, listed", "OPTIONS", "127.0.0.1:18731", "https://counter.example", true, false, Refusal::None, 204, true, false},
        {"private-network preflight, listed", "OPTIONS", "127.0.0.1:18731", "https://counter.example", true, true, Refusal::None, 204, true, true},
        {"private-network preflight, foreign", "OPTIONS", "127.0.0.1:18731", "https://evil.example", true, true, Refusal::Origin, 403, false, false},
        {"listed origin, rebound host", "GET", "evil.example:18731", "https://counter.example", false, false, Refusal::Host, 403, false, false},
        // The service listens on 127.0.0.2 (facts.address below): asked for by that name, it answers.
        {"listened address as host", "GET", "127.0.0.2:18731", nullptr, false, false, Refusal::None, 0, false, false},
        {"own origin by the listened address", "GET", "127.0.0.2:18731", "http://127.0.0.2:18731", false, false, Refusal::None, 0, true, false},
        {"another loopback address", "GET", "127.0.0.3:18731", nullptr, false, false, Refusal::Host, 403, false, false},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.what);
        RequestFacts facts;
        facts.method = c.method;
        facts.host = c.host;
        if (c.origin) facts.origin = std::string_view(c.origin);
        facts.port = 18731;
        facts.address = "127.0.0.2";
        facts.preflight = c.preflight;
        facts.privateNetworkRequested = c.privateNetwork;
        const Verdict verdict = judge(facts, listed);
        EXPECT_EQ(verdict.refusal, c.refusal);
        EXPECT_EQ(verdict.status, c.status);
        auto has = [&](const char* name) {
            for (const auto& [header, value] : verdict.headers)
                if (header == name) return true;
            return false;
        };
        EXPECT_EQ(has("Access-Control-Allow-Origin"), c.cors);
        EXPECT_EQ(has("Access-Control-Allow-Private-Network"), c.privateAllowed);
    }
}

TEST(Settings, ListenAddresses) {
    const struct {
        const char* text;
        bool valid;
        const char* address;
        unsigned short port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:18731", true, "127.0.0.1", 18731, true},
        {"[::1]:18731", true, "::1", 18731, true},
        {"localhost:0", true, "127.0.0.1", 0, true},
        {"127.0.0.2:1", true, "127.0.0.2", 1, true},
        {"0.0.0.0:18731", true, "0.0.0.0", 18731, false},
        {"192.168.1.10:18731", true, "192.168.1.10", 18731, false},
        {"[::]:18731", true, "::", 18731, false},
        {"::1:18731", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"counter.example:18731", false, "", 0, false},
        {":18731", false, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = parseEndpoint(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(endpoint->address, c.address);
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(isLoopback(endpoint->address), c.loopback);
    }
}

TEST(Settings, FileIsReadOverTheDefaultsAndNonLoopbackIsRefused) {
    TempFolder folder;
    const std::string path = folder.file("service.ini");
    std::ofstream(path) << "[listen]\naddresses = 127.0.0.1:9000, [::1]:9001\n[scanner]\nfolder = /opt/sdk\n"
                           "[reader]\nport = 1002\n[origins]\nallowed = https://a.example, https://b.example\n"
                           "[images]\nlifetimeSeconds = 60\nbudgetMiB = 8\n[events]\npresenceMs = 0\n[limits]\nconnections = 4\n";
    ServiceSettings settings;
    std::string error;
    ASSERT_TRUE(loadSettings(path, settings, error)) << error;
    ASSERT_EQ(settings.listen.size(), 2u);
    EXPECT_EQ(settings.listen[1].address, "::1");
    EXPECT_EQ(settings.listen[1].port, 9001);
    EXPECT_EQ(settings.scannerFolder, "/opt/sdk");
    EXPECT_EQ(settings.readerPort, 1002);
    EXPECT_EQ(settings.allowedOrigins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
    EXPECT_EQ(settings.imageLifetime, std::chrono::seconds(60));
    EXPECT_EQ(settings.imageBudgetBytes, 8u << 20);
    EXPECT_EQ(settings.limits.connections, 4);
    EXPECT_EQ(settings.presencePeriod, std::chrono::milliseconds(0));  // no presence watch
    EXPECT_EQ(ServiceSettings().presencePeriod, std::chrono::milliseconds(300));
    EXPECT_EQ(settings.limits.headerBytes, 8192u);  // untouched defaults
    EXPECT_EQ(settings.limits.idle, std::chrono::seconds(30));

    for (const char* refused : {"[listen]\naddresses = 0.0.0.0:18731\n", "[listen]\naddresses = 127.0.0.1:18731, 10.0.0.1:18731\n",
                                "[listen]\naddresses = somewhere\n", "[limits]\nbodyBytes = 0\n",
                                "[events]\npresenceMs = -1\n"}) {
        SCOPED_TRACE(refused);
        std::ofstream(path) << refused;
        ServiceSettings other;
        error.clear();
        EXPECT_FALSE(loadSettings(path, other, error));
        EXPECT_FALSE(error.empty());
    }
    ServiceSettings missing;
    EXPECT_FALSE(loadSettings(folder.file("none.ini"), missing, error));
}

// The allowed origins are compared exactly with what browsers send: an entry that could never
// match, or that would match every sandboxed page ("null"), is refused at start-up by its name.
TEST(Settings, AllowedOriginsMustBeOrigins) {
    const struct {
        const char* entry;
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:8931", true},
        {"https://counter.example", true},
        {"http://[::1]:8931", true},
        {"https://xn--fsq.example:8443", true},
        {"null", false},
        {"*", false},
        {"http://127.0.0.1:8931/", false},       // a trailing slash: browsers send none
        {"http://127.0.0.1:8931/counter", false},  // a path
        {"127.0.0.1:8931", false},               // no scheme
        {"http://a.example:1;http://b.example:2", false},
        {"HTTP://counter.example", false},
        {"https://Counter.example", false},
        {"https://counter.example:443", false},  // browsers leave the default port out
        {"http://counter.example:0", false},
        {"http://counter.example:65536", false},
        {"http://counter.example:", false},
        {"http://user@counter.example", false},
        {"http://[::1:8931", false},
        {"http://[0:0:0:0:0:0:0:1]:8931", false},  // browsers write [::1]
        {"http://", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ServiceSettings settings;
        settings.allowedOrigins = {"https://fine.example", c.entry};
        std::string error;
        EXPECT_EQ(checkSettings(settings, error), c.taken) << error;
        if (!c.taken) {
            EXPECT_NE(error.find(std::string("\"") + c.entry + "\""), std::string::npos) << error;
        }
    }
    // Read from the file, "null" is refused as well, before the service listens.
    TempFolder folder;
    const std::string path = folder.file("service.ini");
    std::ofstream(path) << "[origins]\nallowed = null\n";
    ServiceSettings settings;
    std::string error;
    EXPECT_FALSE(loadSettings(path, settings, error));
    EXPECT_NE(error.find("[origins] allowed: \"null\""), std::string::npos) << error;
}

TEST(ImageStore, IdsAreRandom128BitHex) {
    std::set<std::string> ids;
    std::vector<std::string> drawn;  // in the order drawn
    for (int i = 0; i < 1000; ++i) {
        const std::string id = randomId();
        ASSERT_EQ(id.size(), 32u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        ids.insert(id);
        drawn.push_back(id);
    }
    EXPECT_EQ(ids.size(), 1000u);

    // Ids are access tokens: unique is not enough (a counter is unique). Every one of the 128 bits
    // takes both values across the ids, and each id differs from the one before in about half of
    // its bits (a counter changes a few low bits; odds of a random source failing this: below 1e-8).
    const auto bitsOf = [](const std::string& id) {
        std::vector<int> bits;
        for (char digit : id) {
            const int value = digit <= '9' ? digit - '0' : digit - 'a' + 10;
            for (int b = 3; b >= 0; --b) bits.push_back((value >> b) & 1);
        }
        return bits;
    };
    std::vector<int> ones(128, 0);
    std::vector<int> previous;
    int fewestChanges = 128;
    for (const std::string& id : drawn) {
        const std::vector<int> bits = bitsOf(id);
        for (int b = 0; b < 128; ++b) ones[b] += bits[b];
        if (!previous.empty()) {
            int changed = 0;
            for (int b = 0; b < 128; ++b) changed += bits[b] != previous[b];
            fewestChanges = std::min(fewestChanges, changed);
        }
        previous = bits;
    }
    for (int b = 0; b < 128; ++b) {
        EXPECT_GT(ones[b], 350) << "bit " << b;
        EXPECT_LT(ones[b], 650) << "bit " << b;
    }
    EXPECT_GT(fewestChanges, 25);
}

TEST(ImageStore, ImagesExpireAndTheOldestGoFirstOverTheBudget) {
    using namespace std::chrono_literals;
    ImageStore store(300s, 100);
    const auto t0 = ImageStore::Clock::time_point{} + 1000s;
    const std::string a = store.put(std::vector<std::uint8_t>(40, 1), "image/bmp", t0);
    const std::string b = store.put(std::vector<std::uint8_t>(40, 2), "image/bmp", t0 + 10s);
    ASSERT_FALSE(a.empty());
    ASSERT_TRUE(store.get(a, t0 + 299s).has_value());
    EXPECT_EQ(store.get(b, t0 + 20s)->bytes->front(), 2);
    // A third image passes the budget: the oldest goes.
    const std::string c = store.put(std::vector<std::uint8_t>(40, 3), "image/png", t0 + 20s);
    EXPECT_FALSE(store.get(a, t0 + 20s).has_value());
    EXPECT_TRUE(store.get(b, t0 + 20s).has_value());
    EXPECT_EQ(store.get(c, t0 + 20s)->contentType, "image/png");
    EXPECT_EQ(store.bytes(), 80u);
    // Lifetimes end: b at t0 + 310 s, c at t0 + 320 s.
    EXPECT_FALSE(store.get(b, t0 + 310s).has_value());
    EXPECT_TRUE(store.get(c, t0 + 310s).has_value());
    EXPECT_FALSE(store.get(c, t0 + 320s).has_value());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(store.bytes(), 0u);
    // An image above the whole budget is not kept, and keeps the others.
    const std::string d = store.put(std::vector<std::uint8_t>(10, 4), "image/bmp", t0 + 400s);
    EXPECT_TRUE(store.put(std::vector<std::uint8_t>(101, 5), "image/bmp", t0 + 400s).empty());
    EXPECT_TRUE(store.get(d, t0 + 400s).has_value());
}

TEST(ImageStore, AReservedImageIsDeliveredWhenItIsReady) {
    using namespace std::chrono_literals;
    ImageStore store(300s, 100);
    const auto t0 = ImageStore::Clock::time_point{} + 1000s;
    std::vector<std::string> delivered;  // content type, or "none"
    const auto record = [&](std::optional<StoredImage> image) {
        delivered.push_back(image ? image->contentType + ":" + std::to_string(image->bytes->size()) : "none");
    };

    // A fetch before the image is ready waits; the image's bytes answer it and later fetches.
    const std::string ready = store.reserve("image/jpeg", t0);
    ASSERT_EQ(ready.size(), 32u);
    store.fetch(ready, record, t0);
    EXPECT_FALSE(store.get(ready, t0).has_value());
    EXPECT_TRUE(delivered.empty());
    store.fulfil(ready, std::vector<std::uint8_t>(30, 1), t0 + 1s);
    store.fetch(ready, record, t0 + 2s);
    EXPECT_EQ(delivered, (std::vector<std::string>{"image/jpeg:30", "image/jpeg:30"}));
    EXPECT_EQ(store.bytes(), 30u);

    // An image that could not be made answers its waiters with nothing and is forgotten.
    delivered.clear();
    const std::string failed = store.reserve("image/png", t0);
    store.fetch(failed, record, t0);
    store.fulfil(failed, std::nullopt, t0);
    store.fetch(failed, record, t0);
    EXPECT_EQ(delivered, (std::vector<std::string>{"none", "none"}));

    // A reserved image counts nothing until it is fulfilled, and keeps its place while ready ones
    // make room for it, even the one reserved after it.
    delivered.clear();
    const std::string slow = store.reserve("image/png", t0 + 3s);
    const std::string quick = store.put(std::vector<std::uint8_t>(60, 2), "image/bmp", t0 + 4s);
    EXPECT_EQ(store.bytes(), 90u);
    store.fulfil(slow, std::vector<std::uint8_t>(50, 3), t0 + 5s);
    EXPECT_FALSE(store.get(ready, t0 + 5s).has_value());
    EXPECT_FALSE(store.get(quick, t0 + 5s).has_value());
    EXPECT_EQ(store.get(slow, t0 + 5s)->bytes->size(), 50u);
    EXPECT_EQ(store.bytes(), 50u);

    // A waiter whose image expires before it is made gets nothing; a late fulfil changes nothing.
    const std::string late = store.reserve("image/jpeg", t0 + 10s);
    store.fetch(late, record, t0 + 10s);
    EXPECT_FALSE(store.get(late, t0 + 310s).has_value());
    EXPECT_EQ(delivered, (std::vector<std::string>{"none"}));
    store.fulfil(late, std::vector<std::uint8_t>(10, 4), t0 + 311s);
    EXPECT_FALSE(store.get(late, t0 + 311s).has_value());
    EXPECT_EQ(store.bytes(), 0u);
}

TEST(Language, AcceptLanguageChoosesChineseOrEnglish) {
    const struct {
        const char* header;
        bool chinese;
    } cases[] = {
        {"", true},
        {"zh-CN,zh;q=0.9,en;q=0.8", true},
        {"en-US,en;q=0.9,zh-CN;q=0.8", false},
        {"EN", false},
        {"de-DE, en;q=0.5, zh;q=0.4", false},
        {"de-DE, en;q=0.4, zh;q=0.5", true},
        {"fr", true},
        {"eng", true},  // not the English tag
        {"en;q=0, zh;q=0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(prefersChinese(c.header), c.chinese);
    }
}

} // namespace
} // namespace service
