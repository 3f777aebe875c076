#pragma once
// Who may talk to the service, decided before any route runs. One pure function judges every
// request and every WebSocket upgrade from the few facts that matter, so that the rules can be
// read and tested in one place:
//  - the Host header must name the loopback with the port the request came in on, which stops a
//    foreign page that has rebound its own host name to 127.0.0.1 (DNS rebinding);
//  - a request that carries an Origin must come from the service's own origin or a listed one,
//    which stops a foreign page in the operator's browser; only those origins get CORS headers;
//  - a request without an Origin comes from a program, not from a web page's script (browsers
//    send Origin on every cross-origin request that could change anything or read an answer).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

struct RequestFacts {
    std::string_view method;
    std::string_view host;
    std::optional<std::string_view> origin;
    unsigned short port = 0;              // the local port the connection came in on
    std::string_view address;             // the local address it came in on ("127.0.0.2", "::1")
    bool preflight = false;               // OPTIONS with Access-Control-Request-Method
    bool privateNetworkRequested = false; // Access-Control-Request-Private-Network: true
};

enum class Refusal { None, Host, Origin };

struct Verdict {
    Refusal refusal = Refusal::None;
    // 403 when refused, 204 for an allowed preflight, 0 when the request goes on to its route.
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // CORS headers to send
    bool allowed() const { return refusal == Refusal::None; }
};

// True when `host` is "localhost", "127.0.0.1", "[::1]" or the loopback address the service listens
// on (`address`: a service told to listen on 127.0.0.2 is asked for by that name) followed by
// ":port" (names in any case).
bool isLoopbackHost(std::string_view host, unsigned short port, std::string_view address = {});

Verdict judge(const RequestFacts& facts, const std::vector<std::string>& allowedOrigins);

} // namespace service
