#pragma once
// The library's log: pairs of a fixed message and a value, handed to the logging library with
// the log folder. Nothing is logged unless the level is exactly 1 and the logging library is
// bound. Messages are written in this source as UTF-8 and reach the logging library as GBK,
// like every text the library hands out.

#include "OutsideLibraries.h"

#include <string>
#include <string_view>

namespace chipreader {

class TraceLog {
  public:
    TraceLog(int level, std::string folder) : level_(level), folder_(std::move(folder)) {}

    void bind(const LogApi& api) { api_ = api; }
    void unbind() { api_ = {}; }

    int level() const { return level_; }
    const std::string& folder() const { return folder_; }

    // A message and a fixed value, both written here in UTF-8.
    void text(std::string_view message, std::string_view value) const;
    // A message and a value that is already GBK (card data, a caller's buffer).
    void gbkText(std::string_view message, std::string_view gbkValue) const;
    // A message and an integer.
    void number(std::string_view message, int value) const;
    // A message ending in "0x" and a reader result in lowercase hexadecimal without leading zeros.
    void result(std::string_view message, int value) const;

  private:
    bool active(bool forNumber) const {
        return level_ == 1 && (forNumber ? api_.logInt != nullptr : api_.logStr != nullptr);
    }

    int level_;
    std::string folder_;
    LogApi api_;
};

// The reader result as the log writes it: 0x90 -> "90", -1 -> "ffffffff".
std::string hexResult(int value);

} // namespace chipreader
