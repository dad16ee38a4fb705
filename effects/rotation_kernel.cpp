/*
 * Turns a palette in place by shifting its bytes down one entry.
 */
#include "effects/rotation_kernel.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vgashow {

void RotatePalette(Palette& palette) {
  constexpr std::size_t kEntryBytes = 3;
  // Saved first, since the copy below overwrites entry 1; it returns as entry 255.
  const std::array<std::uint8_t, kEntryBytes> first = {palette[3], palette[4], palette[5]};
  // Entries 2 to 255 move down onto 1 to 254.
  std::copy(palette.begin() + 2 * kEntryBytes, palette.end(), palette.begin() + kEntryBytes);
  std::copy(first.begin(), first.end(), palette.end() - kEntryBytes);
}

}  // namespace vgashow
