// cardscan-service-load: many clients against a running service for a while, then the figures:
// requests per second, latency percentiles of /v1/status and of scans, what the service adds to a
// scan beyond the SDK's calls (the answer's own timing), the answers by status, and the service's
// resident memory at the start and the end.
//   cardscan-service-load --port N [--pid P] [--clients 50] [--seconds 60] [--scan-every 10]
//                         [--devices 1,2] [--format bmp] [--fetch-images]
// Each client keeps one connection; every scan-every-th request of a client is a scan on one of
// the devices (clients take them in turn), the others are GET /v1/status. With --fetch-images a
// client fetches each scan's photo and images after its answer, as a web page does, and the time
// until the last of them has arrived is reported (JPEG and PNG images are encoded after the answer).

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// The values that hold when an option is not given. Port 0 stands for "not given" and is refused
// by main; pid 0 turns the memory figures off.
struct Options {
    unsigned short port = 0;
    int pid = 0;
    int clients = 50;
    int seconds = 60;
    int scanEvery = 10;
    std::vector<int> devices{1, 2};
    std::string format = "bmp";
    bool fetchImages = false;
};

// One client's results, written by its own thread alone and merged by main after the join. The
// time lists take only answers with status 200, while statusCodes counts the others too.
struct Tally {
    std::vector<double> statusMs, scanMs, scanOverheadMs, scanSdkMs, scanWorkerMs, imagesMs;
    std::map<unsigned, int> statusCodes;  // answers by HTTP status
    int failures = 0;                      // no answer at all
};

// Reads the VmRSS line of Linux's /proc status file, whose figure is in KiB; strtol skips the
// blanks after the label. Gives -1 when the process is gone or the line is absent, since the loop
// then ends without a match.
long residentKiB(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Takes its own copy of the values, because it sorts them and the caller's list stays in order of
// arrival. An empty list gives 0, so a run without scans still prints its rows.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // With 200 values p50 takes index 100 and p99 index 198; p100 would be index 200, one past the
    // end, and is held to 199, the maximum.
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size())));
    return values[at];
}

// The body of one client thread: connect if needed, send one request, wait for its whole answer,
// record it, repeat until `end`. Requests of one client never overlap, so the number of clients is
// the upper limit of requests under way at once.
void client(const Options& o, int index, Clock::time_point end, Tally& tally) {
    net::io_context io;
    beast::tcp_stream stream(io);
    bool connected = false;
    const std::string host = "127.0.0.1:" + std::to_string(o.port);
    // With devices 1,2 the even clients scan on device 1 and the odd ones on device 2, for the
    // whole run.
    const int device = o.devices[static_cast<std::size_t>(index) % o.devices.size()];
    const std::string scanTarget = "/v1/scanners/" + std::to_string(device) + "/scan";
    const std::string scanBody = R"({"waitMs": 2000, "format": ")" + o.format + R"(", "after": "rerecognise"})";
    // Lives as long as the connection: a read may take in bytes beyond its own message, which the
    // next read needs. They mean nothing on a new connection, so losing one clears the buffer.
    beast::flat_buffer buffer;
    // A request without an answer counts as a failure, and the next one starts on a new connection.
    auto loseConnection = [&] {
        ++tally.failures;
        stream.close();
        connected = false;
        buffer.clear();
    };
    // Starting at the client's index staggers the scans: with scan-every 10, client 0 scans at
    // once and client 3 on its eighth request, when n is 10. The time is checked between requests
    // only, so one already under way at `end` is still finished and counted.
    for (long n = index; Clock::now() < end; ++n) {
        if (!connected) {
            beast::error_code ec;
            stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), o.port), ec);
            if (ec) {
                ++tally.failures;
                // Without the pause a refused port would make this loop spin and count failures as
                // fast as the machine allows.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            connected = true;
        }
        // A scan-every of 0 or less means status requests only; testing it first also keeps the
        // remainder from dividing by zero.
        const bool scan = o.scanEvery > 0 && n % o.scanEvery == 0;
        http::request<http::string_body> request(scan ? http::verb::post : http::verb::get, scan ? scanTarget : "/v1/status", 11);
        request.set(http::field::host, host);
        request.keep_alive(true);
        if (scan) {
            request.set(http::field::content_type, "application/json");
            request.body() = scanBody;
            // Sets Content-Length from the body, so it has to follow the assignment of the body.
            request.prepare_payload();
        }
        const auto start = Clock::now();
        beast::error_code ec;
        stream.expires_after(std::chrono::seconds(30));
        http::write(stream, request, ec);
        http::response<http::string_body> response;
        if (!ec) http::read(stream, buffer, response, ec);
        // Covers sending, the service's work and receiving the whole body, but not the connecting
        // above.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ec) {
            loseConnection();
            continue;
        }
        ++tally.statusCodes[response.result_int()];
        if (!scan) {
            // Other answers are left out of the times: a quick refusal would pull the percentiles
            // down.
            if (response.result_int() == 200) tally.statusMs.push_back(ms);
        } else if (response.result_int() == 200) {
            tally.scanMs.push_back(ms);
            // The last argument makes a malformed body give a discarded value instead of an
            // exception, which would end the whole program from this thread.
            const auto answer = nlohmann::json::parse(response.body(), nullptr, false);
            const double sdkMs = answer.is_object() ? answer["timing"]["sdkMs"].get<double>() : 0;
            tally.scanSdkMs.push_back(sdkMs);
            if (answer.is_object()) tally.scanWorkerMs.push_back(answer["timing"]["totalMs"].get<double>() - sdkMs);
            // For an answer after 130 ms with sdkMs 100 and totalMs 110, the overhead is 30 ms, of
            // which 10 ms were spent in the worker.
            tally.scanOverheadMs.push_back(ms - sdkMs);
            if (o.fetchImages && answer.is_object()) {
                std::vector<std::string> urls;
                if (answer["photo"].is_string()) urls.push_back(answer["photo"]);
                for (const auto& image : answer["images"]) urls.push_back(image["url"]);
                // The images go over the same connection one after another, so this time is the
                // sum of their fetches plus any waiting for an image still being encoded.
                const auto fetchStart = Clock::now();
                for (const std::string& url : urls) {
                    http::request<http::empty_body> get(http::verb::get, url, 11);
                    get.set(http::field::host, host);
                    get.keep_alive(true);
                    http::response<http::string_body> image;
                    http::write(stream, get, ec);
                    if (!ec) http::read(stream, buffer, image, ec);
                    // `ec` stays set after the loop: it keeps the incomplete fetch out of imagesMs
                    // and makes the check below drop the connection. The scan itself is already
                    // recorded and stays so.
                    if (ec) break;
                    ++tally.statusCodes[image.result_int()];
                }
                if (!ec) tally.imagesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - fetchStart).count());
            }
        }
        if (ec) {
            loseConnection();
            continue;
        }
        // The service ended the connection in good order, so this is no failure; the next round
        // connects again.
        if (!response.keep_alive()) {
            stream.close();
            connected = false;
        }
    }
}

int usage() {
    std::fprintf(stderr, "usage: cardscan-service-load --port N [--pid P] [--clients 50] [--seconds 60] [--scan-every 10]\n"
                         "                             [--devices 1,2] [--format bmp|jpg|png] [--fetch-images]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        // The one option without a value is taken out first, wherever it stands, so that the rest
        // must come in pairs of name and value.
        if (std::string(argv[i]) == "--fetch-images") o.fetchImages = true;
        else arguments.push_back(argv[i]);
    }
    if (arguments.size() % 2 != 0) return usage();
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const std::string option = arguments[i], value = arguments[i + 1];
        if (option == "--port") o.port = static_cast<unsigned short>(std::atoi(value.c_str()));
        else if (option == "--pid") o.pid = std::atoi(value.c_str());
        else if (option == "--clients") o.clients = std::atoi(value.c_str());
        else if (option == "--seconds") o.seconds = std::atoi(value.c_str());
        else if (option == "--scan-every") o.scanEvery = std::atoi(value.c_str());
        else if (option == "--format") o.format = value;
        else if (option == "--devices") {
            // The given list replaces the default one: "3,4" leaves 3 and 4, and an empty value
            // leaves no device, which the check below refuses. Client threads divide by the size
            // of this list.
            o.devices.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');) o.devices.push_back(std::atoi(item.c_str()));
        } else return usage();
    }
    if (o.port == 0 || o.clients <= 0 || o.seconds <= 0 || o.devices.empty()) return usage();

    const long rssStart = o.pid ? residentKiB(o.pid) : -1;
    // The service's memory once a second: it must level off once its image store is full.
    std::vector<long> rssSamples;
    std::atomic<bool> running{true};
    // Ends at once when no pid was given. Otherwise it looks at `running` once a second, so the
    // join below can take up to a second. It alone touches rssSamples until that join, which is
    // why the vector needs no lock.
    std::thread sampler([&] {
        while (running.load() && o.pid) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            rssSamples.push_back(residentKiB(o.pid));
        }
    });
    // Sized before the threads start and not changed while they run, since each thread holds a
    // reference to its own element.
    std::vector<Tally> tallies(static_cast<std::size_t>(o.clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(o.seconds);
    for (int i = 0; i < o.clients; ++i)
        threads.emplace_back(client, std::cref(o), i, end, std::ref(tallies[static_cast<std::size_t>(i)]));
    for (auto& thread : threads) thread.join();
    // Measured after the joins, so it includes the requests that ran past the deadline and can
    // exceed the asked seconds; the rate is computed from this time.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long rssEnd = o.pid ? residentKiB(o.pid) : -1;
    // Has to precede the join, or the sampler would go on for ever.
    running.store(false);
    sampler.join();

    Tally all;
    for (Tally& t : tallies) {
        all.statusMs.insert(all.statusMs.end(), t.statusMs.begin(), t.statusMs.end());
        all.scanMs.insert(all.scanMs.end(), t.scanMs.begin(), t.scanMs.end());
        all.scanOverheadMs.insert(all.scanOverheadMs.end(), t.scanOverheadMs.begin(), t.scanOverheadMs.end());
        all.scanSdkMs.insert(all.scanSdkMs.end(), t.scanSdkMs.begin(), t.scanSdkMs.end());
        all.scanWorkerMs.insert(all.scanWorkerMs.end(), t.scanWorkerMs.begin(), t.scanWorkerMs.end());
        all.imagesMs.insert(all.imagesMs.end(), t.imagesMs.begin(), t.imagesMs.end());
        for (auto [status, count] : t.statusCodes) all.statusCodes[status] += count;
        all.failures += t.failures;
    }
    // Fetched images are in statusCodes as well, so with --fetch-images they count in the total
    // and in the requests per second.
    long total = 0;
    for (auto [status, count] : all.statusCodes) total += count;
    std::printf("clients %d, %.1f s, %ld answers (%.0f requests/s), %d without answer\n", o.clients, elapsed, total,
                static_cast<double>(total) / elapsed, all.failures);
    std::printf("answers by status:");
    for (auto [status, count] : all.statusCodes) std::printf(" %u: %d", status, count);
    std::printf("\n");
    std::printf("GET /v1/status   %7zu ok  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", all.statusMs.size(),
                percentile(all.statusMs, 50), percentile(all.statusMs, 99), percentile(all.statusMs, 100));
    std::printf("POST scan        %7zu ok  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", all.scanMs.size(),
                percentile(all.scanMs, 50), percentile(all.scanMs, 99), percentile(all.scanMs, 100));
    // The percentiles of each row are taken from its own sorted list, so the rows need not add up
    // to the scan's figures.
    std::printf("  of which SDK            p50 %7.2f ms  p99 %7.2f ms\n", percentile(all.scanSdkMs, 50),
                percentile(all.scanSdkMs, 99));
    std::printf("  service beyond the SDK  p50 %7.2f ms  p99 %7.2f ms  (as the client sees it)\n",
                percentile(all.scanOverheadMs, 50), percentile(all.scanOverheadMs, 99));
    std::printf("  of which in the worker  p50 %7.2f ms  p99 %7.2f ms  (the job's own time beyond the SDK's calls)\n",
                percentile(all.scanWorkerMs, 50), percentile(all.scanWorkerMs, 99));
    if (o.fetchImages)
        std::printf("  its photo and images    p50 %7.2f ms  p99 %7.2f ms  (fetched after the answer, until the last arrived)\n",
                    percentile(all.imagesMs, 50), percentile(all.imagesMs, 99));
    if (o.pid) {
        std::printf("service resident memory: %ld KiB at start, %ld KiB at end\n", rssStart, rssEnd);
        std::printf("  each tenth of the run:");
        // With 60 samples the tenths read indexes 6, 12 and so on to 54, and the last one 59
        // instead of 60. With fewer than ten samples some are printed more than once.
        for (std::size_t tenth = 1; tenth <= 10 && !rssSamples.empty(); ++tenth)
            std::printf(" %ld", rssSamples[std::min(rssSamples.size() - 1, rssSamples.size() * tenth / 10 - (tenth == 10 ? 1 : 0))]);
        std::printf(" KiB\n");
    }
    return 0;
}
