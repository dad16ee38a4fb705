#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace vgashow {

// One picture as the show published it: the mode, the size, the DAC and a
// copy of the visible display memory, width * height palette indices (none
// in text mode). What the window presents, the renderer writes into its
// files and the page paints.
struct DisplaySnapshot {
  VideoMode mode = VideoMode::kText;
  int width = 0;
  int height = 0;
  DacLevels dac{};
  std::vector<std::uint8_t> pixels;

  // Becomes a copy of `view`. A view whose size does not match its pixels
  // is taken as a blank picture (text mode, no pixels), and a view without
  // a DAC as an all-black DAC. The pixel memory is reused: a snapshot that
  // has room for 640x480 takes any view without allocating.
  void Take(const DisplayFrameView& view);
  // Whether taking `view` would leave this snapshot as it is, without
  // taking it: the same mode, size, DAC and pixels.
  bool Shows(const DisplayFrameView& view) const;

  friend bool operator==(const DisplaySnapshot&, const DisplaySnapshot&) = default;
};

// Which colour each byte of an output pixel carries.
enum class PixelByte : std::uint8_t { kRed, kGreen, kBlue, kFiller };

// The bytes of one output pixel in memory order: three (packed RGB, as
// files want it) or four (a 32-bit framebuffer, texture or canvas word,
// with an unused or alpha byte that always holds `filler`).
struct PixelLayout {
  int bytes_per_pixel = 3;
  std::array<PixelByte, 4> bytes{PixelByte::kRed, PixelByte::kGreen, PixelByte::kBlue,
                                 PixelByte::kFiller};
  std::uint8_t filler = 0;
};

// The 256 colours of a DAC as words of a pixel layout: the first
// layout.bytes_per_pixel bytes of each word, in memory, are the pixel's
// bytes, each 6-bit level widened to 8 bits (WidenDacLevel); any byte past
// them is 0.
using DacWords = std::array<std::uint32_t, 256>;
DacWords DacToWords(const DacLevels& dac, const PixelLayout& layout);

// Each palette index of `indices` (width * height of them, rows tightly
// packed) as its word of `words`: row y at `out` + y * `pitch` bytes, 4
// bytes a pixel.
void IndicesToWords(const std::uint8_t* indices, int width, int height, const DacWords& words,
                    std::uint8_t* out, std::ptrdiff_t pitch);

}  // namespace vgashow
