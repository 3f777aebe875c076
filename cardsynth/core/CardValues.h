#pragma once
// The values printed on a card: the design's samples, a JSON file, or a plausible card holder
// drawn from a seed.

#include "CardDesign.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cardsynth {

// Value key -> UTF-8 text, e.g. "docNumber" -> "01234567".
using CardValues = std::map<std::string, std::string>;

// The sample value of every "{key}" element of a side.
CardValues sampleValues(const Side& side);

// One card holder drawn from `seed`, with the values of the named side: the same seed gives the
// same person on every side, so the two sides of one card agree.
CardValues randomValues(std::uint64_t seed, const std::string& sideName);

// The letters of a holder drawn again from the whole alphabet A to Z: the Latin name (a surname
// and one or two given names, no longer than pinyin names, with at least one letter O when
// `withO` is set)
// and the letter of the Hong Kong and Macau permit's number. Every value that carries them
// follows: the printed name, the machine-readable lines with their check digits, the QR texts.
// Pinyin names put an O only in few places; readers of OCR-B must tell it from the zero anywhere.
void redrawLetters(CardValues& values, std::uint64_t seed, bool withO);

// Values from a JSON object of strings; keys the design does not use are kept and ignored.
std::optional<CardValues> valuesFromJson(const std::string& path, std::string* error);

// The check digit of machine-readable text by the ICAO 7-3-1 rule: digits count their value,
// letters A to Z 10 to 35, '<' 0.
int icaoCheckDigit(std::string_view text);

// The check character of an 18-character resident identity number from its first 17 digits
// (weights 2^(17-i) mod 11; "10X98765432" by the remainder).
char identityCheckCharacter(std::string_view first17);

} // namespace cardsynth
