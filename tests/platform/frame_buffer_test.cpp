#include "platform/frame_buffer.h"

#include <gtest/gtest.h>

#include "platform/fatal.h"

namespace vgashow {
namespace {

FrameBuffer Pattern(std::uint8_t seed) {
  FrameBuffer buffer;
  for (std::size_t n = 0; n < buffer.size(); ++n) {
    buffer[n] = static_cast<std::uint8_t>(n * 31 + seed);
  }
  return buffer;
}

int RuntimeErrorOf(WorkBuffers& buffers, int n) {
  try {
    buffers.WorkBuffer(n);
  } catch (const RuntimeError& error) {
    return error.ExitCode();
  }
  return 0;
}

TEST(FrameBufferTest, CopyOntoItselfAndClear) {
  FrameBuffer buffer = Pattern(3);
  CopyBuffer(buffer, buffer);
  EXPECT_EQ(buffer, Pattern(3));
  ClearBuffer(buffer);
  EXPECT_EQ(buffer, FrameBuffer{});
}

// The buffers come into being one at a time, WorkBuffer1 first, each reading
// all zero even where its memory held a picture before; a buffer asked for
// before it exists is an error, never a stray pointer.
TEST(WorkBuffersTest, AllocatedInOrderAndClearedEvenOverUsedMemory) {
  WorkBuffers buffers;
  for (int n = 1; n <= kWorkBufferCount; ++n) {
    EXPECT_EQ(RuntimeErrorOf(buffers, n), 204) << n;
    buffers.AllocateNext();
    EXPECT_EQ(buffers.Count(), n);
    EXPECT_EQ(buffers.WorkBuffer(n), FrameBuffer{}) << n;
    buffers.WorkBuffer(n) = Pattern(static_cast<std::uint8_t>(n));
  }
  for (int n : {0, 8, -1}) EXPECT_EQ(RuntimeErrorOf(buffers, n), 204) << n;
  for (int n = 1; n <= kWorkBufferCount; ++n) {
    EXPECT_EQ(buffers.WorkBuffer(n), Pattern(static_cast<std::uint8_t>(n))) << n;
  }
  buffers.FreeAll();
  EXPECT_EQ(buffers.Count(), 0);
  EXPECT_EQ(RuntimeErrorOf(buffers, 1), 204);
  // The freed blocks are the likeliest to come back: they must read zero.
  for (int n = 1; n <= kWorkBufferCount; ++n) {
    buffers.AllocateNext();
    EXPECT_EQ(buffers.WorkBuffer(n), FrameBuffer{}) << n;
  }
}

}  // namespace
}  // namespace vgashow
