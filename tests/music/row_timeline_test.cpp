/*
 * Checks the conversion between spans of clock time and audio frames, and the timeline that
 * answers which row is in force at a given frame.
 */
#include "music/row_timeline.h"

#include <gtest/gtest.h>

namespace vgashow {
namespace {

TEST(MusicFrames, SpanOfIsTheShortestSpanHoldingTheFrames) {
  for (const std::int64_t frames :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{441}, std::int64_t{44099},
        std::int64_t{44100}, std::int64_t{44101}, std::int64_t{3'000'000'007}, std::int64_t{-1},
        std::int64_t{-44101}}) {
    SCOPED_TRACE(frames);
    const ClockTime span = SpanOf(frames);
    EXPECT_EQ(FramesIn(span), frames);
    // One clock tick less must already fall a whole frame short. For 0 and the negative counts
    // this also holds FramesIn to rounding down, not toward zero.
    EXPECT_EQ(FramesIn(span - ClockTime{1}), frames - 1);
  }
  EXPECT_EQ(FramesIn(std::chrono::seconds(1)), 44100);
  // 4,762,800,000 frames, more than 32 bits can hold.
  EXPECT_EQ(FramesIn(std::chrono::hours(30)), std::int64_t{44100} * 3600 * 30);
}

TEST(RowTimeline, AnswersTheRowInForceAtAFrame) {
  RowTimeline timeline;
  EXPECT_EQ(timeline.At(5), (MusicInfo{0, 0}));
  EXPECT_FALSE(timeline.NextStartAfter(0));
  timeline.Add(0, {0, 0});
  timeline.Add(100, {0, 1});
  timeline.Add(150, {0, 1});  // the same row again: no change
  timeline.Add(200, {2, 32});
  EXPECT_EQ(timeline.Size(), 3u);
  EXPECT_EQ(timeline.At(99), (MusicInfo{0, 0}));
  EXPECT_EQ(timeline.At(100), (MusicInfo{0, 1}));
  EXPECT_EQ(timeline.At(199), (MusicInfo{0, 1}));
  EXPECT_EQ(timeline.At(1'000'000), (MusicInfo{2, 32}));
  EXPECT_EQ(timeline.NextStartAfter(99), 100);
  EXPECT_EQ(timeline.NextStartAfter(100), 200);
  EXPECT_FALSE(timeline.NextStartAfter(200));

  // The row begun at frame 100 is still in force at 150, so only the entry at 0 may go.
  timeline.ForgetBefore(150);
  EXPECT_EQ(timeline.Size(), 2u);
  EXPECT_EQ(timeline.At(150), (MusicInfo{0, 1}));
  timeline.ForgetBefore(5000);
  EXPECT_EQ(timeline.Size(), 1u);
  EXPECT_EQ(timeline.At(5000), (MusicInfo{2, 32}));
}

}  // namespace
}  // namespace vgashow
