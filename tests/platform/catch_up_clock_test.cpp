// The clock of a run from a start point: the clock beneath until the
// catch-up begins, virtual time up to the turn, then the clock beneath again,
// going on from the turn. A virtual clock stands beneath, so every moment is
// exact.
#include <gtest/gtest.h>

#include <optional>

#include "platform/clock.h"
#include "platform/held_display.h"
#include "platform/stop_signal.h"
#include "support/headless_backend.h"

namespace vgashow {
namespace {

TEST(CatchUpClockTest, RunsVirtualFromTheBeginToTheTurnAndGoesOnFromThere) {
  VirtualClock beneath;
  CatchUpClock clock(beneath);
  StopSignal stop;
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(2650), stop));
  EXPECT_EQ(beneath.Now(), Milliseconds(2650)) << "the start-up sleeps on the clock beneath";
  EXPECT_FALSE(clock.IsVirtual());

  std::optional<ClockTime> turn;
  int turns = 0;
  ClockTime now_when_turned{-1};
  clock.BeginCatchUp([&](ClockTime) { return turn; },
                     [&] {
                       ++turns;
                       now_when_turned = clock.Now();
                     });
  EXPECT_TRUE(clock.IsVirtual());
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(60'000), stop));
  EXPECT_EQ(clock.Now(), Milliseconds(60'000));
  EXPECT_EQ(beneath.Now(), Milliseconds(2650)) << "nothing slept beneath while catching up";

  // Found ahead of the clock: a sleep past it turns there, then sleeps the
  // rest beneath.
  turn = Milliseconds(90'000);
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(89'990), stop));
  EXPECT_TRUE(clock.IsVirtual());
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(90'014), stop));
  EXPECT_EQ(turns, 1);
  EXPECT_EQ(now_when_turned, Milliseconds(90'000));
  EXPECT_FALSE(clock.IsVirtual());
  EXPECT_EQ(clock.Now(), Milliseconds(90'014));
  EXPECT_EQ(beneath.Now(), Milliseconds(2650 + 14));
  beneath.Advance(Milliseconds(5));
  EXPECT_EQ(clock.Now(), Milliseconds(90'019));
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(91'000), stop));
  EXPECT_EQ(turns, 1);
  EXPECT_EQ(beneath.Now(), Milliseconds(2650 + 1000));
}

TEST(CatchUpClockTest, ATurnFoundLateIsTakenAsNowAndAStopEndsTheCatchUp) {
  VirtualClock beneath;
  CatchUpClock clock(beneath);
  StopSignal stop;
  std::optional<ClockTime> turn;
  clock.BeginCatchUp([&](ClockTime) { return turn; }, [] {});
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(500), stop));
  turn = Milliseconds(400);
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(510), stop));
  EXPECT_FALSE(clock.IsVirtual());
  EXPECT_EQ(clock.Now(), Milliseconds(510)) << "never back";

  CatchUpClock stopped(beneath);
  stopped.BeginCatchUp([](ClockTime) { return std::nullopt; }, [] {});
  stop.Request(130);
  EXPECT_FALSE(stopped.SleepUntil(Milliseconds(1), stop));
}

// A catch-up that begins inside a pause: the show's time runs virtual
// through the pause and on to the turn at once, and the turn waits for the
// pause's real end before the clock goes on from the turn.
TEST(CatchUpClockTest, WithARealLeadTheTurnComesNoSoonerThanTheLeadsEnd) {
  VirtualClock beneath;
  CatchUpClock clock(beneath);
  StopSignal stop;
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(1300), stop));
  ClockTime beneath_when_turned{-1};
  clock.BeginCatchUp([](ClockTime) { return Milliseconds(90'000); },
                     [&] { beneath_when_turned = beneath.Now(); }, Milliseconds(1350));
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(2650), stop));
  EXPECT_TRUE(clock.IsVirtual());
  EXPECT_EQ(beneath.Now(), Milliseconds(1300)) << "the pause itself passes virtually";
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(90'010), stop));
  EXPECT_EQ(beneath_when_turned, Milliseconds(2650));
  EXPECT_EQ(clock.Now(), Milliseconds(90'010));
  EXPECT_EQ(beneath.Now(), Milliseconds(2660));

  // A lead already over by the turn costs nothing; a stop ends its wait.
  CatchUpClock no_lead(beneath);
  beneath_when_turned = ClockTime{-1};
  no_lead.BeginCatchUp([](ClockTime) { return Milliseconds(3000); },
                       [&] { beneath_when_turned = beneath.Now(); });
  ASSERT_TRUE(no_lead.SleepUntil(Milliseconds(3010), stop));
  EXPECT_EQ(beneath_when_turned, Milliseconds(2660));
  EXPECT_EQ(beneath.Now(), Milliseconds(2670));
  CatchUpClock stopped(beneath);
  stopped.BeginCatchUp([](ClockTime) { return Milliseconds(0); }, [] {}, Milliseconds(1000));
  stop.Request(130);
  EXPECT_FALSE(stopped.WaitOutRealLead(stop));
}

TEST(HeldDisplayBackendTest, HoldsPicturesBackButLetsModesThrough) {
  HeadlessBackend shown;
  HeldDisplayBackend held(shown);
  Display display(held);
  held.Hold(true);
  EXPECT_EQ(display.SetVbeMode(), kVbeStatusOk);
  display.Publish();
  EXPECT_EQ(shown.PublishCount(), 0);
  held.Hold(false);
  display.Publish();
  EXPECT_EQ(shown.PublishCount(), 1);
}

}  // namespace
}  // namespace vgashow
