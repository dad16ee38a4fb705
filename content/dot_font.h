#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vgashow {

// The one font of the system: letters of 5x7 dots on a baseline, with one
// more row below it for the tails of g, j, p, q, y and the comma. The
// default show draws its titles in it and the renderer its sheet's labels.
inline constexpr int kDotLetterWidth = 5;
inline constexpr int kDotLetterRows = 8;

// A letter's rows, top first; in each, the leftmost dot in bit 4.
using DotLetter = std::array<std::uint8_t, kDotLetterRows>;

// The letter of a printable ASCII character (space to '~'); nullptr for any
// other byte.
const DotLetter* FindDotLetter(char character);

// Whether dot `dot` (0 the leftmost) of row `row` is set.
constexpr bool HasDot(const DotLetter& letter, int row, int dot) {
  return ((letter[static_cast<std::size_t>(row)] >> (kDotLetterWidth - 1 - dot)) & 1) != 0;
}

}  // namespace vgashow
