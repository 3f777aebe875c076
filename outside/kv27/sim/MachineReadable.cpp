/*
 * Checks and builds the permits' machine-readable lines. The settled functions repair look-alike
 * characters first, then test the layout, each check digit and the document number, and return the
 * text only if all of them hold. The For functions go the other way and compute the check digits
 * around a given number; the Taiwan permit's first line has to be made before its second, whose
 * last digit covers it.
 */
#include "MachineReadable.h"

#include "CardValues.h"

#include <algorithm>

namespace kv27 {

namespace {

char checkDigit(std::string_view text) {
    return static_cast<char>('0' + cardsynth::icaoCheckDigit(text));
}

// Empty text does not count as digits.
bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 'O' in the given places becomes '0': the two look alike in OCR-B.
void digitsAt(std::string& text, std::initializer_list<std::pair<std::size_t, std::size_t>> spans) {
    for (auto [first, last] : spans)
        for (std::size_t i = first; i <= last && i < text.size(); ++i)
            if (text[i] == 'O') text[i] = '0';
}

// For example, 900101 sums to 9*7 + 1*7 + 1*1 = 71, so its check digit must be 1.
bool checks(std::string_view field, char check) {
    return digits(field) && checkDigit(field) == check;
}

} // namespace

std::optional<std::string> settledTaiwanLines(std::string_view read, std::string_view docNumber) {
    if (read.size() != 90) return std::nullopt;
    std::string lines(read);
    // The spans are inclusive and cover number, birth, expiry and the overall digit, each with its
    // check. Place 37, the sex, is left out.
    digitsAt(lines, {{3, 11}, {30, 36}, {38, 44}, {59, 59}});
    // The name line holds letters and fillers only.
    std::replace(lines.begin() + 60, lines.end(), '0', 'O');
    const std::string_view text = lines;
    if (text.substr(0, 3) != "CTA" || text.substr(45, 3) != "TWN") return std::nullopt;
    if (!checks(text.substr(3, 8), text[11]) || !checks(text.substr(30, 6), text[36]) ||
        !checks(text.substr(38, 6), text[44]))
        return std::nullopt;
    // The overall digit covers 9 + 7 + 7 characters, with the three inner check digits among them.
    const std::string composite =
        std::string(text.substr(3, 9)) + std::string(text.substr(30, 7)) + std::string(text.substr(38, 7));
    if (checkDigit(composite) != text[59] || text.substr(3, 8) != docNumber) return std::nullopt;
    return lines;
}

std::optional<std::string> settledHongKongLine(std::string_view read, std::string_view docNumber) {
    if (read.size() != 30) return std::nullopt;
    std::string line(read);
    digitsAt(line, {{3, 11}, {13, 19}, {21, 27}, {29, 29}});
    const std::string_view text = line;
    if (text.substr(0, 3) != "CSC" || text[12] != '<' || text[20] != '<' || text[28] != '<')
        return std::nullopt;
    // The leading C is part of the checked number and counts as 12, so C12345678 sums to 198 and
    // needs 8. The digits are tested apart because the sum also accepts letters.
    if (checkDigit(text.substr(2, 9)) != text[11] || !digits(text.substr(3, 8)) ||
        !checks(text.substr(13, 6), text[19]) || !checks(text.substr(21, 6), text[27]))
        return std::nullopt;
    const std::string composite =
        std::string(text.substr(2, 10)) + std::string(text.substr(13, 7)) + std::string(text.substr(21, 7));
    if (checkDigit(composite) != text[29] || text.substr(2, 9) != docNumber) return std::nullopt;
    return line;
}

std::string taiwanLine1For(std::string_view docNumber) {
    // 12345678 sums to 138, giving CTA123456788 and 18 fillers.
    std::string line = "CTA" + std::string(docNumber) + checkDigit(docNumber);
    line.resize(30, '<');
    return line;
}

std::string taiwanLine2For(std::string_view line1, std::string_view line2) {
    if (line1.size() != 30 || line2.size() != 30) return std::string(line2);
    std::string line(line2);
    // Offsets here count from the second line's start: its place 29 is place 59 of the joined
    // text.
    line[29] = checkDigit(std::string(line1.substr(3, 9)) + std::string(line2.substr(0, 7)) +
                          std::string(line2.substr(8, 7)));
    return line;
}

std::string hongKongLineFor(std::string_view read, std::string_view docNumber) {
    if (read.size() != 30 || docNumber.size() != 9) return std::string(read);
    std::string line(read);
    line.replace(2, 9, docNumber);
    line[11] = checkDigit(docNumber);
    // Comes after place 11 is set, since that digit is part of this sum.
    line[29] = checkDigit(line.substr(2, 10) + line.substr(13, 7) + line.substr(21, 7));
    return line;
}

} // namespace kv27
