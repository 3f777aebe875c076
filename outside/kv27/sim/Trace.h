#pragma once
// The call trace: when $KV27_SIM_TRACE names a file, every call appends one line to it:
//   <function> <device> [<argument> ...] -> <result code>
// The device is "-" for the calls that take none. Numbers are decimal; texts are written in
// double quotes with '"', '\' and bytes outside 0x20..0x7E as \xNN; a null pointer is "null".
// Example: CheckHaveIdCard 1 100 -> 0
// A call that began while another call of the library was still running ends its line with
// " overlapped", so a trace shows whether a host ever called from two threads at once.

#include <string>
#include <string_view>

namespace kv27 {

std::string traceText(const char* text);                       // quoted, or null
std::string traceText(const char* text, std::size_t maxBytes); // the same, read no further than maxBytes
std::string tracePointer(const void* pointer);                 // "null" or "buffer"

// Marks one entry point's call from its start to its end (the entry points hold one each).
class CallInProgress {
  public:
    CallInProgress();
    ~CallInProgress();
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;
};

// The line without its line break.
std::string traceLine(std::string_view function, const std::string& device, const std::string& arguments,
                      int code);

// Appends the line to the file named by $KV27_SIM_TRACE, when set and not empty.
void appendTrace(const std::string& line);

} // namespace kv27
