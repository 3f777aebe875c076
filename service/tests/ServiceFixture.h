#pragma once
// The service in the test's own process on a free loopback port, over a copy of the scanner
// simulator in a folder of the test (its scenario and Configure.ini there: 150 dpi, two images),
// and a small Beast client.
#include "Api.h"
#include "Server.h"
#include "Settings.h"

#include "TempFolder.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace service_test {

struct Answer {
    unsigned status = 0;  // 0: no answer (the connection was closed)
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Two devices, cards of every kind fed without pause, scans that take no time.
inline constexpr const char* kScenario = "[scanner]\ndevices = 1, 2\nscanMs = 0\n[feeder]\ncards = -1\ngapMs = 0\n"
                                         "documents = resident, tw-permit, foreign, hk-permit, residence\n";

class ServiceFixture : public testing::Test {
protected:
    // Writes the scenario, copies the simulator beside it, and starts the service.
    void startService(const std::string& scenario, const std::function<void(service::ServiceSettings&)>& adjust = {});
    // Stops the server (the libraries and workers stay), and starts a new one on the same port.
    void stopServer();
    void restartServer();
    void TearDown() override;

    unsigned short port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& folder() const { return temp_.path(); }

    // One request on a new connection; Host is 127.0.0.1:port unless given among the headers.
    Answer request(boost::beast::http::verb verb, const std::string& target, const std::string& body = {},
                   const Headers& headers = {});
    Answer post(const std::string& target, const std::string& body = {}, const Headers& headers = {}) {
        return request(boost::beast::http::verb::post, target, body, headers);
    }
    Answer get(const std::string& target, const Headers& headers = {}) {
        return request(boost::beast::http::verb::get, target, {}, headers);
    }

    testing_support::TempFolder temp_;
    service::ServiceSettings settings_;
    std::unique_ptr<service::Api> api_;
    std::unique_ptr<boost::asio::io_context> io_;
    std::unique_ptr<service::RequestLog> log_;
    std::unique_ptr<service::Server> server_;
    std::thread thread_;
    std::shared_ptr<void> guardHolder_;  // keeps the io_context running between requests
    unsigned short port_ = 0;
};

// Sends raw bytes on a new connection and reads what comes back until the service closes it or
// `waitMs` have passed since the request, however slowly the answer comes.
// `closedByService`: whether the service closed the connection (rather than the time running out).
std::string rawExchange(unsigned short port, const std::string& bytes, int waitMs = 5000, bool* closedByService = nullptr);

// The folder that holds the built libraries (bin/).
std::string binFolder();

} // namespace service_test
