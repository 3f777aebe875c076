#pragma once
// The chips of a replay folder, the recorded cards that the scanner simulator also plays back
// (outside/kv27/sim/Replay.h): card N is "card-<N>.json", and its "chip" object holds what the
// chip stores, in the scanner's terms (sex "男"/"女", the nation by name). The reader plays the
// cards that have a chip, in turn.

#include "CardImage.h"

#include <optional>
#include <string>

namespace sdtsim {

// How many cards the folder holds: card-1.json, card-2.json, ... up to the first one missing.
int replayCardCount(const std::string& folder);

// The chip of card `number`; nothing when the card has none (a travel permit) or its file does
// not hold a chip the reader can give (*error says why).
std::optional<CardData> replayedChip(const std::string& folder, int number, std::string* error);

} // namespace sdtsim
