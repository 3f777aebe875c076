// cardscan-service: the local card service for browser counter applications. It listens on the
// loopback only and drives the scanner SDK and the chip-reader library for web pages that the
// settings allow (see service/README.md).
#include "Api.h"
#include "Server.h"
#include "Settings.h"

#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The caller picks the stream: standard output with exit code 0 when help was asked for, standard
// error with exit code 2 when the command line was not understood.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: cardscan-service [--config FILE] [--listen ADDR:PORT]... [--quiet] [--version] [--help]\n"
                 "  Serves the scanner and the chip reader to the browser on the loopback, by default on\n"
                 "  127.0.0.1:18731 and [::1]:18731 (API: GET /v1/openapi.json).\n"
                 "  --config FILE       settings (INI); default: cardscan-service.ini beside the program\n"
                 "                      if there is one, else the built-in defaults\n"
                 "  --listen ADDR:PORT  listen here instead of the settings' addresses (loopback only;\n"
                 "                      repeatable; port 0 takes a free port)\n"
                 "  --quiet             no request lines on standard error\n");
}

#ifdef _WIN32
// Started at log-on by its autostart entry (a console program, so Windows gives it a console
// window of its own), the service lets go of that window; started from a command prompt, whose
// console it shares, it keeps it.
void leaveOwnConsole() {
    // Two slots are enough: the call returns how many processes share the console even when the
    // list does not fit, and only the answer 1 matters. A failed call returns 0, which leaves the
    // console alone.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}
#endif

} // namespace

// Exit codes: 2 for a bad command line, 1 when the settings are refused or the server cannot
// start, 0 for help, version and a stop by signal.
int main(int argc, char** argv) {
    std::string config;
    std::vector<service::Endpoint> listen;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            usage(stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("cardscan-service %s\n", service::kServiceVersion);
            return 0;
        }
        if (option == "--quiet") {
            quiet = true;
        } else if ((option == "--config" || option == "--listen") && i + 1 < argc) {
            // Taking the value moves the index past it. An option that comes last without its
            // value fails the test above and ends in the usage text. A repeated --config replaces
            // the earlier one, while each --listen adds an address.
            const std::string value = argv[++i];
            if (option == "--config") {
                config = value;
            } else {
                // Only the form is judged here; whether the address is on the loopback is left to
                // checkSettings below.
                const auto endpoint = service::parseEndpoint(value);
                if (!endpoint) {
                    std::fprintf(stderr, "cardscan-service: not an address and port: %s\n", value.c_str());
                    return 2;
                }
                listen.push_back(*endpoint);
            }
        } else {
            usage(stderr);
            return 2;
        }
    }

#ifdef _WIN32
    if (quiet) leaveOwnConsole();
#endif
    service::ServiceSettings settings;
    std::string error;
    // The file beside the program may be absent, which leaves the defaults; a file named with
    // --config must load or the program ends.
    if (config.empty()) {
        const std::string beside = platform::joinPath(platform::programFolder(), "cardscan-service.ini");
        if (platform::fileExists(beside)) config = beside;
    }
    if (!config.empty() && !service::loadSettings(config, settings, error)) {
        std::fprintf(stderr, "cardscan-service: %s\n", error.c_str());
        return 1;
    }
    if (!listen.empty()) settings.listen = listen;
    if (!service::checkSettings(settings, error)) {
        std::fprintf(stderr, "cardscan-service: %s\n", error.c_str());
        return 1;
    }

    service::Api api(settings);
    // Startup goes on whatever the outcome; the line on standard error further down tells which
    // libraries were loaded.
    api.loadLibraries();
    boost::asio::io_context io(1);
    service::RequestLog log(!quiet);
    service::Server server(io, settings, api, log);
    if (!server.start(error)) {
        std::fprintf(stderr, "cardscan-service: %s\n", error.c_str());
        return 1;
    }
    // The ports are asked of the server because port 0 becomes a real one only once it listens.
    // They are paired by index with the settings' addresses.
    const auto ports = server.ports();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto& address = settings.listen[i].address;
        // A colon marks an IPv6 address, which needs brackets before a port: ::1 prints as
        // [::1]:18731.
        const bool v6 = address.find(':') != std::string::npos;
        std::fprintf(stderr, "cardscan-service %s listening on %s%s%s:%u\n", service::kServiceVersion, v6 ? "[" : "",
                     address.c_str(), v6 ? "]" : "", ports[i]);
    }
    {
        const auto& address = settings.listen[0].address;
        const bool v6 = address.find(':') != std::string::npos;
        std::fprintf(stderr, "counter page: http://%s%s%s:%u/\n", v6 ? "[" : "", address.c_str(), v6 ? "]" : "", ports[0]);
    }
    std::fprintf(stderr, "scanner SDK: %s, chip reader: %s\n", api.sdk().loaded() ? "loaded" : "not loaded",
                 api.readerLoaded() ? "loaded" : "not loaded");
    std::fflush(stderr);

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // This runs as an ordinary handler inside io.run(), not in signal context, so it may call the
    // server. Stopping the loop makes run() return.
    signals.async_wait([&](const boost::system::error_code&, int) {
        server.stop();
        io.stop();
    });
    io.run();
    // From here a signal ends the program at once, while the devices' jobs finish.
    signals.clear();
    api.stop();
    return 0;
}
