#include "music/lead_in.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/music_rate.h"

namespace vgashow {
namespace {

// Frames whose left sample is the frame's number (mod 2^15) and whose right
// is its negation, from `first` on.
std::vector<std::int16_t> Frames(std::int64_t first, std::int64_t count) {
  std::vector<std::int16_t> samples;
  for (std::int64_t frame = first; frame < first + count; ++frame) {
    samples.push_back(static_cast<std::int16_t>(frame % 32768));
    samples.push_back(static_cast<std::int16_t>(-(frame % 32768)));
  }
  return samples;
}

TEST(RenderedTail, GivesTheFramesKeptFromTheOneAskedFor) {
  RenderedTail tail;
  EXPECT_TRUE(tail.From(0).empty());
  tail.Append(Frames(0, 1000));
  tail.Append(Frames(1000, 24));
  EXPECT_EQ(tail.From(0), Frames(0, 1024));
  EXPECT_EQ(tail.From(-5), Frames(0, 1024));
  EXPECT_EQ(tail.From(1000), Frames(1000, 24));
  EXPECT_EQ(tail.From(1023), Frames(1023, 1));
  EXPECT_TRUE(tail.From(1024).empty());
  EXPECT_TRUE(tail.From(1 << 30).empty());
  tail.Clear();
  EXPECT_TRUE(tail.From(0).empty());
}

TEST(RenderedTail, KeepsTheLastTwoSecondsOnceFourHavePiledUp) {
  constexpr std::int64_t kSlice = 1024;
  RenderedTail tail;
  std::int64_t rendered = 0;
  while (rendered <= 4 * kMusicRate) {
    tail.Append(Frames(rendered, kSlice));
    rendered += kSlice;
  }
  // Trimmed at the slice that passed four seconds: two seconds kept then,
  // counted back from that slice's end.
  const std::int64_t first_kept = rendered - 2 * kMusicRate;
  EXPECT_EQ(tail.From(0), Frames(first_kept, 2 * kMusicRate));
  EXPECT_EQ(tail.From(rendered - 10), Frames(rendered - 10, 10));
  tail.Append(Frames(rendered, kSlice));
  EXPECT_EQ(tail.From(first_kept + 1).size(),
            2 * static_cast<std::size_t>(2 * kMusicRate + kSlice - 1));
}

}  // namespace
}  // namespace vgashow
