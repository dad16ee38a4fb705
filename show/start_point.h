#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "music/music_system.h"

namespace vgashow {

// Where a run of the show begins: the moment the music reaches row `row` of
// order position `position` on a run from the start. Everything the show
// holds at that moment (palettes, work buffers, effect state, the random
// generator, the music's channels) is what the whole show computed up to it.
struct StartPoint {
  std::uint16_t position = 0;
  std::uint16_t row = 0;

  friend bool operator==(const StartPoint&, const StartPoint&) = default;
  MusicInfo Row() const { return {position, row}; }
};

// "P" (row 0) or "P:R", positions 0 to 255 and rows 0 to 63, all of `text`.
std::optional<StartPoint> ParseStartPoint(std::string_view text);

// "P:R".
std::string StartPointText(const StartPoint& start);

// The first title fades in from the music's first row, so a start at
// position 0, row 0 is no later than the show's beginning: such a run is the
// whole show, start-up and all.
bool StartsAtTheBeginning(const StartPoint& start);

// The words for a start point the music never reaches before the show ends.
std::string NeverReachedNote(const StartPoint& start);

// Where each of the twelve scenes begins: the order position at which the
// script shows its first picture (its wait for that position ends then; the
// first scene's at the music's start, the eleventh's as the lightning ends).
inline constexpr std::array<StartPoint, 12> kSceneStarts{{
    {0, 0},
    {1, 0},
    {2, 0},
    {3, 0},
    {4, 0},
    {6, 0},
    {7, 0},
    {9, 0},
    {10, 0},
    {14, 0},
    {16, 0},
    {17, 0},
}};

}  // namespace vgashow
