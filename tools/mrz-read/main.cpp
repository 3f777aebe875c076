// mrz-read: interprets one document's machine-readable lines with libMrzRead.
//   mrz-read [--json] [LINE...]
// The lines come from the arguments (one argument a line, or the lines run together in one) or,
// without any, from standard input.

#include "MrzJson.h"
#include "MrzRead.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: mrz-read [--json] [LINE...]\n"
                         "  Interprets one document's machine-readable lines: the arguments (each a line, or the\n"
                         "  lines run together), or standard input when there are none.\n"
                         "  --json   print one JSON object\n");
    return 2;
}

// Standard input up to one byte beyond what the library takes, so that too long stays too long.
std::string readInput() {
    std::string text;
    char buffer[4096];
    // The size is tested before each read, so the text may pass the limit by up to a whole buffer.
    // The loop also ends when fread gives 0, at the end of input or on an error.
    std::size_t n = 0;
    while (text.size() <= MRZREAD_MAX_INPUT && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
    return text;
}

std::string where(int position, int lineLength) {
    return "position " + std::to_string(position) + " (line " + std::to_string(position / lineLength + 1) + ", column " +
           std::to_string(position % lineLength + 1) + ")";
}

// Formats not named here fall to 30, so where() never divides by 0.
int lineLengthOf(int32_t format) {
    switch (format) {
    case MRZREAD_FORMAT_TD2:
    case MRZREAD_FORMAT_MRV_B: return 36;
    case MRZREAD_FORMAT_TD3:
    case MRZREAD_FORMAT_MRV_A: return 44;
    default: return 30;
    }
}

void printText(const MrzResult& result) {
    const int lineLength = lineLengthOf(result.format);
    std::printf("format: %s\n", MrzFormatName(result.format));
    std::printf("valid: %s\n", result.valid != 0 ? "yes" : "no");
    // Gathers the names of present fields whose checked flag is 0; the last line printed ends
    // after its colon and space when there are none.
    std::string unchecked;
    for (int32_t f = 0; f < MRZREAD_FIELD_COUNT; ++f) {
        const MrzFieldText& field = result.fields[f];
        if (field.present == 0) continue;
        std::printf("%s: %s%s\n", MrzFieldName(f), field.text, field.uncertain != 0 ? "  (uncertain)" : "");
        if (field.checked == 0) unchecked += std::string(unchecked.empty() ? "" : " ") + MrzFieldName(f);
    }
    for (int32_t c = 0; c < MRZREAD_CHECK_COUNT; ++c)
        if (result.checks[c] != MRZREAD_CHECK_ABSENT)
            std::printf("check %s: %s\n", MrzCheckName(c), result.checks[c] == MRZREAD_CHECK_HOLDS ? "holds" : "fails");
    for (int32_t i = 0; i < result.correctionCount; ++i) {
        const MrzCorrection& c = result.corrections[i];
        std::printf("corrected: %s: %c read, %c given\n", where(c.position, lineLength).c_str(), c.read, c.given);
    }
    for (int32_t i = 0; i < result.uncertainCount; ++i) {
        // The position indexes the result's lines directly, so they stand there without
        // separators, as where() also assumes.
        const int position = result.uncertainPositions[i];
        std::printf("uncertain: %s: %c\n", where(position, lineLength).c_str(), result.lines[position]);
    }
    std::printf("no check digit covers: %s\n", unchecked.c_str());
}

} // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> lines;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options may stand anywhere among the lines. Another argument starting with two hyphens
        // ends the run with status 2, but one with a single hyphen is taken as a line.
        if (arg == "--json") json = true;
        else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') return usage();
        else lines.push_back(arg);
    }
    std::string text;
    if (lines.empty()) {
        text = readInput();
    } else {
        for (const std::string& line : lines) text += line + "\n";
    }
    MrzResult result;
    // The size is compared before it is narrowed to int32_t. A text over the limit never reaches
    // the library, and result is then left unread.
    const int32_t code = text.size() > MRZREAD_MAX_INPUT ? MRZREAD_TOO_LONG
                                                         : MrzRead(text.data(), static_cast<int32_t>(text.size()), &result);
    if (code != MRZREAD_OK) {
        std::fprintf(stderr, "mrz-read: the lines fit no format (1 x 30, 3 x 30, 2 x 36 or 2 x 44 characters)\n");
        return 1;
    }
    if (json) std::printf("%s\n", mrzread::toJson(result).dump(1).c_str());
    else printText(result);
    // Status 0 means the lines were interpreted, even when the verdict printed is not valid.
    return 0;
}
