#include "Events.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <deque>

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

    ~EventSession() {
        if (stop_) stop_->store(true);
    }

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
            if (self->queue_.size() == 1) self->writeNext();
        });
    }

    void close() {
        // Inline when called on the connection's own thread (the server stopping), so that the
        // socket is closed before that thread's loop ends; else queued to it.
        net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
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
        auto error = [&](const Reply& reply) { send(reply.body); };
        if (message.is_object() && message.size() == 1 && message.contains("stop") && message["stop"] == true) {
            if (stop_) stop_->store(true);
            return;
        }
        if (!message.is_object() || message.size() != 1 || !message.contains("start") || !message["start"].is_object())
            return error(errorReply(400, kInvalidBody, chinese_));
        if (stop_ && !stop_->load() && !sessionEnded_->load()) return error(errorReply(409, kDeviceBusy, chinese_));
        stop_ = std::make_shared<std::atomic<bool>>(false);
        sessionEnded_ = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<EventSession> weak = weak_from_this();
        auto ended = sessionEnded_;
        auto refused = api_.startSession(message["start"].dump(), chinese_, stop_, [weak, ended](std::string event) {
            if (event.find("\"session-ended\"") != std::string::npos) ended->store(true);
            if (auto self = weak.lock()) self->send(std::move(event));
        });
        if (refused) {
            sessionEnded_->store(true);
            error(*refused);
        }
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
        if (stop_) stop_->store(true);
        clients_->forget(this);
    }

    websocket::stream<beast::tcp_stream> ws_;
    Events& events_;  // only while starting: the client may outlive the server
    Api& api_;         // outlives the server
    const std::shared_ptr<Events::Clients> clients_;
    const bool chinese_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    bool closed_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<bool>> sessionEnded_;
};

Events::Events(net::io_context& io, Api& api, const Limits& limits) : io_(io), api_(api), limits_(limits) {
    api_.setBroadcast(this, [this](std::string message) { broadcast(message); });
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
