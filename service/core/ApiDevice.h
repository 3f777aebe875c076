#pragma once
// What the parts of the Api share (Api.cpp: the routes and their answers; ApiDevices.cpp: the
// devices and their jobs; ApiPresence.cpp: card presence and the broadcast; ApiSessions.cpp: the
// scan sessions of event clients). Not for other users of the Api.
#include "Api.h"

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <string_view>

namespace service {

// One scanner device: its worker (one job at a time, the only thread that calls the SDK for it), its
// image buffers and what the presence watch knows of it. The atomics are read and set from any
// thread; `open` on the worker only.
struct Api::Device {
    enum Presence { Unknown, Absent, Present };
    std::atomic<bool> busy{false};
    boost::asio::thread_pool worker{1};
    ScanBuffers buffers;
    std::atomic<int> presence{Unknown};
    std::atomic<bool> lookQueued{false};
    // The scan's wait for a card is to end (the cancel route); cleared when a scan is taken on.
    std::atomic<bool> cancel{false};
    // The device's connection is open, on the worker only: the presence watch keeps it open between
    // its looks; a job's close, a lost port and the end of the watch end it.
    bool open = false;
};

namespace api_detail {

// A JSON answer; texts that are not valid UTF-8 are written with replacement characters.
Reply jsonReply(unsigned status, const nlohmann::json& value, std::string route, int device = 0);
// A record's fields as a JSON object; null when there are none.
nlohmann::json fieldsJson(const Fields& fields);
// 32 lower-case hexadecimal digits, as image ids are.
bool isImageId(std::string_view id);

} // namespace api_detail

} // namespace service
