#pragma once
// The machine-readable lines of the two travel permits: their layout, check digits (ICAO 9303,
// weights 7-3-1) and the document number they carry.
//
//   Taiwan permit, three lines of 30 run together (90 characters):
//     line 1: "CTA", the 8-digit document number and its check digit, '<' filler
//     line 2: birth date YYMMDD and check, sex, expiry date YYMMDD and check, "TWN", '<' filler,
//             and at 59 the check digit of number + check, birth + check, expiry + check
//     line 3: the name
//   Hong Kong and Macau permit, one line of 30:
//     "CS", the number (C and 8 digits) and check, '<', expiry and check, '<', birth and check,
//     '<', and the check digit of the three parts with their checks

#include <optional>
#include <string>
#include <string_view>

namespace kv27 {

// The lines as read, with 'O' read for '0' in the places that hold digits put right (and '0' for
// 'O' in the Taiwan permit's name line, which holds no digits); nothing when
// the layout or a check digit does not hold, or the number differs from the document number.
std::optional<std::string> settledTaiwanLines(std::string_view lines, std::string_view docNumber);
std::optional<std::string> settledHongKongLine(std::string_view line, std::string_view docNumber);

// The lines of a card whose document number was set alone: the number and the check digits
// made anew around it. The lines come back unchanged when they do not have the layout.
std::string taiwanLine1For(std::string_view docNumber);
std::string taiwanLine2For(std::string_view line1, std::string_view line2);
std::string hongKongLineFor(std::string_view line, std::string_view docNumber);

} // namespace kv27
