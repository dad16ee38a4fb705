/*
 * Hands out numbered heap pictures, turning exhaustion and bad numbers into run-time errors, and
 * tells the platform when a copy lands on the Screen.
 */
#include "platform/frame_buffer.h"

#include <new>

#include "platform/fatal.h"
#include "platform/platform.h"

namespace vgashow {
namespace {
constexpr ErrorPlace kAllocatePlace{0x1000, 0x00D2};
constexpr ErrorPlace kBufferPlace{0x1000, 0x0121};
}  // namespace

void CopyBuffer(Platform& platform, const FrameBuffer& source, FrameBuffer& destination) {
  CopyBuffer(source, destination);
  if (&destination == &platform.display().Screen()) platform.ScreenCopied();
}

void WorkBuffers::AllocateNext() {
  if (count_ >= kWorkBufferCount)
    throw RuntimeError(RuntimeErrorCode::kHeapOverflow, kAllocatePlace);
  // Plain new would throw std::bad_alloc; nothrow gives a null to test instead.
  FrameBuffer* buffer = new (std::nothrow) FrameBuffer;
  if (buffer == nullptr) throw RuntimeError(RuntimeErrorCode::kHeapOverflow, kAllocatePlace);
  buffers_[static_cast<std::size_t>(count_)].reset(buffer);
  ClearBuffer(*buffer);
  ++count_;
}

void WorkBuffers::FreeAll() {
  for (auto& buffer : buffers_) buffer.reset();
  // The next AllocateNext starts again at slot 0.
  count_ = 0;
}

FrameBuffer& WorkBuffers::WorkBuffer(int n) {
  // The range tests must come first: n = 0 would index with -1 cast to a huge size_t.
  if (n < 1 || n > kWorkBufferCount || !buffers_[static_cast<std::size_t>(n - 1)]) {
    throw RuntimeError(RuntimeErrorCode::kInvalidPointer, kBufferPlace);
  }
  return *buffers_[static_cast<std::size_t>(n - 1)];
}

}  // namespace vgashow
