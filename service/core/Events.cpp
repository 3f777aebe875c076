#include "Events.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <limits>
#include <map>
#include <optional>

namespace service {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

class EventSession : public std::enable_shared_from_this<EventSession> {
public:
    EventSession(tcp::socket socket, Events& events, bool chinese)
        : ws_(std::move(socket)), events_(events), api_(events.api_), clients_(events.clients_), chinese_(chinese) {}

    ~EventSession() { stopSessions(); }

    void start(beast::http::request<beast::http::string_body> request, std::vector<std::pair<std::string, std::string>> headers) {
        ws_.read_message_max(events_.limits_.messageBytes);
        websocket::stream_base::timeout timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeout.idle_timeout = events_.limits_.idle;  // pings keep a quiet but live client
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.set_option(websocket::stream_base::decorator([headers](websocket::response_type& response) {
            response.set(beast::http::field::server, "cardscan-service");
            for (const auto& [name, value] : headers) response.set(name, value);
        }));
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->end();
            // Only now is the stream in the server's role: a frame written before the handshake
            // ended would go out masked, as a client's, and the browser would fail the connection.
            // A new listener hears first which devices hold a card, then what came meanwhile.
            self->accepted_ = true;
            std::deque<std::string> meanwhile = std::move(self->queue_);
            self->queue_.clear();
            for (int device : self->api_.devicesWithCard())
                self->queue_.push_back(json{{"event", "card-present"}, {"device", device}}.dump());
            for (std::string& message : meanwhile)
                if (message.find("\"card-present\"") == std::string::npos) self->queue_.push_back(std::move(message));
            if (!self->queue_.empty()) self->writeNext();
            self->read();
        });
    }

    // From any thread.
    void send(std::string message) {
        net::post(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
            if (self->closed_) return;
            // A client that does not read its messages is not allowed to pile them up.
            if (self->queue_.size() >= 256) return self->close();
            self->queue_.push_back(std::move(message));
            if (self->accepted_ && self->queue_.size() == 1) self->writeNext();
        });
    }

    void close() {
        // Queued to the connection's strand unless called on it. The server's stop does not rely on
        // it: Events::stop ends the sessions directly, and the loop may end before this runs.
        net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
            // The client's session ends with it, also when the server stops and its loop will not
            // run the client's last read.
            self->stopSessions();
            if (self->closed_) return;
            self->closed_ = true;
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(self->ws_).close();
        });
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->end();
            self->onMessage(beast::buffers_to_string(self->buffer_.data()));
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void onMessage(const std::string& text) {
        const json message = json::parse(text, nullptr, false);
        // An error names its HTTP status, and the device when the message named one, so that a
        // client with sessions on several devices knows whose it is.
        auto error = [&](const Reply& reply, int device = -1) {  // -1: the message named none
            json body = json::parse(reply.body, nullptr, false);
            if (body.is_object() && body.contains("error")) {
                body["error"]["status"] = reply.status;
                if (device >= 0) body["device"] = device;
            }
            send(body.dump(-1, ' ', false, json::error_handler_t::replace));
        };
        // {"stop": true} ends every session of this client, {"stop": {"device": n}} that device's.
        if (message.is_object() && message.size() == 1 && message.contains("stop")) {
            const json& stop = message["stop"];
            if (stop == true) {
                for (auto& [device, running] : sessions_) running.stop->store(true);
                return;
            }
            if (stop.is_object() && stop.size() == 1 && stop.contains("device") && stop["device"].is_number_unsigned()) {
                if (const auto found = sessions_.find(stop["device"].get<std::uint64_t>()); found != sessions_.end())
                    found->second.stop->store(true);
                return;
            }
        }
        if (!message.is_object() || message.size() != 1 || !message.contains("start") || !message["start"].is_object())
            return error(errorReply(400, kInvalidBody, chinese_));
        json start = message["start"];
        // The device as a key: out of range or not a number, it is the session's start that refuses it.
        const std::optional<std::uint64_t> key =
            start.contains("device") && start["device"].is_number_unsigned() ? std::optional(start["device"].get<std::uint64_t>())
                                                                             : std::nullopt;
        const int named = key && *key <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(*key) : -1;
        std::erase_if(sessions_, [](const auto& entry) { return entry.second.ended->load(); });
        if (key && sessions_.count(*key)) return error(errorReply(409, kDeviceBusy, chinese_), named);
        // The session's texts in the language the start asks for ("zh" or "en"), else the
        // connection's: a page may switch its language without reconnecting.
        bool chinese = chinese_;
        if (start.contains("language")) {
            const json language = start["language"];
            if (language != "zh" && language != "en") return error(errorReply(400, kInvalidBody, chinese_), named);
            chinese = language == "zh";
            start.erase("language");
        }
        Running running{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
        std::weak_ptr<EventSession> weak = weak_from_this();
        auto ended = running.ended;
        auto refused = api_.startSession(start.dump(), chinese, running.stop, [weak, ended](std::string event) {
            if (event.find("\"session-ended\"") != std::string::npos) ended->store(true);
            if (auto self = weak.lock()) self->send(std::move(event));
        });
        if (refused) return error(*refused, named);
        sessions_.emplace(*key, std::move(running));
    }

    void stopSessions() {
        for (auto& [device, running] : sessions_) running.stop->store(true);
    }

    void writeNext() {
        ws_.text(true);
        ws_.async_write(net::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->end();
            self->queue_.pop_front();
            if (!self->queue_.empty()) self->writeNext();
        });
    }

    void end() {
        closed_ = true;
        stopSessions();
        clients_->forget(this);
    }

    websocket::stream<beast::tcp_stream> ws_;
    Events& events_;  // only while starting: the client may outlive the server
    Api& api_;         // outlives the server
    const std::shared_ptr<Events::Clients> clients_;
    const bool chinese_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    bool accepted_ = false;  // the handshake is done: messages may be written
    bool closed_ = false;
    // The client's sessions by device, one each; touched on the connection's strand only.
    struct Running {
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::map<std::uint64_t, Running> sessions_;
};

// The clock of the presence watch, on the server's thread: each tick asks the Api for a look at
// the idle devices while any client listens, and ends the watch when the last one has gone. Shared
// with its pending tick, which may come after the server is gone.
struct PresenceWatch : std::enable_shared_from_this<PresenceWatch> {
    PresenceWatch(net::io_context& io, Api& a, std::shared_ptr<Events::Clients> c, std::chrono::milliseconds p)
        : timer(io), api(a), clients(std::move(c)), period(p) {}

    void tick() {
        timer.expires_after(period);
        timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            if (!self->look()) return;
            self->tick();
        });
    }

    // False once stopped.
    bool look() {
        bool listened;
        {
            std::lock_guard lock(clients->mutex);
            listened = !clients->sessions.empty();
        }
        std::lock_guard lock(mutex);
        if (stopped) return false;
        if (listened) api.watchPresence();
        else if (watching) api.endPresenceWatch();
        watching = listened;
        return true;
    }

    void stop() {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        if (watching) api.endPresenceWatch();
        watching = false;
        net::post(timer.get_executor(), [self = shared_from_this()] { self->timer.cancel(); });
    }

    net::steady_timer timer;
    Api& api;  // outlives the server
    const std::shared_ptr<Events::Clients> clients;
    const std::chrono::milliseconds period;
    std::mutex mutex;
    bool stopped = false;
    bool watching = false;
};

Events::Events(net::io_context& io, Api& api, const Limits& limits, std::chrono::milliseconds presencePeriod)
    : io_(io), api_(api), limits_(limits) {
    api_.setBroadcast(this, [this](std::string message) { broadcast(message); });
    if (presencePeriod.count() > 0) {
        presence_ = std::make_shared<PresenceWatch>(io, api, clients_, presencePeriod);
        presence_->tick();
    }
}

Events::~Events() {
    api_.clearBroadcast(this);
    stop();
}

void Events::accept(tcp::socket socket, beast::http::request<beast::http::string_body> request,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto language = request[beast::http::field::accept_language];
    const bool chinese = prefersChinese(std::string_view(language.data(), language.size()));
    auto session = std::make_shared<EventSession>(std::move(socket), *this, chinese);
    {
        std::lock_guard lock(clients_->mutex);
        clients_->sessions[session.get()] = session;
    }
    session->start(std::move(request), headers);
}

void Events::broadcast(const std::string& message) {
    std::lock_guard lock(clients_->mutex);
    for (auto& [key, weak] : clients_->sessions)
        if (auto session = weak.lock()) session->send(message);
}

void Events::stop() {
    if (presence_) presence_->stop();
    // A client's close runs on its strand, which may not get its turn before the loop ends (a
    // session's messages queue there): the sessions are stopped directly.
    api_.endSessions();
    std::lock_guard lock(clients_->mutex);
    for (auto& [key, weak] : clients_->sessions)
        if (auto session = weak.lock()) session->close();
}

std::size_t Events::clients() const {
    std::lock_guard lock(clients_->mutex);
    return clients_->sessions.size();
}

void Events::Clients::forget(EventSession* session) {
    std::lock_guard lock(mutex);
    sessions.erase(session);
}

} // namespace service
