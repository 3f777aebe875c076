/*
 * Turns the result of the C call into JSON. interpretAsJson refuses text beyond the size limit,
 * calls MrzRead and hands the filled result to toJson; any code but MRZREAD_OK becomes JSON null.
 * toJson walks fields, checks, corrections and uncertain positions by index and takes the key
 * names from the library's own name functions.
 */
#include "MrzJson.h"

namespace mrzread {

nlohmann::json toJson(const MrzResult& result) {
    nlohmann::json out;
    out["format"] = MrzFormatName(result.format);
    out["valid"] = result.valid != 0;
    out["fields"] = nlohmann::json::object();
    out["checks"] = nlohmann::json::object();
    out["unchecked"] = nlohmann::json::array();
    nlohmann::json uncertainFields = nlohmann::json::array();
    for (int32_t f = 0; f < MRZREAD_FIELD_COUNT; ++f) {
        const MrzFieldText& field = result.fields[f];
        if (field.present == 0) continue;
        out["fields"][MrzFieldName(f)] = field.text;
        if (field.checked == 0) out["unchecked"].push_back(MrzFieldName(f));
        if (field.uncertain != 0) uncertainFields.push_back(MrzFieldName(f));
    }
    for (int32_t c = 0; c < MRZREAD_CHECK_COUNT; ++c)
        if (result.checks[c] != MRZREAD_CHECK_ABSENT) out["checks"][MrzCheckName(c)] = result.checks[c] == MRZREAD_CHECK_HOLDS;
    out["corrections"] = nlohmann::json::array();
    for (int32_t i = 0; i < result.correctionCount && i < MRZREAD_MAX_LINES; ++i) {
        const MrzCorrection& c = result.corrections[i];
        // A bare char would go into the JSON as a number, 48 for '0'; a string of one character
        // keeps it as text.
        out["corrections"].push_back({{"position", c.position}, {"read", std::string(1, c.read)}, {"given", std::string(1, c.given)}});
    }
    nlohmann::json positions = nlohmann::json::array();
    for (int32_t i = 0; i < result.uncertainCount && i < MRZREAD_MAX_LINES; ++i) positions.push_back(result.uncertainPositions[i]);
    out["uncertain"] = {{"positions", positions}, {"fields", uncertainFields}};
    out["lines"] = result.lines;
    return out;
}

nlohmann::json interpretAsJson(std::string_view text) {
    MrzResult result;
    // Tested before the cast below, so the size is sure to fit int32_t.
    if (text.size() > MRZREAD_MAX_INPUT) return nullptr;
    if (MrzRead(text.data(), static_cast<int32_t>(text.size()), &result) != MRZREAD_OK) return nullptr;
    return toJson(result);
}

} // namespace mrzread
