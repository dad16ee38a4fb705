#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"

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
  bool SameAsLast(const DisplayFrameView& frame) const;

  VideoMode mode_ = VideoMode::kText;
  DacLevels dac_{};
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint32_t> rgba_;
};

// Indexed pixels through the DAC into RGBA words as the canvas reads them
// (red in the lowest byte, alpha 255): `rgba` holds as many words as
// `indices` holds bytes.
void IndexedToRgba(const std::uint8_t* indices, std::size_t count, const DacLevels& dac,
                   std::uint32_t* rgba);

}  // namespace vgashow
