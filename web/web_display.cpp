#include "web/web_display.h"

#include <emscripten.h>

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

// The page always has its canvas: the 640x480 mode can be had.
std::uint16_t WebDisplayBackend::OpenGraphics() {
  return kVbeStatusOk;
}

void WebDisplayBackend::CloseGraphics() {
  shown_.Take(DisplayFrameView{});
  VgashowPageShowText();
}

void WebDisplayBackend::Publish(const DisplayFrameView& frame) {
  if (frame.mode == VideoMode::kText || frame.pixels == nullptr || frame.dac == nullptr) {
    if (shown_.mode != VideoMode::kText) CloseGraphics();
    return;
  }
  if (shown_.Shows(frame)) return;
  shown_.Take(frame);
  if (shown_.pixels.empty()) {
    // A view whose size does not match its pixels shows nothing.
    VgashowPageShowText();
    return;
  }
  std::vector<std::uint32_t>& rgba = rgba_.at(next_rgba_);
  next_rgba_ = 1 - next_rgba_;
  rgba.resize(shown_.pixels.size());
  IndicesToWords(shown_.pixels.data(), shown_.width, shown_.height,
                 DacToWords(shown_.dac, kCanvasLayout),
                 reinterpret_cast<std::uint8_t*>(rgba.data()), std::ptrdiff_t{shown_.width} * 4);
  VgashowPageShowFrame(rgba.data(), shown_.width, shown_.height);
}

}  // namespace vgashow
