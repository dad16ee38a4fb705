#pragma once

#include <cstdint>

namespace vgashow::testing {

// The picture-stream record types by what they hold: how the pixels are
// coded (escape runs, threshold runs, raw bytes), the order they are laid
// down in (rows, or columns top to bottom) and whether a palette comes
// first.
inline constexpr std::uint8_t kEscapeRowsWithPalette = 0;
inline constexpr std::uint8_t kEscapeColumnsWithPalette = 1;
inline constexpr std::uint8_t kEscapeRows = 2;
inline constexpr std::uint8_t kEscapeColumns = 3;
inline constexpr std::uint8_t kThresholdRowsWithPalette = 4;
inline constexpr std::uint8_t kThresholdColumnsWithPalette = 5;
inline constexpr std::uint8_t kThresholdRows = 6;
inline constexpr std::uint8_t kThresholdColumns = 7;
inline constexpr std::uint8_t kRawWithPalette = 8;
inline constexpr std::uint8_t kRaw = 9;

constexpr bool CarriesPalette(std::uint8_t type) {
  return type == kEscapeRowsWithPalette || type == kEscapeColumnsWithPalette ||
         type == kThresholdRowsWithPalette || type == kThresholdColumnsWithPalette ||
         type == kRawWithPalette;
}
constexpr bool RunsInColumns(std::uint8_t type) {
  return type <= kThresholdColumns && type % 2 == 1;
}
constexpr bool IsRaw(std::uint8_t type) {
  return type == kRawWithPalette || type == kRaw;
}
constexpr bool UsesEscapeCoding(std::uint8_t type) {
  return type <= kEscapeColumns;
}

}  // namespace vgashow::testing
