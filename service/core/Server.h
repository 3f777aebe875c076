#pragma once
// The HTTP and WebSocket front of the service on Boost.Beast, after Beast's own example servers: a
// listener per address that accepts, a session per connection that reads one request at a time
// under the idle limit, judges it (Policy.h), routes it (Api.h) and writes the answer; an upgrade of
// /v1/events becomes an event session (Events.h). Beast's parser enforces the header and body
// limits; the listener holds the connection limit.
#include <cstdio>
#include "Api.h"
#include "Settings.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace service {

// One line per answered request on standard error: method, route (never the path with its ids),
// status, device and time. No names, numbers or images.
class RequestLog {
public:
    explicit RequestLog(bool enabled, std::FILE* to = stderr) : enabled_(enabled), to_(to) {}
    // `refused`: the Origin or Host a refusal was for, logged in printable ASCII only and cut.
    void write(std::string_view method, std::string_view route, unsigned status, int device, double milliseconds,
               std::string_view refused = {});

private:
    bool enabled_;
    std::FILE* to_;
};

class Events;

class Server {
public:
    Server(boost::asio::io_context& io, const ServiceSettings& settings, Api& api, RequestLog& log);
    ~Server();

    // Binds every listen address (port 0: any free port) and starts accepting. False with `error`
    // set when an address cannot be bound.
    bool start(std::string& error);
    // The ports bound, in the order of the settings' addresses.
    std::vector<unsigned short> ports() const;
    // Stops accepting and closes the open connections.
    void stop();

    struct Shared;  // what the listeners and sessions share

private:
    std::shared_ptr<Shared> shared_;
    std::vector<std::shared_ptr<class Listener>> listeners_;
};

} // namespace service
