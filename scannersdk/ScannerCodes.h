#pragma once
// The texts of the scanner's result codes, in Chinese and in English: the one table that the demo
// program's status line and the card service's error answers both show.
#include <string>

namespace scannersdk {

// The code's text, UTF-8; empty for a code without one (17, 21, 26, 27, ...).
std::string codeText(int code, bool chinese);

} // namespace scannersdk
