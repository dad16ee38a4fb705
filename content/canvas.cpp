/*
 * Draws indexed pictures, blends palettes and supplies repeatable random numbers. Text becomes
 * square dots, and dots, rectangles, circles and ramps all end in Plot, which does the clipping.
 * The blends and the generator keep no state in the canvas.
 */
#include "content/canvas.h"

#include "content/dot_font.h"

namespace vgashow {
namespace {

// One dot of space between letters.
constexpr int kLetterAdvance = kDotLetterWidth + 1;

// Adding 0.5 before the cast rounds to nearest, so 31.5 gives 32; the clamp keeps levels within 6
// bits.
std::uint8_t Level(double level) {
  return static_cast<std::uint8_t>(level < 0.0 ? 0 : level > 63.0 ? 63 : level + 0.5);
}

}  // namespace

std::uint8_t Canvas::At(int x, int y) const {
  // Reading outside gives 0, which lets ScrollerOverlay test the neighbours of edge pixels
  // unchecked.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

void Canvas::Plot(int x, int y, std::uint8_t index) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
          static_cast<std::size_t>(x)] = index;
}

void Canvas::FillRect(int x, int y, int w, int h, std::uint8_t index) {
  for (int row = y; row < y + h; ++row)
    for (int column = x; column < x + w; ++column) Plot(column, row, index);
}

void Canvas::FillCircle(int cx, int cy, int radius, std::uint8_t index) {
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if (dx * dx + dy * dy <= radius * radius) Plot(cx + dx, cy + dy, index);
}

void Canvas::FillRowRamp(int rows, std::uint8_t first, std::uint8_t last) {
  // Counts the steps between rows; a single row would otherwise divide by zero. FirstTitle repeats
  // this ramp's formula for row 80, 1 + 80 * 126 / 479 = 22, so change both together.
  const int steps = rows > 1 ? rows - 1 : 1;
  for (int y = 0; y < rows; ++y)
    FillRect(0, y, width_, 1, static_cast<std::uint8_t>(first + y * (last - first) / steps));
}

void Canvas::DrawText(std::string_view text, int x, int y, int scale, std::uint8_t first_index,
                      int index_step) {
  for (std::size_t n = 0; n < text.size(); ++n) {
    const DotLetter* letter = FindDotLetter(text[n]);
    if (letter == nullptr) continue;
    const int left = x + static_cast<int>(n) * kLetterAdvance * scale;
    for (int row = 0; row < kDotLetterRows; ++row) {
      const auto index = static_cast<std::uint8_t>(first_index + row * index_step);
      for (int dot = 0; dot < kDotLetterWidth; ++dot)
        if (HasDot(*letter, row, dot))
          FillRect(left + dot * scale, y + row * scale, scale, scale, index);
    }
  }
}

int Canvas::TextWidth(std::string_view text, int scale) {
  if (text.empty()) return 0;
  // The last letter has no gap after it, hence the - 1; centred text relies on this.
  return (static_cast<int>(text.size()) * kLetterAdvance - 1) * scale;
}

void BlendPaletteRange(Palette& palette, int first, int last, Rgb6 from, Rgb6 to) {
  // A one-entry range takes `from` and avoids dividing by zero.
  const int span = last > first ? last - first : 1;
  for (int entry = first; entry <= last; ++entry) {
    const double t = static_cast<double>(entry - first) / span;
    const auto at = static_cast<std::size_t>(entry) * 3;
    palette[at] = Level(from.red + (to.red - from.red) * t);
    palette[at + 1] = Level(from.green + (to.green - from.green) * t);
    palette[at + 2] = Level(from.blue + (to.blue - from.blue) * t);
  }
}

// Shift order and sizes fix the sequence, and so the content: state 1 gives 270369. A zero state
// would stay zero, so the constructor replaces it.
std::uint32_t ContentRandom::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

}  // namespace vgashow
