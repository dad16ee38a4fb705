#include "music/heard_clock.h"

#include <gtest/gtest.h>

#include "music/row_timeline.h"

namespace vgashow {
namespace {

ClockTime Ms(std::int64_t ms) {
  return Milliseconds(ms);
}

TEST(HeardClock, CarriesTheLatestReadingForwardAndNeverGoesBack) {
  HeardClock clock;
  EXPECT_FALSE(clock.FrameAt(Ms(0)).has_value()) << "nothing before the first reading";
  EXPECT_FALSE(clock.TimeOf(0).has_value());
  clock.Place(Ms(100), 0);
  EXPECT_EQ(clock.FrameAt(Ms(100)), 0);
  EXPECT_EQ(clock.FrameAt(Ms(110)), 441) << "441 frames in 10 ms";
  EXPECT_EQ(clock.TimeOf(kMusicRate), Ms(1100));
  // A reading that comes late places its frame too early: 5 ms behind the
  // line so far, it does not pull the clock back.
  clock.Place(Ms(200), FramesIn(Ms(95)));
  EXPECT_EQ(clock.TimeOf(0), Ms(100));
  // One ahead of the line moves it on.
  clock.Place(Ms(300), FramesIn(Ms(203)));
  EXPECT_EQ(clock.TimeOf(FramesIn(Ms(203))), Ms(300));
  // An answer never goes back, even for an earlier moment.
  const std::int64_t answered = *clock.FrameAt(Ms(400));
  EXPECT_EQ(clock.FrameAt(Ms(350)), answered);
}

TEST(HeardClock, OldReadingsLapseAndARestartForgetsThemButNotTheAnswers) {
  HeardClock clock;
  clock.Place(Ms(0), FramesIn(Ms(10)));  // 10 ms ahead of what follows
  clock.Place(Ms(100), FramesIn(Ms(100)));
  EXPECT_EQ(clock.TimeOf(FramesIn(Ms(110))), Ms(100));
  // Once the first is no longer recent, the line is the later readings'.
  const ClockTime later = HeardClock::kRecent + Ms(1);
  clock.Place(later, FramesIn(later));
  EXPECT_EQ(clock.TimeOf(FramesIn(later)), later);

  // The stream ran dry for 50 ms: later readings lag all that came before.
  HeardClock dry;
  dry.Place(Ms(0), 0);
  const std::int64_t before = *dry.FrameAt(Ms(100));
  dry.Restart();
  dry.Place(Ms(200), FramesIn(Ms(150)));
  EXPECT_EQ(dry.TimeOf(FramesIn(Ms(150))), Ms(200));
  EXPECT_GE(*dry.FrameAt(Ms(100)), before) << "the answers still never go back";
  dry.Clear();
  EXPECT_FALSE(dry.Placed());
}

// A paused clock gives every reading the same moment: the one that places
// the latest frame is the line, whatever order they come in, and the line
// goes on from there once the clock does.
TEST(HeardClock, ReadingsAtOneMomentKeepTheLatestFrame) {
  HeardClock clock;
  clock.Place(Ms(100), 1000);
  clock.Place(Ms(100), 1200);
  clock.Place(Ms(100), 1100);
  EXPECT_EQ(clock.FrameAt(Ms(100)), 1200);
  EXPECT_EQ(clock.TimeOf(1200), Ms(100));
  clock.Place(Ms(110), 1300);  // late after the pause: the line holds
  EXPECT_EQ(clock.FrameAt(Ms(110)), 1200 + 441);
}

}  // namespace
}  // namespace vgashow
