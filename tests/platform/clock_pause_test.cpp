// The real clock held by a pause: its time stands still, a sleep across the
// pause lasts its own length plus the pause, the wall time counts the pause
// in, and a stop still ends a sleep that a pause holds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/stop_signal.h"

namespace vgashow {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

TEST(RealClockPauseTest, TimeStandsStillWhilePausedAndTheWallTimeCountsThePause) {
  RealClock clock;
  clock.Pause();
  clock.Pause();  // a second pause is the same pause
  EXPECT_TRUE(clock.Paused());
  const ClockTime stood = clock.Now();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(clock.Now(), stood);
  clock.Resume();
  clock.Resume();
  EXPECT_FALSE(clock.Paused());
  const ClockTime now = clock.Now();
  const ClockTime wall = clock.WallNow();
  EXPECT_GE(now, stood);
  EXPECT_LT(now - stood, milliseconds(40)) << "the pause is not counted";
  EXPECT_GE(wall - now, milliseconds(50)) << "the wall time counts it";
}

TEST(RealClockPauseTest, ASleepAcrossAPauseLastsItsLengthAndThePause) {
  RealClock clock;
  StopSignal stop;
  const auto started = SteadyClock::now();
  const ClockTime deadline = clock.Now() + milliseconds(100);
  std::thread viewer([&] {
    std::this_thread::sleep_for(milliseconds(30));
    clock.Pause();
    std::this_thread::sleep_for(milliseconds(200));
    clock.Resume();
  });
  EXPECT_TRUE(clock.SleepUntil(deadline, stop));
  const auto slept = SteadyClock::now() - started;
  viewer.join();
  EXPECT_GE(clock.Now(), deadline);
  EXPECT_GE(slept, milliseconds(300));
  EXPECT_LT(slept, milliseconds(3000));
}

TEST(RealClockPauseTest, AStopEndsASleepThatAPauseHolds) {
  RealClock clock;
  StopSignal stop;
  clock.Pause();
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(50));
    stop.Request(0);
  });
  const auto started = SteadyClock::now();
  EXPECT_FALSE(clock.SleepUntil(clock.Now() + milliseconds(10), stop));
  stopper.join();
  EXPECT_LT(SteadyClock::now() - started, milliseconds(3000));
}

}  // namespace
}  // namespace vgashow
