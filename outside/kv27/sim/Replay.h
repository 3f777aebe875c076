#pragma once
// Recorded cards that the virtual scanner plays back instead of drawing them: a folder of card
// sides with what is printed on them and what their chips hold. Card N of the folder is
// "card-<N>.json" (N from 1, without gaps) naming its two side images beside it:
//
//   {"document": "resident", "readTries": 0,
//    "front": {"side": "id-front", "image": "card-1-front.png"},
//    "back": {"side": "id-back", "image": "card-1-back.png"},
//    "values": {"name": "...", "idNumber": "...", ...},
//    "chip": {"name": "...", "sex": "男", ..., "fingerprint": "<2048 hex digits>"}}
//
// The sides are the card at the design's 300 dpi, upright and cut to its outline (any size is
// scaled to the design's canvas); the scanner lays them on its bed as it lays drawn sides. The
// values are those of the design's placeholders; "chip" is absent on a travel permit.

#include "Card.h"
#include "Imaging.h"

#include <optional>
#include <string>

namespace kv27 {

// "card-<number>.json"
std::string replayCardFile(int number);

// How many cards the folder holds: card-1.json, card-2.json, ... up to the first one missing
// (at most kMaxReplayCards).
int replayCardCount(const std::string& folder);
inline constexpr int kMaxReplayCards = 100000;

struct ReplayedCard {
    Card card; // number and seed are the caller's
    DrawnCard drawn;
};

// Card `number` of the folder, its sides scaled to width x height; nothing (with *error) when its
// file or an image is missing or does not hold what it must.
std::optional<ReplayedCard> readReplayCard(const std::string& folder, int number, int width, int height,
                                           std::string* error);

// Writes the card as card-<number>.json with its sides as card-<number>-front.png and -back.png.
bool writeReplayCard(const std::string& folder, int number, const Card& card, const DrawnCard& drawn,
                     std::string* error);

} // namespace kv27
