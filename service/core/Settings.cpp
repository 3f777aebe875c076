/*
 * Fills the service's settings from an INI file and decides whether the service may start with
 * them. Values from the file are laid over those the caller's settings already hold, with lists
 * split at commas and addresses parsed on the way, and the result is then checked as a whole. The
 * first problem found stops the work and is put into words for the operator. By then the settings
 * may be partly changed, so they are for use only after a true answer.
 */
#include "Settings.h"

#include "platform/FileSystem.h"
#include "platform/Ini.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>

namespace service {

namespace {

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Empty items are dropped, so "a, ,b," gives "a" and "b", and a text of commas and blanks gives an
// empty list.
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        std::string item = trim(text.substr(start, end - start));
        if (!item.empty()) items.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

bool isLowerHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

} // namespace

// Answers the reason an entry is refused, or an empty string when it is acceptable. The entry has
// to be spelled exactly as a browser writes an Origin header, so other spellings of the same
// origin are refused, not converted.
std::string whyNotAnOrigin(std::string_view entry) {
    if (entry == "null" || entry == "*")
        return "it would let any page in: list each page's origin (scheme://host[:port])";
    const auto schemeEnd = entry.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return "no scheme: an origin is scheme://host[:port]";
    const std::string_view scheme = entry.substr(0, schemeEnd);
    // The first character must be a letter; digits, '+', '-' and '.' may follow.
    // "chrome-extension" passes, "Http" and "3app" do not.
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = scheme[i];
        if (!(c >= 'a' && c <= 'z') && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return "the scheme must be in lower case, as browsers send it";
    }
    const std::string_view authority = entry.substr(schemeEnd + 3);
    if (authority.find_first_of("/?#@;, \t") != std::string_view::npos)
        return "an origin is scheme://host[:port] alone: no path (not even a trailing /), no user, one origin per entry";
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // An IPv6 host has colons of its own, so the port is looked for only after the closing
    // bracket.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return "an IPv6 host needs its closing bracket";
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return "only :port may follow the host";
            port = after.substr(1);
        }
        const std::string inner(host.substr(1, host.size() - 2));
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address_v6(inner, error);
        // Parsing and writing the address back shows whether it was in its shortest form:
        // "0:0:0:0:0:0:0:1" comes back as "::1", differs and is refused.
        if (error || address.to_string() != inner) return "not an IPv6 address as browsers write it (lower case, shortest form)";
    } else {
        // The split is at the first colon, so "host:80:90" leaves "80:90" as the port, which the
        // number check below refuses.
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty()) return "no host";
        if (!std::all_of(host.begin(), host.end(), isLowerHostCharacter))
            return "the host must be in lower case letters, digits, '-' and '.', as browsers send it";
    }
    if (port) {
        unsigned number = 0;
        const auto [end, failure] = std::from_chars(port->data(), port->data() + port->size(), number);
        // The whole text must be digits: "80x" stops from_chars before the end, and a number too
        // large for unsigned sets the failure. Refusing a leading 0 rules out both port 0 and
        // "080".
        if (port->empty() || port->front() == '0' || failure != std::errc() || end != port->data() + port->size() ||
            number > 65535)
            return "the port must be a number from 1 to 65535";
        if ((scheme == "http" && number == 80) || (scheme == "https" && number == 443))
            return "browsers leave the scheme's default port out of the origin";
    }
    return {};
}

// Reads "address:port", with an IPv6 address in brackets, and answers nothing when the text does
// not fit. Port 0 is accepted here, unlike in an origin.
std::optional<Endpoint> parseEndpoint(std::string_view text) {
    // The last colon parts the port from the address, so "[::1]:8080" gives "[::1]" and 8080.
    // Without brackets "::1:8080" would be ambiguous and is refused below.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, failure] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (failure != std::errc() || end != portText.data() + portText.size() || port > 65535) return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
    // make_address takes numeric addresses only and resolves no names, so this one name is
    // replaced first.
    if (host == "localhost") host = "127.0.0.1";
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(host), error);
    if (error) return std::nullopt;
    return Endpoint{address.to_string(), static_cast<unsigned short>(port)};
}

bool isLoopback(const std::string& address) {
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(address, error);
    return !error && parsed.is_loopback();
}

// Changes nothing in the settings; `error` is set only when the answer is false.
bool checkSettings(const ServiceSettings& settings, std::string& error) {
    if (settings.listen.empty()) {
        error = "no listen address";
        return false;
    }
    for (const Endpoint& endpoint : settings.listen) {
        if (!isLoopback(endpoint.address)) {
            const bool v6 = endpoint.address.find(':') != std::string::npos;
            error = "refusing to listen on " + (v6 ? "[" + endpoint.address + "]" : endpoint.address) +
                    ": the service listens on loopback addresses only (127.0.0.1, ::1)";
            return false;
        }
    }
    const Limits& l = settings.limits;
    // The sizes are unsigned, so only 0 has to be caught; loadSettings turns a zero or negative
    // number from the file into that 0.
    if (l.headerBytes == 0 || l.bodyBytes == 0 || l.messageBytes == 0 || l.connections <= 0 ||
        l.idle.count() <= 0 || l.maxWaitMs <= 0 || settings.imageLifetime.count() <= 0 ||
        settings.imageBudgetBytes == 0) {
        error = "limits, image lifetime and image budget must be above 0";
        return false;
    }
    // Unlike the limits above, a period of 0 is allowed.
    if (settings.presencePeriod.count() < 0 || settings.enumerationPeriod.count() < 0) {
        error = "the presence and enumeration periods must be 0 or more";
        return false;
    }
    if (settings.readerPort <= 0) {
        error = "the reader port must be above 0";
        return false;
    }
    // An entry that is not an origin as browsers send it would never match, or (null, *) would let
    // any page in: refused, so that a mistake shows at start-up rather than as refused pages.
    for (const std::string& origin : settings.allowedOrigins) {
        if (const std::string why = whyNotAnOrigin(origin); !why.empty()) {
            error = "[origins] allowed: \"" + origin + "\" is not an origin: " + why;
            return false;
        }
    }
    return true;
}

// Keys missing from the file keep the value the settings came with. The checks run even when the
// file sets nothing, so those values have to pass them too.
bool loadSettings(const std::string& path, ServiceSettings& settings, std::string& error) {
    if (!platform::fileExists(path)) {
        error = "cannot read the settings file " + path;
        return false;
    }
    auto text = [&](const char* section, const char* key) { return platform::readProfileString(section, key, "", path); };
    // The current value serves as the default for a missing key. It passes through int, so it has
    // to fit one.
    auto number = [&](const char* section, const char* key, long long current) {
        return static_cast<long long>(platform::readProfileInt(section, key, static_cast<int>(current), path));
    };

    if (const std::string listen = text("listen", "addresses"); !listen.empty()) {
        // Addresses in the file replace the current ones, while the origins further down are added
        // to those already there.
        settings.listen.clear();
        for (const std::string& item : splitList(listen)) {
            const auto endpoint = parseEndpoint(item);
            if (!endpoint) {
                error = "not an address and port: " + item;
                return false;
            }
            settings.listen.push_back(*endpoint);
        }
    }
    if (const std::string folder = text("scanner", "folder"); !folder.empty()) settings.scannerFolder = folder;
    if (const std::string folder = text("reader", "folder"); !folder.empty()) settings.readerFolder = folder;
    settings.readerPort = static_cast<int>(number("reader", "port", settings.readerPort));
    for (const std::string& origin : splitList(text("origins", "allowed"))) settings.allowedOrigins.push_back(origin);
    settings.imageLifetime = std::chrono::seconds(number("images", "lifetimeSeconds", settings.imageLifetime.count()));
    const long long budgetMiB = number("images", "budgetMiB", static_cast<long long>(settings.imageBudgetBytes >> 20));
    // The file counts in MiB and the setting in bytes: 64 becomes 67108864. A negative number
    // would turn into a huge size when cast, so it becomes 0, which checkSettings refuses.
    settings.imageBudgetBytes = budgetMiB > 0 ? static_cast<std::size_t>(budgetMiB) << 20 : 0;
    settings.presencePeriod = std::chrono::milliseconds(number("events", "presenceMs", settings.presencePeriod.count()));
    settings.enumerationPeriod = std::chrono::milliseconds(number("events", "enumerateMs", settings.enumerationPeriod.count()));
    Limits& l = settings.limits;
    // Same guard as for the budget: -1 gives 0 and is refused, not taken as an enormous limit.
    auto size = [&](const char* key, std::size_t current) {
        const long long value = number("limits", key, static_cast<long long>(current));
        return value > 0 ? static_cast<std::size_t>(value) : 0;
    };
    l.headerBytes = size("headerBytes", l.headerBytes);
    l.bodyBytes = size("bodyBytes", l.bodyBytes);
    l.messageBytes = size("messageBytes", l.messageBytes);
    l.connections = static_cast<int>(number("limits", "connections", l.connections));
    l.idle = std::chrono::seconds(number("limits", "idleSeconds", l.idle.count()));
    l.maxWaitMs = static_cast<int>(number("limits", "maxWaitMs", l.maxWaitMs));
    return checkSettings(settings, error);
}

} // namespace service
