#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/frame_buffer.h"

namespace vgashow {

inline constexpr int kTitleWidth = 640;
inline constexpr int kTitleHeight = 480;
inline constexpr std::size_t kTitleBytes = 640 * 480;
// The 640x480 mode is reached through a window whose position counts in
// steps of 4 KB; only the first 4 KB of the window are used.
inline constexpr std::size_t kWindowBytes = 4096;
inline constexpr std::size_t kDacBytes = 768;

// 256 DAC entries of 6-bit red, green and blue levels.
using DacLevels = std::array<std::uint8_t, kDacBytes>;

enum class VideoMode { kText, kVga320x200, kVbe640x480 };

// Status words of the 640x480 mode set: 0x4F in the low byte says the
// function exists, 0x00 in the high byte that it succeeded.
inline constexpr std::uint16_t kVbeStatusOk = 0x004F;
inline constexpr std::uint16_t kVbeStatusFailed = 0x014F;

// The visible state handed from the show thread to whoever presents it: a
// view of display memory, valid only during the call that receives it.
struct DisplayFrameView {
  VideoMode mode = VideoMode::kText;
  const DacLevels* dac = nullptr;
  // 64,000 bytes in the 320x200 mode, 307,200 in the 640x480 mode, none in text.
  const std::uint8_t* pixels = nullptr;
  std::size_t pixel_bytes = 0;
  int width = 0;
  int height = 0;
};

// What stands behind the display memory: a window on a real screen, or
// nothing (tests, the renderer). Called on the show's thread.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Asks for the 640x480 picture to be shown; returns the mode set's status
  // word (kVbeStatusOk when the mode can be had).
  virtual std::uint16_t OpenGraphics() = 0;
  // The display went back to text: close whatever shows the pictures.
  virtual void CloseGraphics() = 0;
  // Takes a copy of the visible state; must not block for long.
  virtual void Publish(const DisplayFrameView& frame) = 0;
  // Why the 640x480 mode could not be had, in plain words.
  virtual std::string FailureReason() const { return {}; }
};

// The display hardware as the show sees it: the 320x200 and 640x480 display
// memories, the DAC and the window of the 640x480 mode. Writes only change
// memory; Publish() hands the visible state to the backend.
class Display {
 public:
  explicit Display(DisplayBackend& backend);

  // VBE mode 0x101: clears display memory, loads the default colours and
  // returns the status word.
  std::uint16_t SetVbeMode();
  // Moves the 4 KB window of the 640x480 mode to byte position * 4096.
  void SetVbeWindow(std::uint16_t position);
  // BIOS mode 0x13 (320x200) or 0x03 (text); any other mode is taken as text.
  void SetBiosMode(std::uint8_t mode);
  // A DAC entry: index, then red, green, blue. Levels keep their low 6 bits,
  // as the DAC does.
  void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

  // The 320x200 display memory.
  FrameBuffer& Screen() { return memory_->screen; }
  // The part of the current 4 KB window that lies inside the 640x480 display
  // memory: kWindowBytes bytes, or none when the window is moved past its end.
  std::uint8_t* Window() { return window_; }
  std::size_t WindowBytes() const { return window_bytes_; }

  VideoMode Mode() const { return memory_->mode; }
  const DacLevels& Dac() const { return memory_->dac; }
  const std::uint8_t* TitleMemory() const { return memory_->title.data(); }
  // What Publish() would hand over now.
  DisplayFrameView View() const;
  std::uint16_t WindowPosition() const { return window_position_; }
  std::string FailureReason() const { return backend_.FailureReason(); }

  // Hands the visible picture and the DAC to the backend.
  void Publish();

 private:
  struct Memory {
    VideoMode mode = VideoMode::kText;
    DacLevels dac{};
    FrameBuffer screen{};
    std::array<std::uint8_t, kTitleBytes> title{};
  };

  void LoadDefaultDac();
  void UpdateWindow();

  DisplayBackend& backend_;
  std::unique_ptr<Memory> memory_ = std::make_unique<Memory>();
  std::uint16_t window_position_ = 0;
  std::uint8_t* window_ = nullptr;
  std::size_t window_bytes_ = 0;
};

// A 6-bit DAC level as an 8-bit colour component.
constexpr std::uint8_t WidenDacLevel(std::uint8_t level) {
  return static_cast<std::uint8_t>((level << 2) | (level >> 4));
}

// The colours a VGA card loads into the DAC at a mode set.
const DacLevels& DefaultDacLevels();

}  // namespace vgashow
