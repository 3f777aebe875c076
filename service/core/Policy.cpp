/*
 * Judges a request from its host and origin alone, without keeping any state. judge() checks the
 * host first and the origin second, and returns at the first refusal, so a refused request gets no
 * CORS headers. The service's own origin is recognised by cutting off the scheme and putting the
 * rest through the same loopback test as the Host header.
 */
#include "Policy.h"

#include <algorithm>
#include <cctype>

namespace service {

namespace {

// The casts matter: std::tolower is undefined for negative values, which a plain char above 127
// can be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The IPv6 name carries brackets, as it does in a Host header or an origin.
constexpr std::string_view kLoopbackNames[] = {"localhost", "127.0.0.1", "[::1]"};

// The service's own origins: its pages are served from http://<loopback name>:<port>.
bool isOwnOrigin(std::string_view origin, unsigned short port, std::string_view address) {
    constexpr std::string_view kScheme = "http://";
    if (origin.size() <= kScheme.size() || !equalsIgnoringCase(origin.substr(0, kScheme.size()), kScheme)) return false;
    return isLoopbackHost(origin.substr(kScheme.size()), port, address);
}

} // namespace

bool isLoopbackHost(std::string_view host, unsigned short port, std::string_view address) {
    const std::string suffix = ":" + std::to_string(port);
    // For port 8080 the suffix is ":8080", so "localhost:8080" leaves the name "localhost". A host
    // without the port, or with nothing before it, is refused.
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    if (!address.empty()) {
        // A colon marks an IPv6 address, which is compared in brackets: "::1" matches the name
        // "[::1]".
        const bool v6 = address.find(':') != std::string_view::npos;
        if (equalsIgnoringCase(name, v6 ? "[" + std::string(address) + "]" : std::string(address))) return true;
    }
    return std::any_of(std::begin(kLoopbackNames), std::end(kLoopbackNames),
                       [&](std::string_view loopback) { return equalsIgnoringCase(name, loopback); });
}

Verdict judge(const RequestFacts& facts, const std::vector<std::string>& allowedOrigins) {
    Verdict verdict;
    if (!isLoopbackHost(facts.host, facts.port, facts.address)) {
        verdict.refusal = Refusal::Host;
        verdict.status = 403;
        return verdict;
    }
    if (facts.origin) {
        const std::string_view origin = *facts.origin;
        // Origins compare exactly, as browsers send them (scheme, host and port, no path).
        const bool listed = std::find(allowedOrigins.begin(), allowedOrigins.end(), origin) != allowedOrigins.end();
        if (!listed && !isOwnOrigin(origin, facts.port, facts.address)) {
            verdict.refusal = Refusal::Origin;
            verdict.status = 403;
            return verdict;
        }
        verdict.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
        // The header above repeats the caller's origin, so a cache must keep answers to different
        // origins apart.
        verdict.headers.emplace_back("Vary", "Origin");
        if (facts.preflight) {
            verdict.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
            verdict.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, Accept-Language");
            // Browsers may reuse the preflight's answer for 600 seconds, ten minutes.
            verdict.headers.emplace_back("Access-Control-Max-Age", "600");
            if (facts.privateNetworkRequested)
                verdict.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
        }
    }
    // A preflight without an origin also ends here with 204, but with no CORS headers. For other
    // allowed requests the status stays 0.
    if (facts.preflight) verdict.status = 204;
    return verdict;
}

} // namespace service
