#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/display_snapshot.h"

namespace vgashow {

// The display behind a canvas of the page. Each published picture that
// differs from the one before is turned into RGBA at the mode's own size
// (the DAC's 6-bit levels widened) and handed to the page, which paints the
// newest one at its next animation frame; the page scales the canvas to the
// 4:3 area with sharp pixels. The pictures go out of two buffers in turn, so
// the one handed over before stays whole while the page looks at both (it
// keeps a picture that would otherwise never be painted; see the page).
class WebDisplayBackend final : public DisplayBackend {
 public:
  std::uint16_t OpenGraphics() override;
  void CloseGraphics() override;
  void Publish(const DisplayFrameView& frame) override;

 private:
  DisplaySnapshot shown_;
  std::array<std::vector<std::uint32_t>, 2> rgba_;
  std::size_t next_rgba_ = 0;
};

// The canvas's ImageData pixel: red, green, blue, alpha 255, in memory order.
inline constexpr PixelLayout kCanvasLayout{
    4, {PixelByte::kRed, PixelByte::kGreen, PixelByte::kBlue, PixelByte::kFiller}, 0xFF};

}  // namespace vgashow
