#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "music/music_system.h"

namespace vgashow {

// Whether the module, played once through from order position 0, row 0, as
// the player plays it, reaches row `target` before it first reports
// position `end_position`, or plays to its end, or loops back. Every
// channel plays its commands (the player leaves out those of a muted
// channel, the jumps and breaks among them, which would change the order
// of rows) at no volume, with every sample muted. The sound, at 8,000 Hz in
// one channel, is thrown away. Nothing when the bytes are no module the
// player can load, or when half an hour of music has not told.
std::optional<bool> ModuleReachesRow(std::span<const std::uint8_t> bytes, MusicInfo target,
                                     std::uint16_t end_position);

// How many rows (changes of order or row) the module plays in one pass, to
// its end or to where it loops back; nothing when the bytes are no module
// the player can load, or when the pass is longer than half an hour. From any moment of an
// endless play, every row it will ever report again comes within this many
// row changes: after the first pass it only plays the rows of that pass,
// in the same order, round and round.
std::optional<std::int64_t> RowsInOnePass(std::span<const std::uint8_t> bytes);

// Both answers from one load and one play: ModuleReachesRow's for `target`
// and `end_position`, and RowsInOnePass's, each exactly as its own scan
// gives it.
struct StartPointScan {
  std::optional<bool> reaches;
  std::optional<std::int64_t> pass_rows;
};
StartPointScan ScanStartPointAndPass(std::span<const std::uint8_t> bytes, MusicInfo target,
                                     std::uint16_t end_position);

// ModuleReachesRow for the module in the named file; nothing when it cannot be read
// (the show then reports that itself, as always).
std::optional<bool> ModuleFileReachesRow(const char* file_name, MusicInfo target,
                                         std::uint16_t end_position);

}  // namespace vgashow
