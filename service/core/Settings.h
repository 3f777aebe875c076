#pragma once
// The service's settings: where it listens, which libraries it drives, which web origins may call
// it, how long images live and the limits that keep one client from starving the others. Read
// from an INI file with the system's INI rules; every key has a default.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

struct Endpoint {
    std::string address;  // numeric, without brackets: "127.0.0.1", "::1"
    unsigned short port = 0;
};

struct Limits {
    std::size_t headerBytes = 8 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    std::size_t messageBytes = 64 * 1024;  // one WebSocket message
    int connections = 32;
    std::chrono::seconds idle{30};
    int maxWaitMs = 30000;  // the longest a scan may wait for a card
};

struct ServiceSettings {
    std::vector<Endpoint> listen{{"127.0.0.1", 18731}, {"::1", 18731}};
    std::string scannerFolder;  // holds libKV27DLL.so; empty: found beside the program
    std::string readerFolder;   // holds libQF305DLL.so; empty: found beside the program
    int readerPort = 1001;
    std::vector<std::string> allowedOrigins;  // besides the service's own origin
    std::chrono::seconds imageLifetime{300};
    std::size_t imageBudgetBytes = 64u * 1024u * 1024u;
    // How often an idle device is asked whether a card is in it while event clients listen; 0: never.
    std::chrono::milliseconds presencePeriod{300};
    std::chrono::milliseconds enumerationPeriod{2000};  // while event clients listen; 0: never
    Limits limits;
};

// "127.0.0.1:18731", "[::1]:18731", "localhost:18731" (read as 127.0.0.1). Nothing for anything else.
std::optional<Endpoint> parseEndpoint(std::string_view text);
// True for an address of the loopback interface (127.0.0.0/8, ::1).
bool isLoopback(const std::string& address);
// Why an entry of the allowed origins is not an origin as browsers send it (lower-case scheme and
// host, a port only when not the scheme's default, nothing after it); empty when it is one. "null"
// and "*" are refused: they would let any page in.
std::string whyNotAnOrigin(std::string_view entry);

// Reads the file over the defaults. False with `error` set when the file cannot be read or a value
// is refused (a listen address that is not a loopback address, a limit of 0 or less, an allowed
// origin that is not one).
bool loadSettings(const std::string& path, ServiceSettings& settings, std::string& error);
// Checks settings from any source by the same rules (the --listen option's address too).
bool checkSettings(const ServiceSettings& settings, std::string& error);

} // namespace service
