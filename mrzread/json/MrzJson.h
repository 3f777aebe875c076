#pragma once
// The interpretation of machine-readable lines as JSON, one shape for every program that shows it:
//   {"format": "CT", "valid": true, "fields": {name: text}, "checks": {name: true|false},
//    "corrections": [{"position": 62, "read": "0", "given": "O"}], "uncertain": {"positions": [..],
//    "fields": [..]}, "unchecked": [field names no check digit covers], "lines": "..."}
// Fields and checks the format lacks are left out.

#include "MrzRead.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace mrzread {

nlohmann::json toJson(const MrzResult& result);

// The interpretation of text as JSON, or null when the text fits no format.
nlohmann::json interpretAsJson(std::string_view text);

} // namespace mrzread
