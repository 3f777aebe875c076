#pragma once
// The event clients of /v1/events: WebSocket sessions that hear card presence on every device, and
// may run one scan session each ({"start": {"device": 1, "count": 0}} / {"stop": true}). A client's
// session stops when the client goes.
#include "Api.h"
#include "Settings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace service {

class EventSession;
struct PresenceWatch;

class Events {
public:
    // `presencePeriod`: how often idle devices are looked at while clients listen (0: never).
    Events(boost::asio::io_context& io, Api& api, const Limits& limits, std::chrono::milliseconds presencePeriod);
    ~Events();

    // Takes over an upgraded connection.
    void accept(boost::asio::ip::tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> request,
                const std::vector<std::pair<std::string, std::string>>& headers);
    // Sends a message to every client, from any thread.
    void broadcast(const std::string& message);
    // Closes every client.
    void stop();
    std::size_t clients() const;

    // The open clients. A client's last completion may come after this object is gone (the server
    // stopped under it), so each client shares the list it must leave.
    struct Clients {
        std::mutex mutex;
        std::map<EventSession*, std::weak_ptr<EventSession>> sessions;
        void forget(EventSession* session);
    };

private:
    friend class EventSession;

    boost::asio::io_context& io_;
    Api& api_;
    const Limits& limits_;
    std::shared_ptr<Clients> clients_ = std::make_shared<Clients>();
    std::shared_ptr<PresenceWatch> presence_;
};

} // namespace service
