#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/display_snapshot.h"

namespace vgashow {

// A rectangle of window pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The largest 4:3 rectangle that fits a window of this size, centred; the
// rest of the window stays black. Both modes fill it, 320x200 stretched as a
// CRT showed it.
PixelRect FitFourByThree(int window_width, int window_height);

// How many times a picture side of `source` pixels is first enlarged with
// nearest-pixel sampling before a smooth scale to `target` pixels. At least
// the final scale rounded up, so the smooth scale only shrinks and blends no
// more than one window pixel at each edge between two picture pixels; and,
// up to 4 times, enough that the window pixel holding a picture pixel's
// centre is never blended with a neighbour (that needs target / (target -
// source)), which keeps small scales such as 640 to 800 crisp.
int PreScaleFactor(int source, int target);

// The window's sharp scaling done on the CPU, for pictures written to files:
// an indexed picture of source_width x source_height, converted through the
// DAC, fills FitFourByThree(target_width, target_height) of an RGB image of
// the target size, and the rest of it is black. Inside the area the picture
// is scaled the way the window does it: enlarged on each axis by
// PreScaleFactor(source, area) with nearest-pixel sampling, then scaled to
// the area with linear filtering, clamped at the edges, with texel centres
// at +0.5 as OpenGL samples them. The sampling positions and weights are
// worked out once, at construction.
class SharpScaler {
 public:
  // Every size at least 1; throws std::invalid_argument otherwise.
  SharpScaler(int source_width, int source_height, int target_width, int target_height);

  int SourceWidth() const { return source_width_; }
  int SourceHeight() const { return source_height_; }
  int TargetWidth() const { return target_width_; }
  int TargetHeight() const { return target_height_; }
  // Where the picture lands in the target image.
  const PixelRect& Area() const { return area_; }

  // `indices`: SourceWidth() * SourceHeight() palette indices, rows tightly
  // packed, row 0 on top. `rgb`: room for TargetWidth() * TargetHeight() * 3
  // bytes, filled as red, green, blue, rows tightly packed. A 6-bit level v
  // becomes (v << 2) | (v >> 4). Safe to call from several threads at once.
  void Scale(const std::uint8_t* indices, const DacLevels& dac, std::uint8_t* rgb) const;
  // The same picture in another pixel layout, row y at `out` + y * `pitch`
  // bytes (pitch at least TargetWidth() pixels). Black is 0 in every colour
  // byte. Throws std::invalid_argument for a layout of other than 3 or 4
  // bytes a pixel.
  void Scale(const std::uint8_t* indices, const DacLevels& dac, const PixelLayout& layout,
             std::uint8_t* out, std::ptrdiff_t pitch) const;

 private:
  // One output column or row: a blend of source pixels `first` and `second`
  // (on the same axis), `second` weighted `weight` / 65536.
  struct Tap {
    int first = 0;
    int second = 0;
    std::uint32_t weight = 0;
  };

  static std::vector<Tap> Taps(int source, int target);
  void ScaleWords(const std::uint8_t* indices, const DacWords& words, const PixelLayout& layout,
                  std::uint8_t* out, std::ptrdiff_t pitch) const;
  template <int kLanes>
  void ScaleLanes(const std::uint8_t* indices, const DacLevels& dac, const PixelLayout& layout,
                  std::uint8_t* out, std::ptrdiff_t pitch) const;

  int source_width_ = 0;
  int source_height_ = 0;
  int target_width_ = 0;
  int target_height_ = 0;
  PixelRect area_;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  // No output column blends two source columns (a whole-number scale
  // across, such as 320 or 640 to 1280): every output row is then made of
  // whole DAC words, and a row blend of them is exact in 8 bits.
  bool columns_unblended_ = false;
};

}  // namespace vgashow
