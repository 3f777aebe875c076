// The event WebSocket: a scan session of three cards against the simulator's call trace, card
// presence (of a job's card, and of idle devices), the message limit, and a restart of the service
// under a connected client.
#include "ServiceFixture.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <future>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>

namespace service_test {
namespace {

using nlohmann::json;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A blocking WebSocket client whose reads give up after a while.
class EventClient {
public:
    explicit EventClient(unsigned short port, const std::string& origin = {}) : ws_(io_) {
        beast::error_code ec;
        ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (ec) return;
        ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (!origin.empty()) request.set(beast::http::field::origin, origin);
            request.set(beast::http::field::accept_language, "en");
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/v1/events", ec);
        connected_ = !ec;
    }
    bool connected() const { return connected_; }
    bool send(const std::string& text) {
        beast::error_code ec;
        ws_.write(net::buffer(text), ec);
        return !ec;
    }
    // The next message, or nothing when the connection ended (ended() is then true) or nothing came
    // within `wait`. (A blocking read cannot be given a time limit: Asio waits on the socket without one.)
    std::optional<json> next(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        beast::flat_buffer buffer;
        beast::error_code result = net::error::timed_out;
        bool done = false;
        ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) {
            result = ec;
            done = true;
        });
        io_.restart();
        io_.run_for(wait);
        if (!done) {
            // Nothing in time: the connection is given up, as a client would.
            beast::error_code ignored;
            ws_.next_layer().close(ignored);
            io_.restart();
            io_.run();
            return std::nullopt;
        }
        if (result) {
            ended_ = true;
            return std::nullopt;
        }
        return json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    }
    // The service closed the connection (not merely: nothing came in time).
    bool ended() const { return ended_; }

private:
    net::io_context io_;
    websocket::stream<tcp::socket> ws_;
    bool connected_ = false;
    bool ended_ = false;
};

std::vector<std::string> traceLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class Events : public ServiceFixture {};

// The session's own calls and announcements, without the presence watch's looks between them.
void withoutPresenceWatch(service::ServiceSettings& settings) { settings.presencePeriod = std::chrono::milliseconds(0); }

TEST_F(Events, SessionOfThreeCardsMatchesTheTrace) {
    startService("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\ndocuments = resident, foreign, residence\n",
                 withoutPresenceWatch);
    const std::string trace = folder() + "/trace.txt";
    setenv("KV27_SIM_TRACE", trace.c_str(), 1);
    EventClient client(port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(R"({"start": {"device": 1, "count": 3, "format": "bmp"}})"));
    std::vector<json> cards;
    int present = 0;
    json ended;
    while (auto message = client.next()) {
        ASSERT_TRUE(message->contains("event")) << message->dump();
        const std::string event = (*message)["event"];
        if (event == "card") cards.push_back(*message);
        if (event == "card-present") ++present;
        if (event == "session-ended") {
            ended = *message;
            break;
        }
        // The device is the session's while it runs.
        if (event == "card" && cards.size() == 1) {
            EXPECT_EQ(post("/v1/scanners/1/scan").status, 409u);
        }
    }
    unsetenv("KV27_SIM_TRACE");
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(present, 3);
    EXPECT_EQ(ended["cards"], 3);
    const char* types[] = {"resident", "foreign", "residence"};
    const char* recordCalls[] = {"GetID2InfoEx", "GetIDInfoForeign", "GetIDInfoGAT"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]["index"], i + 1);
        EXPECT_EQ(cards[i]["cardType"], types[i]);
        EXPECT_EQ(cards[i]["images"].size(), 2u);
        EXPECT_FALSE(cards[i]["photo"].is_null());
    }

    // The trace: one open, per card the chip read of its type, a scan, the images and the move to the
    // re-recognition position, then the card action and one close; no call overlapped another.
    const auto lines = traceLines(trace);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> calls;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("overlapped"), std::string::npos) << line;
        calls.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(calls.front(), "OpenConnection");
    EXPECT_EQ(calls[calls.size() - 2], "BackAndHoldIdCard");
    EXPECT_EQ(calls.back(), "CloseConnection");
    std::vector<std::vector<std::string>> perCard;
    for (const std::string& call : calls) {
        if (call == "GetIDCardType") perCard.emplace_back();
        if (!perCard.empty()) perCard.back().push_back(call);
    }
    ASSERT_EQ(perCard.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> expected{"GetIDCardType", recordCalls[i], "GetReadCardTryTime", "StartScanIdCard",
                                                "SavePicToMemory", "BackIdCardToRerec", "GetDevStatus"};
        ASSERT_GE(perCard[i].size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(perCard[i].begin(), perCard[i].begin() + static_cast<long>(expected.size())), expected);
    }
}

// A session's end conditions, as the demo program's session has them, driven by the simulator's faults.
TEST_F(Events, SessionEndsAsTheDemoProgramsSessionEnds) {
    const struct {
        const char* what;
        const char* faults;
        int count;
        int cards;                // counted cards at the end
        std::vector<int> codes;   // codes reported, in order
    } cases[] = {
        {"count reached", "", 2, 2, {}},
        {"port lost on the second card ends the session", "portLost = 2\n", 5, 1, {2}},
        {"power off on the second card ends the session", "powerOff = 2\n", 5, 1, {22}},
        {"a jam cleared by one ejection goes on", "jam = 2\n", 2, 2, {8}},
        // A session of one card, as the demo program's ScanNum=1: the card taken away does not end
        // it, the next one does.
        {"a card taken away is not counted", "takenAway = 1\n", 1, 1, {}},
    };
    startService("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\n", withoutPresenceWatch);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder() + "/lib/kv27-sim.ini") << "[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\n"
                                                      << "documents = resident\n[faults]\n" << c.faults;
        EventClient client(port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(R"({"start": {"device": 1, "chip": false, "format": "bmp", "count": )" + std::to_string(c.count) + "}}"));
        std::vector<int> codes;
        int removed = 0;
        std::vector<std::string> afterRemoval;  // the card-present and card events after a card-removed
        json ended;
        while (auto message = client.next()) {
            const std::string event = (*message)["event"];
            if (event == "code" && (*message)["code"] != 19) codes.push_back((*message)["code"]);
            if (removed > 0 && (event == "card-present" || event == "card")) afterRemoval.push_back(event);
            if (event == "card-removed") ++removed;
            if (event == "session-ended") {
                ended = *message;
                break;
            }
        }
        EXPECT_EQ(ended["cards"], c.cards);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(removed, std::string(c.faults).rfind("takenAway", 0) == 0 ? 1 : 0);
        // The card counted is the next one, found in the slot after the first was taken away.
        if (removed > 0) {
            EXPECT_EQ(afterRemoval, (std::vector<std::string>{"card-present", "card"}));
        }
    }
}

// One client may run a session on each device; a second start on a device with a session is
// refused for that device, with the HTTP status of the refusal, and a stop may name its device.
TEST_F(Events, AClientRunsOneSessionPerDevice) {
    startService("[scanner]\ndevices = 1, 2\nscanMs = 0\n[feeder]\ncards = 0\n", withoutPresenceWatch);
    EventClient client(port());
    ASSERT_TRUE(client.connected());
    std::map<int, int> freeCodes;
    ASSERT_TRUE(client.send(R"({"start": {"device": 1}})"));
    ASSERT_TRUE(client.send(R"({"start": {"device": 2}})"));
    ASSERT_TRUE(client.send(R"({"start": {"device": 2}})"));
    ASSERT_TRUE(client.send(R"({"start": {"device": 7}})"));
    std::vector<json> refusals;
    while (freeCodes.size() < 2 || refusals.size() < 2) {
        const auto message = client.next();
        ASSERT_TRUE(message.has_value());
        if (message->contains("error")) refusals.push_back(*message);
        else if ((*message)["event"] == "code") ++freeCodes[(*message)["device"].get<int>()];
    }
    EXPECT_EQ(refusals[0], json({{"device", 2}, {"error", {{"code", 1006}, {"text", "Device busy"}, {"status", 409}}}}));
    EXPECT_EQ(refusals[1], json({{"device", 7}, {"error", {{"code", 1}, {"text", "NO Device"}, {"status", 404}}}}));
    // Device 1's session ends alone; device 2's goes on until stopped.
    ASSERT_TRUE(client.send(R"({"stop": {"device": 1}})"));
    std::optional<json> ended;
    while ((ended = client.next()) && (*ended)["event"] != "session-ended") {}
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ((*ended)["device"], 1);
    ASSERT_TRUE(client.send(R"({"start": {"device": 1}})"));  // free again for this client
    ASSERT_TRUE(client.send(R"({"stop": true})"));
    std::set<int> endedDevices;
    while (endedDevices.size() < 2) {
        const auto message = client.next();
        ASSERT_TRUE(message.has_value());
        ASSERT_FALSE(message->contains("error")) << *message;
        if ((*message)["event"] == "session-ended") endedDevices.insert((*message)["device"].get<int>());
    }
}

TEST_F(Events, StopEndsTheSessionAndBadMessagesAreAnswered) {
    startService("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = 0\n");
    EventClient client(port());
    ASSERT_TRUE(client.connected());
    const struct {
        const char* message;
        int code;
    } refused[] = {
        {"not json", 1005},
        {R"({"start": {"device": 9}})", 1},
        {R"({"start": {"device": 4294967297}})", 1},  // device 1 plus 2^32: no device, not device 1
        {R"({"start": {"device": -1}})", 1},
        {R"({"start": {"count": 1}})", 1005},
        {R"({"start": {"device": 1, "waitMs": 5}})", 1005},
        {R"({"start": {"device": 1, "after": "eat"}})", 1005},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(client.send(c.message));
        const auto answer = client.next();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ((*answer)["error"]["code"], c.code);
    }
    ASSERT_TRUE(client.send(R"({"start": {"device": 1}})"));
    const auto code = client.next();  // no card: the device is free
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ((*code)["event"], "code");
    EXPECT_EQ((*code)["code"], 19);
    EXPECT_EQ((*code)["text"], "Device free");
    ASSERT_TRUE(client.send(R"({"stop": true})"));
    const auto ended = client.next();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ((*ended)["event"], "session-ended");
    EXPECT_EQ((*ended)["cards"], 0);
    // A message above the limit closes the connection.
    ASSERT_TRUE(client.send(std::string(64 * 1024 + 1, ' ')));
    EXPECT_FALSE(client.next().has_value());
}

TEST_F(Events, ServiceRestartedUnderAConnectedClient) {
    startService("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\n", withoutPresenceWatch);
    EventClient before(port());
    ASSERT_TRUE(before.connected());
    ASSERT_EQ(post("/v1/scanners/1/scan", R"({"format": "bmp"})").status, 200u);
    const auto present = before.next();
    ASSERT_TRUE(present.has_value());
    EXPECT_EQ((*present)["event"], "card-present");

    stopServer();
    EXPECT_FALSE(before.next().has_value());
    EXPECT_TRUE(before.ended()) << "the old connection did not end, it fell silent";
    restartServer();
    EventClient after(port());
    ASSERT_TRUE(after.connected());
    ASSERT_EQ(post("/v1/scanners/1/scan", R"({"format": "bmp"})").status, 200u);
    const auto again = after.next();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)["event"], "card-present");
    EXPECT_EQ((*again)["device"], 1);
}

// A server that stops ends its clients' sessions: the device is free for the next server (the
// session had gone on scanning, and the program waited for it at exit without end).
TEST_F(Events, StoppingTheServerEndsTheSessions) {
    startService("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\ndocuments = resident\n", withoutPresenceWatch);
    EventClient client(port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(R"({"start": {"device": 1, "chip": false, "format": "bmp"}})"));
    while (auto message = client.next())
        if ((*message)["event"] == "card") break;
    // As the program stops on a signal: the server, then at once its loop.
    boost::asio::post(*io_, [this] {
        server_->stop();
        io_->stop();
    });
    thread_.join();
    // The loop has ended (and the program would now wait for the device's work): the session must
    // end without it.
    unsigned status = 409;
    for (int attempt = 0; attempt < 50 && status == 409; ++attempt) {
        std::promise<service::Reply> reply;
        api_->handle({"POST", "/v1/scanners/1/scan", R"({"chip": false, "format": "bmp"})", false, "", nullptr},
                     [&](service::Reply r) { reply.set_value(std::move(r)); });
        status = reply.get_future().get().status;
        if (status == 409) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200u);
    guardHolder_.reset();
    server_.reset();
}

// Devices plugged in and unplugged are announced from the enumeration (a device list asked for,
// or the watch's own enumeration, here every 100 ms).
TEST_F(Events, DevicesAddedAndRemovedAreAnnounced) {
    const std::string scenario = "[scanner]\ndevices = 1, 2\nscanMs = 0\n[feeder]\ncards = 0\n";
    startService(scenario, withoutPresenceWatch);
    EventClient client(port());
    ASSERT_TRUE(client.connected());
    const auto changes = [&](const std::string& devices, std::size_t expected) {
        // The simulator reads its scenario when a device is opened.
        std::ofstream(folder() + "/lib/kv27-sim.ini") << "[scanner]\ndevices = " << devices << "\nscanMs = 0\n[feeder]\ncards = 0\n";
        post("/v1/scanners/1/scan", R"({"waitMs": 0})");
        EXPECT_EQ(get("/v1/scanners").status, 200u);
        std::vector<json> heard;
        while (heard.size() < expected) {
            auto message = client.next();
            if (!message) break;
            if ((*message)["event"] == "device-added" || (*message)["event"] == "device-removed") heard.push_back(*message);
        }
        return heard;
    };
    EXPECT_EQ(changes("1", 1), (std::vector<json>{{{"event", "device-removed"}, {"device", 2}}}));
    EXPECT_EQ(changes("1, 2, 3", 2), (std::vector<json>{{{"event", "device-added"}, {"device", 2}}, {{"event", "device-added"}, {"device", 3}}}));
}

// The watch enumerates by itself while clients listen.
TEST_F(Events, TheWatchFindsAnUnpluggedDevice) {
    startService("[scanner]\ndevices = 1, 2\nscanMs = 0\n[feeder]\ncards = 0\n",
                 [](service::ServiceSettings& s) {
                     s.presencePeriod = std::chrono::milliseconds(50);
                     s.enumerationPeriod = std::chrono::milliseconds(100);
                 });
    EventClient client(port());
    ASSERT_TRUE(client.connected());
    std::ofstream(folder() + "/lib/kv27-sim.ini") << "[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = 0\n";
    post("/v1/scanners/1/scan", R"({"waitMs": 0})");  // the simulator reads its scenario
    std::optional<json> message;
    while ((message = client.next()) && (*message)["event"] != "device-removed") {}
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ((*message)["device"], 2);
}

// Looks without pause (one queued each millisecond): a scan never meets one holding the device, nor
// one waiting for the worker; it waits for the look in progress and runs.
TEST_F(Events, ScansAreNeverRefusedForALook) {
    startService("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\ngapMs = 0\ndocuments = resident\n",
                 [](service::ServiceSettings& s) { s.presencePeriod = std::chrono::milliseconds(1); });
    EventClient client(port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.next().has_value());  // the watch runs: it found the card
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(post("/v1/scanners/1/scan", R"({"chip": false, "format": "bmp", "after": "back"})").status, 200u) << i;
}

// Card presence on an idle device: announced to listeners as the card comes and goes, never in the
// way of a scan, and the device is left alone once nobody listens.
TEST_F(Events, PresenceOfIdleDevicesIsAnnouncedWhileClientsListen) {
    const std::string scenario = "[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\ndocuments = resident\n";
    // Without the watch's enumeration, which may run beside a look on its own worker.
    startService(scenario, [](service::ServiceSettings& s) {
        s.presencePeriod = std::chrono::milliseconds(50);
        s.enumerationPeriod = std::chrono::milliseconds(0);
    });
    const std::string trace = folder() + "/trace.txt";
    setenv("KV27_SIM_TRACE", trace.c_str(), 1);
    {
        EventClient client(port());
        ASSERT_TRUE(client.connected());
        // The operator's card is in the slot from the start: the watch finds it.
        auto message = client.next();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(*message, json({{"event", "card-present"}, {"device", 1}}));
        // A second listener hears at once where a card is.
        EventClient late(port());
        ASSERT_TRUE(late.connected());
        message = late.next();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(*message, json({{"event", "card-present"}, {"device", 1}}));

        // Scans one after another while the watch looks between them: none is refused as busy.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(post("/v1/scanners/1/scan", R"({"chip": false, "format": "bmp"})").status, 200u) << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(30 * (i % 3)));
        }

        // The card is taken away (the simulator's check answers "timeout": no card): announced once.
        std::ofstream(folder() + "/lib/kv27-sim.ini") << scenario << "[results]\nCheckHaveIdCard = 6\n";
        EXPECT_EQ(post("/v1/scanners/1/scan", R"({"waitMs": 0})").status, 504u);  // reopens: reads the scenario
        // Once: the looks after the first that saw it go (one each 50 ms) announce nothing.
        int removed = 0;
        while (removed < 2 && (message = client.next(removed == 0 ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(600)))) {
            if ((*message)["event"] == "card-removed") {
                EXPECT_EQ((*message)["device"], 1);
                ++removed;
            }
        }
        EXPECT_EQ(removed, 1);
        EXPECT_FALSE(client.ended());
    }
    // Nobody listens any more: the watch closes the device and stops asking.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto settled = traceLines(trace);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto later = traceLines(trace);
    unsetenv("KV27_SIM_TRACE");
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.size(), settled.size());
    EXPECT_EQ(later.back().substr(0, later.back().find(' ')), "CloseConnection");
    // The looks came from the device's worker only: no call of this device overlapped another.
    for (const std::string& line : later) EXPECT_EQ(line.find("overlapped"), std::string::npos) << line;
}

} // namespace
} // namespace service_test
