#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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

// The words for a start point that does not parse; `what` names where it
// came from ("VGASHOW_FROM", "--from", "start point").
std::string BadStartPointNote(std::string_view what, std::string_view text);

// Whether the module file reaches `start` before the show ends: nothing
// when it does (or when it cannot be read, which the show itself reports
// as the music system's error), else NeverReachedNote.
std::optional<std::string> CheckStartPoint(const StartPoint& start,
                                           const std::filesystem::path& module_file);

// The twelve scenes: where each begins, the order position at which the
// script shows its first picture (its wait for that position ends then; the
// first scene's at the music's start, the eleventh's as the lightning ends);
// a row at whose end its picture stands (after its fade, in the thick of its
// smoke, the zoom as it passes the picture's natural size), the moment the
// contact sheet shows of it; and what it shows. The page's row of scenes is made
// from this table too (cmake/scenes.cmake reads its lines, one scene a line).
struct Scene {
  StartPoint start;
  StartPoint stands;
  std::string_view name;
};
inline constexpr std::array<Scene, 12> kScenes{{
    {{0, 0}, {0, 40}, "first title"},
    {{1, 0}, {1, 40}, "first picture"},
    {{2, 0}, {2, 20}, "smoke"},
    {{3, 0}, {3, 40}, "second title"},
    {{4, 0}, {5, 32}, "zoom scroller"},
    {{6, 0}, {6, 16}, "two pictures"},
    {{7, 0}, {7, 32}, "turning colours"},
    {{9, 0}, {9, 20}, "smoke and flash"},
    {{10, 0}, {11, 1}, "zoom"},
    {{14, 0}, {15, 8}, "lightning"},
    {{16, 0}, {16, 20}, "tenth picture"},
    {{17, 0}, {17, 52}, "last picture"},
}};

}  // namespace vgashow
