#pragma once

#include <cstddef>
#include <cstdint>

#include "data/channels.h"
#include "platform/display.h"
#include "screen/palette.h"

namespace vgashow {

// The 4 KB window onto the 640x480 display memory, as the title loader
// drives it.
class TitleWindow {
 public:
  virtual ~TitleWindow() = default;
  // Moves the window to byte position * 4096 of display memory.
  virtual void MoveTo(std::uint16_t position) = 0;
  // The part of the window at its current position that lies inside display
  // memory: up to 4096 bytes, none past the end.
  virtual std::uint8_t* Bytes() = 0;
  virtual std::size_t ByteCount() const = 0;
};

// The window of a Display.
class DisplayTitleWindow final : public TitleWindow {
 public:
  explicit DisplayTitleWindow(Display& display) : display_(display) {}
  void MoveTo(std::uint16_t position) override { display_.SetVbeWindow(position); }
  std::uint8_t* Bytes() override { return display_.Window(); }
  std::size_t ByteCount() const override { return display_.WindowBytes(); }

 private:
  Display& display_;
};

// Draws the next 640x480 PCX picture of `title_file` into the display's
// 640x480 memory through its 4 KB window, moving the window (TitleBank) as
// pixels fall due in the next bank, then reads the picture's palette into
// PicturePalette at 6 bits per level.
void LoadTitlePicture(DataFile& title_file, Display& display, std::uint16_t& title_bank,
                      Palettes& palettes);

// The same through any window.
void LoadTitlePicture(DataFile& title_file, TitleWindow& window, std::uint16_t& title_bank,
                      Palettes& palettes);

}  // namespace vgashow
