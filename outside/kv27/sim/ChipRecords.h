#pragma once
// The chip data of a card written into the SDK's records, texts in GBK.

#include "Card.h"
#include "KV27DLL.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kv27 {

// UTF-8 text as GBK in a fixed field of `size` bytes: cut at a character boundary to at most
// size - 1 bytes, zero-terminated, the rest of the field zeroed.
void putGbk(char* field, std::size_t size, std::string_view utf8);

template <std::size_t N> void putGbk(char (&field)[N], std::string_view utf8) {
    putGbk(field, N, utf8);
}

// Each record is zeroed first; photoPath may be empty (no photo written).
void fillResident(ID2Info& record, const ChipData& chip, const std::string& photoPath);
void fillForeign(IDInfoForeign& record, const ChipData& chip, const std::string& photoPath);
void fillResidence(IDInfoGAT& record, const ChipData& chip, const std::string& photoPath);

// The chip's fields as "key=value" lines (UTF-8), the keys in English.
std::string chipInfoText(const Card& card);

} // namespace kv27
