/*
 * Keeps the picture memories, the DAC and the 4 KB window in step as the show changes modes. A
 * graphics mode set clears the picture it enters and loads the default colours; each completed
 * mode set also puts the window back to position 0. The window pointer is derived from mode and
 * position together, so it is recomputed after either changes. Views point straight into this
 * memory rather than copying it.
 */
#include "platform/display.h"

#include <algorithm>

namespace vgashow {
namespace {

// The VGA BIOS's 256-colour default: the 16 text colours, a 16-step grey
// ramp, then nine 24-step hue wheels (three saturations at each of three
// intensities), then 8 blacks.
DacLevels BuildDefaultDac() {
  DacLevels dac{};
  static constexpr std::uint8_t kText[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t kGrey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                             28, 32, 36, 40, 45, 50, 56, 63};
  static constexpr std::uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // The hue wheel as indices into a row of kLevels, red, green, blue.
  static constexpr std::uint8_t kWheel[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  // One running index fills the tables without gaps: 48 bytes of text colours, 48 of greys and 648
  // of hues, 744 of the 768 in all.
  std::size_t at = 0;
  for (const auto& colour : kText) {
    for (std::uint8_t level : colour) dac[at++] = level;
  }
  for (std::uint8_t level : kGrey) {
    for (int c = 0; c < 3; ++c) dac[at++] = level;
  }
  for (const auto& levels : kLevels) {
    for (const auto& hue : kWheel) {
      // With the second row of kLevels, the hue {1, 0, 4} gives the levels 39, 31, 63.
      for (std::uint8_t index : hue) dac[at++] = levels[index];
    }
  }
  return dac;  // the last 8 entries stay black
}

}  // namespace

const DacLevels& DefaultDacLevels() {
  // Built on the first call and shared by later ones.
  static const DacLevels dac = BuildDefaultDac();
  return dac;
}

Display::Display(DisplayBackend& backend) : backend_(backend) {}

std::uint16_t Display::SetVbeMode() {
  const std::uint16_t status = backend_.OpenGraphics();
  // A refused mode set returns before anything changes: mode, pictures, colours and window stay as
  // they were.
  if (status != kVbeStatusOk) return status;
  memory_->mode = VideoMode::kVbe640x480;
  memory_->title.fill(0);
  LoadDefaultDac();
  window_position_ = 0;
  UpdateWindow();
  return status;
}

void Display::SetVbeWindow(std::uint16_t position) {
  window_position_ = position;
  UpdateWindow();
}

void Display::SetBiosMode(std::uint8_t mode) {
  if (mode == 0x13) {
    // The backend is asked to open only when coming from text; a change from 640x480 makes no
    // backend call.
    if (memory_->mode == VideoMode::kText) backend_.OpenGraphics();
    memory_->mode = VideoMode::kVga320x200;
    memory_->screen.fill(0);
    LoadDefaultDac();
  } else {
    memory_->mode = VideoMode::kText;
    backend_.CloseGraphics();
  }
  window_position_ = 0;
  UpdateWindow();
}

void Display::SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue) {
  // Index 255 starts at byte 765, so its three levels end exactly at the array's last byte.
  std::uint8_t* entry = &memory_->dac[std::size_t{index} * 3];
  entry[0] = red & 0x3F;
  entry[1] = green & 0x3F;
  entry[2] = blue & 0x3F;
}

DisplayFrameView Display::View() const {
  DisplayFrameView view;
  view.mode = memory_->mode;
  view.dac = &memory_->dac;
  switch (memory_->mode) {
    case VideoMode::kVga320x200:
      view.pixels = memory_->screen.data();
      view.pixel_bytes = kScreenBytes;
      view.width = kScreenWidth;
      view.height = kScreenHeight;
      break;
    case VideoMode::kVbe640x480:
      view.pixels = memory_->title.data();
      view.pixel_bytes = kTitleBytes;
      view.width = kTitleWidth;
      view.height = kTitleHeight;
      break;
    // Text leaves the view's null pixels and zero sizes in place, but the DAC is still handed
    // over.
    case VideoMode::kText:
      break;
  }
  return view;
}

void Display::Publish() {
  backend_.Publish(View());
}

void Display::LoadDefaultDac() {
  memory_->dac = DefaultDacLevels();
}

void Display::UpdateWindow() {
  const std::size_t start = std::size_t{window_position_} * kWindowBytes;
  // The title picture is exactly 75 windows long: position 74 starts at 303,104 and is a full 4096
  // bytes, while position 75 starts at 307,200 and gives none.
  if (memory_->mode == VideoMode::kVbe640x480 && start < kTitleBytes) {
    window_ = memory_->title.data() + start;
    window_bytes_ = std::min(kWindowBytes, kTitleBytes - start);
  } else {
    window_ = nullptr;
    window_bytes_ = 0;
  }
}

}  // namespace vgashow
