#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/display.h"

namespace vgashow {

class Platform;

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
