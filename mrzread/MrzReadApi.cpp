// The exported C face of the interpretation: argument checks, the copy of the interpretation into
// the caller's record, and one guard that turns anything unexpected into a result code.

#include "MrzRead.h"

#include "core/MrzInterpreter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using mrzread::CheckResult;

// Takes the array by reference so that N is its real size. Longer text is cut to N - 1 characters
// and the terminator always fits: "ABCDE" into char[4] gives "ABC".
template <std::size_t N> void copyText(char (&to)[N], const std::string& from) {
    const std::size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The shift by one keeps a format of value 0 apart from the 0 of a cleared record; MrzFormatName
// takes it off again.
int32_t formatCode(mrzread::Format format) { return static_cast<int32_t>(format) + 1; }

// Expects a cleared record: slots of corrections and uncertainPositions past their counts are not
// written here.
void fill(const mrzread::Interpretation& in, MrzResult& out) {
    out.format = formatCode(in.format);
    out.valid = in.valid ? 1 : 0;
    for (std::size_t f = 0; f < mrzread::kFieldCount; ++f) {
        out.fields[f].present = in.fields[f].present ? 1 : 0;
        out.fields[f].uncertain = in.fields[f].uncertain ? 1 : 0;
        out.fields[f].checked = in.fields[f].checked ? 1 : 0;
        out.fields[f].corrected = in.fields[f].corrected ? 1 : 0;
        copyText(out.fields[f].text, in.fields[f].text);
    }
    for (std::size_t c = 0; c < mrzread::kCheckCount; ++c)
        out.checks[c] = in.checks[c] == CheckResult::Absent ? MRZREAD_CHECK_ABSENT
                        : in.checks[c] == CheckResult::Holds ? MRZREAD_CHECK_HOLDS
                                                             : MRZREAD_CHECK_FAILS;
    // The lines are joined without separators, 88 characters for a TD3, and the positions below
    // are zero-based indexes into this text, so the second line of a TD3 starts at 44.
    copyText(out.lines, in.lines);
    // One correction and one uncertain mark at most per character: the arrays hold every one.
    const std::size_t corrections = std::min<std::size_t>(in.corrections.size(), MRZREAD_MAX_LINES);
    // The count is the limited one, so a caller looping up to it stays within the entries filled
    // below.
    out.correctionCount = static_cast<int32_t>(corrections);
    for (std::size_t i = 0; i < corrections; ++i)
        out.corrections[i] = {in.corrections[i].position, in.corrections[i].read, in.corrections[i].given, {0, 0}};
    const std::size_t uncertain = std::min<std::size_t>(in.uncertainPositions.size(), MRZREAD_MAX_LINES);
    out.uncertainCount = static_cast<int32_t>(uncertain);
    for (std::size_t i = 0; i < uncertain; ++i) out.uncertainPositions[i] = in.uncertainPositions[i];
}

} // namespace

// The result pointer is checked first because the record is cleared before any other check, so
// every later failure leaves it zeroed. The text needs no terminator, as length alone bounds it; a
// length of 0 ends in MRZREAD_NO_FORMAT. MRZREAD_OK means that a layout fitted, while failed
// checks or uncertain characters show in the valid field.
extern "C" MRZREAD_API int32_t CARDSCAN_CALL MrzRead(const char* text, int32_t length, MrzResult* result) {
    if (result == nullptr) return MRZREAD_BAD_ARGUMENT;
    std::memset(result, 0, sizeof *result);
    if (text == nullptr || length < 0) return MRZREAD_BAD_ARGUMENT;
    if (length > MRZREAD_MAX_INPUT) return MRZREAD_TOO_LONG;
    // The interpreter builds strings and vectors, which can throw, and no exception may cross into
    // a C caller.
    try {
        const auto interpretation = mrzread::interpret(std::string_view(text, static_cast<std::size_t>(length)));
        if (!interpretation) return MRZREAD_NO_FORMAT;
        fill(*interpretation, *result);
        return MRZREAD_OK;
    } catch (...) {
        // Clears again, in case the exception came after part of the record was written.
        std::memset(result, 0, sizeof *result);
        return MRZREAD_INTERNAL;
    }
}

// Takes the codes that MrzRead reports, which start at 1, so the 0 of a cleared record yields an
// empty string. The names are string literals, which the caller must not free.
extern "C" MRZREAD_API const char* CARDSCAN_CALL MrzFormatName(int32_t format) {
    if (format < MRZREAD_FORMAT_TD1 || format > MRZREAD_FORMAT_HONG_KONG_MACAU_PERMIT) return "";
    return mrzread::formatName(static_cast<mrzread::Format>(format - 1));
}

// Field numbers are the indexes of the fields array and start at 0, so unlike formats they are
// cast without a shift.
extern "C" MRZREAD_API const char* CARDSCAN_CALL MrzFieldName(int32_t field) {
    if (field < 0 || field >= MRZREAD_FIELD_COUNT) return "";
    return mrzread::fieldName(static_cast<mrzread::FieldId>(field));
}

// The range is tested before the cast, so a number outside it gives an empty string and not a null
// pointer.
extern "C" MRZREAD_API const char* CARDSCAN_CALL MrzCheckName(int32_t check) {
    if (check < 0 || check >= MRZREAD_CHECK_COUNT) return "";
    return mrzread::checkName(static_cast<mrzread::CheckId>(check));
}
