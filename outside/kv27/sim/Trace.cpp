/*
 * Builds the trace line of a call and appends it to the trace file. A CallInProgress object counts
 * its call on construction and marks the thread if another call was already running; traceLine
 * reads that mark, so it must run on the same thread while the object still lives. The count and
 * the marks share one mutex.
 */
#include "Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kv27 {

namespace {

// Calls in progress, and the threads whose current call began while another ran. (No
// thread_local here: a host may load several copies of the library, and each copy's thread-local
// block would stay behind in every thread.)
std::mutex callsMutex;
int callsInProgress = 0;
std::vector<std::thread::id> overlappedCalls;

bool currentCallOverlapped() {
    std::lock_guard lock(callsMutex);
    return std::find(overlappedCalls.begin(), overlappedCalls.end(), std::this_thread::get_id()) !=
           overlappedCalls.end();
}

} // namespace

CallInProgress::CallInProgress() {
    std::lock_guard lock(callsMutex);
    // Only the later call is marked: if A runs when B starts, B's line ends in " overlapped" and
    // A's does not. The mark stays until B ends, even if A finishes first.
    if (callsInProgress++ > 0) overlappedCalls.push_back(std::this_thread::get_id());
}

CallInProgress::~CallInProgress() {
    std::lock_guard lock(callsMutex);
    --callsInProgress;
    const auto self = std::find(overlappedCalls.begin(), overlappedCalls.end(), std::this_thread::get_id());
    if (self != overlappedCalls.end()) overlappedCalls.erase(self);
}

std::string traceText(const char* text, std::size_t maxBytes) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    // The bound lets a buffer without a terminating zero be passed.
    const std::size_t length = strnlen(text, maxBytes);
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, so that byte 0xE9 prints as \xE9 rather than as a sign-extended negative
        // number.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c < 0x20 || c > 0x7E) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string traceText(const char* text) {
    return traceText(text, 4096);
}

std::string tracePointer(const void* pointer) {
    return pointer == nullptr ? "null" : "buffer";
}

std::string traceLine(std::string_view function, const std::string& device, const std::string& arguments,
                      int code) {
    std::string line(function);
    line += " " + device;
    if (!arguments.empty()) line += " " + arguments;
    line += " -> " + std::to_string(code);
    if (currentCallOverlapped()) line += " overlapped";
    return line;
}

void appendTrace(const std::string& line) {
    const char* path = std::getenv("KV27_SIM_TRACE");
    if (path == nullptr || *path == '\0') return;
    // Opened and closed for each line, so the line has left the stdio buffer before the function
    // returns. If the file can't be opened, the line is dropped silently.
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

} // namespace kv27
