#include "web/web_display.h"

#include <emscripten.h>

#include <algorithm>
#include <array>

namespace vgashow {
namespace {

// clang-format off
EM_JS(void, VgashowPageShowFrame, (const std::uint32_t* rgba, int width, int height), {
  globalThis.vgashowPage.showFrame(rgba, width, height);
});
EM_JS(void, VgashowPageShowText, (), {
  globalThis.vgashowPage.showText();
});
// clang-format on

}  // namespace

void IndexedToRgba(const std::uint8_t* indices, std::size_t count, const DacLevels& dac,
                   std::uint32_t* rgba) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t entry = 0; entry < colours.size(); ++entry) {
    const std::uint32_t red = WidenDacLevel(dac[3 * entry]);
    const std::uint32_t green = WidenDacLevel(dac[3 * entry + 1]);
    const std::uint32_t blue = WidenDacLevel(dac[3 * entry + 2]);
    colours[entry] = red | (green << 8) | (blue << 16) | 0xFF000000u;
  }
  for (std::size_t n = 0; n < count; ++n) rgba[n] = colours[indices[n]];
}

// The page always has its canvas: the 640x480 mode can be had.
std::uint16_t WebDisplayBackend::OpenGraphics() {
  return kVbeStatusOk;
}

void WebDisplayBackend::CloseGraphics() {
  mode_ = VideoMode::kText;
  pixels_.clear();
  VgashowPageShowText();
}

bool WebDisplayBackend::SameAsLast(const DisplayFrameView& frame) const {
  return frame.mode == mode_ && frame.pixel_bytes == pixels_.size() && *frame.dac == dac_ &&
         std::equal(frame.pixels, frame.pixels + frame.pixel_bytes, pixels_.begin());
}

void WebDisplayBackend::Publish(const DisplayFrameView& frame) {
  if (frame.mode == VideoMode::kText || frame.pixels == nullptr || frame.dac == nullptr) {
    if (mode_ != VideoMode::kText) CloseGraphics();
    return;
  }
  if (SameAsLast(frame)) return;
  mode_ = frame.mode;
  dac_ = *frame.dac;
  pixels_.assign(frame.pixels, frame.pixels + frame.pixel_bytes);
  rgba_.resize(frame.pixel_bytes);
  IndexedToRgba(frame.pixels, frame.pixel_bytes, dac_, rgba_.data());
  VgashowPageShowFrame(rgba_.data(), frame.width, frame.height);
}

}  // namespace vgashow
