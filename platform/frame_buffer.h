#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vgashow {

class Platform;

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kScreenBytes = 64000;

// One 320x200 picture, the 320x200 mode's display memory or a work buffer: a
// palette index per pixel, 320 bytes a row, row 0 on top, no gaps.
using FrameBuffer = std::array<std::uint8_t, kScreenBytes>;

// Copies all 64,000 bytes of `source` over `destination`.
inline void CopyBuffer(const FrameBuffer& source, FrameBuffer& destination) {
  destination = source;
}

// Sets all 64,000 bytes to 0.
inline void ClearBuffer(FrameBuffer& buffer) {
  buffer.fill(0);
}

// The show's copy: like the plain one, and when the destination is the
// Screen, paced and published as a whole copy to the Screen.
void CopyBuffer(Platform& platform, const FrameBuffer& source, FrameBuffer& destination);

inline constexpr int kWorkBufferCount = 7;

// The seven off-screen buffers, WorkBuffer1 to WorkBuffer7. They are
// allocated and cleared one after another at start-up and freed in the same
// order at the end.
class WorkBuffers {
 public:
  // Allocates the next buffer (WorkBuffer1 first) and clears it. Out of
  // memory is run-time error 203.
  void AllocateNext();
  // Frees them all, WorkBuffer1 first.
  void FreeAll();
  int Count() const { return count_; }
  // n from 1 to 7; a buffer not allocated is run-time error 204.
  FrameBuffer& WorkBuffer(int n);

 private:
  std::array<std::unique_ptr<FrameBuffer>, kWorkBufferCount> buffers_{};
  int count_ = 0;
};

}  // namespace vgashow
