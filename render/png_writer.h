#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "platform/display.h"

namespace vgashow {

// An 8-bit indexed PNG file (colour type 3) with a full 256-entry palette:
// `indices` holds width * height palette indices, rows tightly packed, row 0
// on top; `rgb_palette` holds 256 entries of red, green, blue at 8 bits.
// Throws std::invalid_argument when a side is below 1 or a pointer is null,
// and std::runtime_error naming the file and the reason when it cannot be
// written; a file left half written is removed.
void WriteIndexedPng(const std::filesystem::path& path, int width, int height,
                     const std::uint8_t* indices, const std::array<std::uint8_t, 768>& rgb_palette);

// An 8-bit RGB PNG file (colour type 2): `rgb` holds width * height pixels
// of red, green, blue, rows tightly packed (width * 3 bytes), row 0 on top.
// Fails as WriteIndexedPng does.
void WriteRgbPng(const std::filesystem::path& path, int width, int height, const std::uint8_t* rgb);

// DAC levels (6 bits) widened to 8 bits the way the display shows them
// (WidenDacLevel on each), as a PNG palette.
std::array<std::uint8_t, 768> WidenDac(const DacLevels& dac);

}  // namespace vgashow
