// Raw bytes as they come off a connection, through the same steps a session takes: Beast's parser
// with the service's limits, the policy on the parsed facts, the language of Accept-Language, and
// the router with its handlers (the libraries are not loaded, so device routes answer at once; the
// scan options are parsed from the body as a scan would parse them). Every JSON answer must parse.

#include "Api.h"
#include "Policy.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

service::Api& api() {
    static service::Api* instance = [] {
        service::ServiceSettings settings;
        settings.scannerFolder = "/nonexistent";
        settings.readerFolder = "/nonexistent";
        auto* created = new service::Api(settings);
        created->loadLibraries();
        return created;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const service::Limits limits;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    parser.body_limit(limits.bodyBytes);
    parser.eager(true);
    beast::error_code ec;
    std::size_t used = 0;
    while (used < size && !parser.is_done()) {
        const std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (ec == http::error::need_more) break;
        if (ec) return 0;
        if (n == 0) break;
        used += n;
    }
    if (!parser.is_done()) {
        parser.put_eof(ec);
        if (ec || !parser.is_done()) return 0;
    }
    const auto& request = parser.get();

    service::RequestFacts facts;
    facts.method = view(request.method_string());
    facts.host = view(request[http::field::host]);
    if (request.find(http::field::origin) != request.end()) facts.origin = view(request[http::field::origin]);
    facts.port = 18731;
    facts.preflight = request.method() == http::verb::options;
    facts.privateNetworkRequested = request["Access-Control-Request-Private-Network"] == "true";
    const service::Verdict verdict = service::judge(facts, {"https://counter.example"});
    if (verdict.allowed() != (verdict.status != 403)) std::abort();

    const bool chinese = service::prefersChinese(view(request[http::field::accept_language]));
    std::string why;
    (void)service::scanOptions(request.body(), limits.maxWaitMs, why);
    bool answered = false;
    api().handle({view(request.method_string()), view(request.target()), request.body(), chinese, facts.host, nullptr}, [&](service::Reply reply) {
        answered = true;
        if (reply.contentType == "application/json" && !nlohmann::json::accept(reply.body)) std::abort();
        if (reply.status < 200 || reply.status > 599) std::abort();
    });
    // Without libraries every route answers before it returns.
    if (!answered) std::abort();
    return 0;
}
