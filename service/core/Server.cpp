#include "Server.h"

#include "Events.h"
#include "Policy.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

void RequestLog::write(std::string_view method, std::string_view route, unsigned status, int device, double ms,
                       std::string_view refused) {
    if (!enabled_) return;
    static std::mutex mutex;
    char deviceText[16] = "-";
    if (device > 0) std::snprintf(deviceText, sizeof deviceText, "%d", device);
    // A refused request's Origin or Host comes from the client: nothing in it may start a line
    // of its own or pass for another field.
    std::string by;
    for (char c : refused.substr(0, 200)) by += c >= ' ' && c < 127 && c != '"' && c != '\\' ? c : '?';
    std::lock_guard lock(mutex);
    std::fprintf(to_, "%.*s %.*s status=%u device=%s ms=%.1f%s%s%s\n", static_cast<int>(method.size()), method.data(),
                 static_cast<int>(route.size()), route.data(), status, deviceText, ms, refused.empty() ? "" : " refused=\"",
                 by.c_str(), refused.empty() ? "" : "\"");
}

// Something the server can close when it stops.
class Closable {
public:
    virtual ~Closable() = default;
    virtual void close() = 0;
    // Since when the connection has been waiting for a request of which nothing has come yet;
    // nothing while a request is read, run or answered.
    virtual std::optional<Clock::time_point> idleSince() const = 0;
};

struct Server::Shared {
    net::io_context& io;
    const ServiceSettings& settings;
    Api& api;
    RequestLog& log;
    Events events;
    int connections = 0;  // touched on the io_context's thread only
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::weak_ptr<Closable>> open;
    bool stopped = false;

    Shared(net::io_context& context, const ServiceSettings& s, Api& a, RequestLog& l)
        : io(context), settings(s), api(a), log(l), events(context, a, s.limits, s.presencePeriod) {}

    // Makes room for a new connection at the limit: closes the connection that has waited longest
    // for a request (a browser keeps idle connections open). False when every one is busy.
    bool closeIdlest() {
        std::shared_ptr<Closable> idlest;
        Clock::time_point since = Clock::time_point::max();
        for (auto& [id, weak] : open) {
            auto session = weak.lock();
            if (!session) continue;
            if (const auto idle = session->idleSince(); idle && *idle < since) {
                since = *idle;
                idlest = session;
            }
        }
        if (!idlest) return false;
        idlest->close();
        return true;
    }
};

namespace {

using Response = http::response<http::vector_body<std::uint8_t>>;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// The answer as Beast sends it, with the headers every answer carries.
std::shared_ptr<Response> makeResponse(const Reply& reply, unsigned version, bool keepAlive,
                                       const std::vector<std::pair<std::string, std::string>>& headers) {
    auto response = std::make_shared<Response>(static_cast<http::status>(reply.status), version);
    response->set(http::field::server, "cardscan-service");
    response->set(http::field::content_type, reply.contentType);
    // Answers carry personal data: no cache keeps them, and no browser guesses another type.
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    for (const auto& [name, value] : headers) response->set(name, value);
    for (const auto& [name, value] : reply.headers) response->set(name, value);
    if (reply.bytes) response->body() = *reply.bytes;
    else response->body().assign(reply.body.begin(), reply.body.end());
    response->keep_alive(keepAlive);
    response->prepare_payload();
    return response;
}

class HttpSession : public Closable, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::uint64_t id)
        : stream_(std::move(socket)), shared_(std::move(shared)), id_(id) {
        boost::system::error_code ignored;
        const auto local = stream_.socket().local_endpoint(ignored);
        port_ = local.port();
        address_ = local.address().to_string(ignored);
    }

    ~HttpSession() override {
        --shared_->connections;
        shared_->open.erase(id_);
    }

    void start() { read(); }

    void close() override {
        idleSince_.reset();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    std::optional<Clock::time_point> idleSince() const override { return idleSince_; }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(shared_->settings.limits.headerBytes));
        parser_->body_limit(shared_->settings.limits.bodyBytes);
        stream_.expires_after(shared_->settings.limits.idle);
        if (buffer_.size() == 0) idleSince_ = Clock::now();
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        idleSince_.reset();
        if (ec == http::error::header_limit) return answerAndClose(431);
        if (ec == http::error::body_limit) return answerAndClose(413);
        if (ec) return close();  // the client went, sent nothing in time, or sent no HTTP
        started_ = Clock::now();
        auto& request = parser_->get();
        method_ = std::string(view(request.method_string()));
        chinese_ = prefersChinese(view(request[http::field::accept_language]));
        keepAlive_ = request.keep_alive();
        version_ = request.version();
        // HEAD is answered as GET is, with the same headers and no body (refusals too).
        head_ = request.method() == http::verb::head;

        RequestFacts facts;
        facts.method = view(request.method_string());
        facts.host = view(request[http::field::host]);
        if (request.find(http::field::origin) != request.end()) facts.origin = view(request[http::field::origin]);
        facts.port = port_;
        facts.address = address_;
        facts.preflight = request.method() == http::verb::options &&
                          request.find(http::field::access_control_request_method) != request.end();
        facts.privateNetworkRequested = request["Access-Control-Request-Private-Network"] == "true";
        const Verdict verdict = judge(facts, shared_->settings.allowedOrigins);
        headers_ = verdict.headers;
        if (!verdict.allowed()) {
            keepAlive_ = false;
            refused_ = verdict.refusal == Refusal::Host ? "host " + std::string(facts.host) : "origin " + std::string(facts.origin.value_or(""));
            return write(errorReply(403, verdict.refusal == Refusal::Host ? kHostRefused : kOriginRefused, chinese_));
        }
        if (verdict.status == 204) {
            Reply reply;
            reply.status = 204;
            reply.route = "preflight";
            return write(reply);
        }
        const std::string_view target = view(request.target());
        if (beast::websocket::is_upgrade(request) && target.substr(0, target.find('?')) == "/v1/events") {
            shared_->log.write(method_, "/v1/events", 101, 0, 0);
            stream_.expires_never();
            shared_->events.accept(stream_.release_socket(), parser_->release(), headers_);
            return;
        }
        Request call{head_ ? std::string_view("GET") : view(request.method_string()), target, request.body(), chinese_,
                     facts.host, nullptr};
        // A POST may wait long for its answer (a scan waiting for a card): its client's going away
        // ends the wait.
        if (request.method() == http::verb::post) call.abandoned = watchHangUp();
        auto hold = std::make_shared<const Hold>(shared_from_this());
        shared_->api.handle(call, [hold](Reply reply) {
            // Workers answer from their own threads; the socket is written from the io_context's.
            net::post(hold->session->stream_.get_executor(),
                      [self = hold->session, reply = std::move(reply)]() mutable { self->write(reply); });
        });
    }

    // Set once the client has closed its side (or the connection broke) while its answer is still
    // to come. Whatever else the client sends meanwhile is left for the next read.
    std::shared_ptr<const std::atomic<bool>> watchHangUp() {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        awaited_ = flag;
        stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this(), flag](beast::error_code ec) {
            if (self->awaited_ != flag || ec == net::error::operation_aborted) return;
            beast::error_code ignored;
            if (ec || self->stream_.socket().available(ignored) == 0) flag->store(true);
        });
        return flag;
    }

    // The session as a worker holds it while it answers. Whichever thread lets go of the last copy
    // (a worker, after the io_context's thread has already written the answer), the session itself
    // is let go on its own strand: its end changes the server's bookkeeping, which that thread owns.
    struct Hold {
        explicit Hold(std::shared_ptr<HttpSession> s) : session(std::move(s)) {}
        ~Hold() {
            auto executor = session->stream_.get_executor();
            net::post(executor, [last = std::move(session)] {});
        }
        std::shared_ptr<HttpSession> session;
    };

    void answerAndClose(unsigned status) {
        keepAlive_ = false;
        version_ = 11;
        started_ = Clock::now();
        method_ = "-";
        head_ = false;
        write(errorReply(status, kTooLarge, chinese_));
    }

    void write(const Reply& reply) {
        awaited_.reset();
        auto response = makeResponse(reply, version_, keepAlive_, headers_);
        if (head_) response->body().clear();  // Content-Length stays that of the body not sent
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        shared_->log.write(method_, reply.route, reply.status, reply.device, ms, refused_);
        // A client that does not take its answer within the idle limit is dropped; the device was
        // released when its job ended.
        stream_.expires_after(shared_->settings.limits.idle);
        http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
            if (ec || !self->keepAlive_ || self->shared_->stopped) return self->close();
            self->read();
        });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Server::Shared> shared_;
    std::uint64_t id_;
    unsigned short port_ = 0;
    std::string address_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string method_;
    bool chinese_ = true;
    bool keepAlive_ = false;
    bool head_ = false;
    unsigned version_ = 11;
    Clock::time_point started_;
    std::optional<Clock::time_point> idleSince_;
    std::string refused_;  // the Origin or Host of a refusal, for the log
    std::shared_ptr<std::atomic<bool>> awaited_;  // the request whose client's hang-up is watched
};

} // namespace

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::shared_ptr<Server::Shared> shared) : shared_(std::move(shared)), acceptor_(shared_->io) {}

    bool open(const Endpoint& endpoint, std::string& error) {
        beast::error_code ec;
        const tcp::endpoint at(net::ip::make_address(endpoint.address, ec), endpoint.port);
        if (!ec) acceptor_.open(at.protocol(), ec);
#ifdef _WIN32
        // On Windows SO_REUSEADDR would let another program bind the same address and port beside
        // ours and take its connections; exclusive use refuses that program instead.
        if (!ec) acceptor_.set_option(net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
#endif
        if (!ec && at.protocol() == tcp::v6()) acceptor_.set_option(net::ip::v6_only(true), ec);
        if (!ec) acceptor_.bind(at, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            error = "cannot listen on " + endpoint.address + ":" + std::to_string(endpoint.port) + ": " + ec.message();
            return false;
        }
        return true;
    }

    unsigned short port() const {
        beast::error_code ignored;
        return acceptor_.local_endpoint(ignored).port();
    }

    void accept() {
        acceptor_.async_accept(net::make_strand(shared_->io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || self->shared_->stopped) return;
            if (!ec) self->take(std::move(socket));
            self->accept();
        });
    }

    void close() {
        beast::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    void take(tcp::socket socket) {
        Server::Shared& shared = *shared_;
        if (shared.connections + static_cast<int>(shared.events.clients()) >= shared.settings.limits.connections &&
            !shared.closeIdlest()) {
            // Over the limit with every connection busy: a short answer, written at once, and the
            // connection closed. (A connection closed to make room counts until it has ended.)
            static const std::string kBusy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
                "Content-Length: 56\r\n\r\n{\"error\": {\"code\": 1010, \"text\": \"Too many connections\"}}";
            beast::error_code ignored;
            socket.non_blocking(true, ignored);
            socket.write_some(net::buffer(kBusy), ignored);
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            return;
        }
        ++shared.connections;
        const std::uint64_t id = ++shared.nextId;
        auto session = std::make_shared<HttpSession>(std::move(socket), shared_, id);
        shared.open[id] = session;
        session->start();
    }

    std::shared_ptr<Server::Shared> shared_;
    tcp::acceptor acceptor_;
};

Server::Server(net::io_context& io, const ServiceSettings& settings, Api& api, RequestLog& log)
    : shared_(std::make_shared<Shared>(io, settings, api, log)) {}

Server::~Server() { stop(); }

bool Server::start(std::string& error) {
    for (const Endpoint& endpoint : shared_->settings.listen) {
        auto listener = std::make_shared<Listener>(shared_);
        if (!listener->open(endpoint, error)) {
            stop();
            return false;
        }
        listeners_.push_back(listener);
    }
    for (auto& listener : listeners_) listener->accept();
    return true;
}

std::vector<unsigned short> Server::ports() const {
    std::vector<unsigned short> ports;
    for (const auto& listener : listeners_) ports.push_back(listener->port());
    return ports;
}

void Server::stop() {
    shared_->stopped = true;
    for (auto& listener : listeners_) listener->close();
    listeners_.clear();
    for (auto& [id, session] : std::map(shared_->open))
        if (auto open = session.lock()) open->close();
    shared_->events.stop();
}

} // namespace service
