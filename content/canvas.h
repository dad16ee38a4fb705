#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "screen/palette.h"

namespace vgashow {

// An indexed picture of any size to draw the default content on, with the
// few drawing steps the content needs. Drawing outside it is clipped.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(Size(width, height)) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

  std::uint8_t At(int x, int y) const;
  void Plot(int x, int y, std::uint8_t index);
  void FillRect(int x, int y, int w, int h, std::uint8_t index);
  void FillCircle(int cx, int cy, int radius, std::uint8_t index);
  // Rows 0 to `rows` - 1 each in one index, stepping evenly from `first`
  // on the top row to `last` on the bottom one: a sky or a backdrop.
  void FillRowRamp(int rows, std::uint8_t first, std::uint8_t last);
  // Draws `text` in the dot letters (content/dot_font.h), each dot a square
  // of `scale` pixels, one dot of space between letters, with its top-left
  // corner at (x, y). Dot rows take indices `first_index` + row *
  // `index_step`, for a gradient down the letters. A byte the font lacks
  // leaves its place empty.
  void DrawText(std::string_view text, int x, int y, int scale, std::uint8_t first_index,
                int index_step);
  // The width DrawText gives `text` at `scale`.
  static int TextWidth(std::string_view text, int scale);

 private:
  static std::size_t Size(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// A 6-bit colour level per component.
struct Rgb6 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// Sets entries `first` to `last` of `palette` to a straight blend from
// `from` to `to`, both ends included.
void BlendPaletteRange(Palette& palette, int first, int last, Rgb6 from, Rgb6 to);

// A small deterministic generator for the content (a 32-bit xorshift), so
// the files are the same bytes on every machine and every run.
class ContentRandom {
 public:
  explicit ContentRandom(std::uint32_t seed) : state_(seed == 0 ? 1 : seed) {}
  std::uint32_t Next();
  // A whole number from 0 to n - 1; n must be at least 1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_ = 1;
};

}  // namespace vgashow
