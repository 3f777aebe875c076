/*
 * Builds a private copy of the simulator libraries and their settings in the test's folder, starts
 * the service over it, and talks to it over real loopback sockets. The server's handlers run on
 * one background thread, while the clients here block the calling thread with an io_context of
 * their own. The server can be stopped and started again over the same Api, which lives until the
 * fixture ends. Stopping has a fixed order: the server on its io thread, then the loop, then the
 * thread, and last the object.
 */
#include "ServiceFixture.h"

#include "platform/FileSystem.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>

#include <array>
#include <fstream>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/time.h>

namespace service_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// SERVICE_BIN_DIR must be defined as a string by the build.
std::string binFolder() { return SERVICE_BIN_DIR; }

// A failed ASSERT returns from this function alone, and the caller goes on unless it checks.
// `adjust` runs after the defaults and before the Api and the server are made, so it can replace
// any of these settings.
void ServiceFixture::startService(const std::string& scenario, const std::function<void(service::ServiceSettings&)>& adjust) {
    const std::string lib = temp_.file("lib");
    ASSERT_TRUE(platform::createFolder(lib));
    for (const char* name : {"libKV27DLL.so", "libCardTrim.so", "libPermitScan.so", "libGlyphSort.so", "libQrPeek.so",
                             "SegRecog.dat", "card-design.json"})
        ASSERT_TRUE(platform::copyFileReplacing(platform::joinPath(binFolder(), name), platform::joinPath(lib, name))) << name;
    std::ofstream(platform::joinPath(lib, "kv27-sim.ini")) << scenario;
    std::ofstream(platform::joinPath(lib, "Configure.ini"))
        << "[Device1]\nDPI=0\nScanLight=4\nMergeImage=0\n[Device2]\nDPI=0\nScanLight=4\nMergeImage=0\n";
    // Cleared before the libraries load, so that a value from the caller's environment is not
    // there when they do.
    unsetenv("KV27_SIM_CONFIG");
    // The chip reader too, so that its folder's files are this test's alone.
    const std::string reader = temp_.file("reader");
    ASSERT_TRUE(platform::createFolder(reader));
    for (const char* name : {"libQF305DLL.so", "libsdtapi.so", "libTraceSink.so", "libWltRS.so", "config.ini"})
        ASSERT_TRUE(platform::copyFileReplacing(platform::joinPath(binFolder(), name), platform::joinPath(reader, name))) << name;

    // Port 0 lets the system choose a free one; restartServer() reads back which it was.
    settings_.listen = {{"127.0.0.1", 0}};
    settings_.scannerFolder = lib;
    settings_.readerFolder = reader;
    if (adjust) adjust(settings_);
    api_ = std::make_unique<service::Api>(settings_);
    api_->loadLibraries();
    ASSERT_TRUE(api_->sdk().loaded());
    io_ = std::make_unique<net::io_context>(1);
    log_ = std::make_unique<service::RequestLog>(false);
    restartServer();
}

// Also makes the first start. The Api, the io_context and the log must exist by now, and an
// earlier server must have been stopped.
void ServiceFixture::restartServer() {
    server_ = std::make_unique<service::Server>(*io_, settings_, *api_, *log_);
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
    port_ = server_->ports().at(0);
    settings_.listen = {{"127.0.0.1", port_}};  // a restart takes the same port
    // After stopServer() the context is still marked stopped, and run() would return at once
    // without this.
    io_->restart();
    auto guard = std::make_shared<net::executor_work_guard<net::io_context::executor_type>>(io_->get_executor());
    // The thread's function holds the guard too, so letting go of `guardHolder_` does not by
    // itself end run(); the io_->stop() in stopServer() does.
    thread_ = std::thread([this, guard] { io_->run(); });
    guardHolder_ = guard;
}

// Does nothing without a server, so TearDown can follow a test that has already stopped it.
void ServiceFixture::stopServer() {
    if (!server_) return;
    std::promise<void> stopped;
    // The server is stopped on the thread that runs its handlers, not beside them. The promise is
    // on this stack, so the wait below is also what keeps it alive for the handler.
    net::post(*io_, [this, &stopped] {
        server_->stop();
        stopped.set_value();
    });
    stopped.get_future().wait();
    guardHolder_.reset();
    io_->stop();
    // Joined before the server is destroyed, as a handler still running could use it.
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

void ServiceFixture::TearDown() {
    stopServer();
    // Null if startService() was not called or failed early. One test stops the Api itself, so
    // stop() has to bear a second call.
    if (api_) api_->stop();
}

Answer ServiceFixture::request(http::verb verb, const std::string& target, const std::string& body, const Headers& headers) {
    Answer answer;
    net::io_context io;
    beast::tcp_stream stream(io);
    beast::error_code ec;
    stream.expires_after(std::chrono::seconds(60));
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), ec);
    if (ec) return answer;
    http::request<http::string_body> request(verb, target, 11);
    request.set(http::field::host, host());
    // set() replaces a field of the same name, which is how a test puts its own Host in place of
    // the default.
    for (const auto& [name, value] : headers) request.set(name, value);
    // A POST gets its Content-Length even when the body is empty; other methods get these fields
    // only with a body.
    if (!body.empty() || verb == http::verb::post) {
        request.body() = body;
        request.set(http::field::content_type, "application/json");
        request.prepare_payload();
    }
    http::write(stream, request, ec);
    if (ec) return answer;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // 64 MiB, since Beast's own default for a response is 8 MB and images can be large.
    parser.body_limit(64u << 20);
    parser.skip(verb == http::verb::head);  // its Content-Length is that of the body not sent
    http::read(stream, buffer, parser, ec);
    if (ec) return answer;
    const auto& response = parser.get();
    answer.status = response.result_int();
    answer.body = response.body();
    for (const auto& field : response) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    return answer;
}

std::string rawExchange(unsigned short port, const std::string& bytes, int waitMs, bool* closedByService) {
    if (closedByService) *closedByService = false;
    net::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return {};
    net::write(socket, net::buffer(bytes), ec);
    // Everything that comes within `waitMs` of the request, however it trickles in: the whole
    // exchange has the one time limit.
    std::string received;
    std::array<char, 4096> chunk;
    // Each read starts the next from its handler, so one is pending at a time and the single chunk
    // is enough. The first error ends the chain, and run_for() then returns before its time is up.
    std::function<void()> readMore = [&] {
        socket.async_read_some(net::buffer(chunk), [&](beast::error_code error, std::size_t n) {
            received.append(chunk.data(), n);
            if (!error) return readMore();
            // operation_aborted comes from the close() below, when the time ran out; another
            // error, such as end of file, means that the other side ended it.
            if (closedByService && error != net::error::operation_aborted) *closedByService = true;
        });
    };
    readMore();
    io.run_for(std::chrono::milliseconds(waitMs));
    socket.close(ec);
    // Runs the handler of the read that close() cancelled while the chunk and the string it refers
    // to still exist.
    io.restart();
    io.run();
    return received;
}

} // namespace service_test
