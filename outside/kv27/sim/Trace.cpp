#include "Trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv27 {

namespace {

std::atomic<int> callsInProgress{0};
// Whether the call this thread is making began while another was running.
thread_local bool callOverlapped = false;

} // namespace

CallInProgress::CallInProgress() {
    callOverlapped = callsInProgress.fetch_add(1) > 0;
}

CallInProgress::~CallInProgress() {
    callsInProgress.fetch_sub(1);
    callOverlapped = false;
}

std::string traceText(const char* text, std::size_t maxBytes) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    const std::size_t length = strnlen(text, maxBytes);
    for (std::size_t i = 0; i < length; ++i) {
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
    if (callOverlapped) line += " overlapped";
    return line;
}

void appendTrace(const std::string& line) {
    const char* path = std::getenv("KV27_SIM_TRACE");
    if (path == nullptr || *path == '\0') return;
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

} // namespace kv27
