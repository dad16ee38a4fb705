#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/display_snapshot.h"

namespace vgashow {

// The display behind a canvas of the page. Each published picture that
// differs from the one before is turned into RGBA at the mode's own size
// (the DAC's 6-bit levels widened) and handed to the page, which paints the
// newest one at its next animation frame; the page scales the canvas to the
// 4:3 area with sharp pixels.
class WebDisplayBackend final : public DisplayBackend {
 public:
  std::uint16_t OpenGraphics() override;
  void CloseGraphics() override;
  void Publish(const DisplayFrameView& frame) override;

 private:
  DisplaySnapshot shown_;
  std::vector<std::uint32_t> rgba_;
};

// The canvas's ImageData pixel: red, green, blue, alpha 255, in memory order.
inline constexpr PixelLayout kCanvasLayout{
    4, {PixelByte::kRed, PixelByte::kGreen, PixelByte::kBlue, PixelByte::kFiller}, 0xFF};

}  // namespace vgashow
