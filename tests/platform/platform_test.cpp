#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/fatal.h"
#include "support/headless_backend.h"
#include "support/headless_host.h"

namespace vgashow {
namespace {

using HeadlessPlatform = testing::HeadlessHost;

// A headless platform on a clock of the test's choice, at a chosen pacing.
template <typename ClockType>
struct PlatformOn {
  explicit PlatformOn(FramePacing pacing = {}) : platform{display, clock, console, stop, pacing} {}

  HeadlessBackend backend;
  Display display{backend};
  ClockType clock;
  RecordingConsole console;
  StopSignal stop;
  Platform platform;
};

TEST(DelayTest, WaitsExactlyOnTheVirtualClockAndPublishes) {
  HeadlessPlatform host;
  host.platform.Delay(0);
  EXPECT_EQ(host.clock.Now(), ClockTime{0});
  host.platform.Delay(5);
  host.platform.Delay(1350);
  EXPECT_EQ(host.clock.Now(), Milliseconds(1355));
  EXPECT_EQ(host.backend.PublishCount(), 3);
}

TEST(DelayTest, SleepsOnTheRealClock) {
  PlatformOn<RealClock> host;
  const ClockTime start = host.clock.Now();
  host.platform.Delay(20);
  EXPECT_GE(host.clock.Now() - start, Milliseconds(20));
}

TEST(DelayTest, StopRequestEndsAWaitAtOnce) {
  PlatformOn<RealClock> host;
  std::thread requester([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host.stop.Request(143);
  });
  // The stop ends the sleep long before its deadline, a minute away; a
  // delay that ran to its end would return without a word.
  const ClockTime deadline = host.clock.Now() + Milliseconds(60000);
  try {
    host.platform.Delay(60000);
    ADD_FAILURE() << "the delay ran to its end";
  } catch (const ShowStopped& stopped) {
    EXPECT_EQ(stopped.ExitCode(), 143);
    EXPECT_TRUE(stopped.Report().empty());
  }
  requester.join();
  EXPECT_LT(host.clock.Now(), deadline);
}

TEST(StopSignalTest, FirstRequestKeepsItsExitCode) {
  StopSignal stop;
  EXPECT_FALSE(stop.Requested());
  stop.Request(130);
  stop.Request(0);
  EXPECT_TRUE(stop.Requested());
  EXPECT_EQ(stop.ExitCode(), 130);
}

TEST(FramePacingTest, CopiesToTheScreenAreSpacedByAFramePeriod) {
  HeadlessPlatform host;
  host.platform.ScreenCopied();  // the first copy waits for nothing
  EXPECT_EQ(host.clock.Now(), ClockTime{0});
  host.platform.ScreenCopied();
  const ClockTime period = host.clock.Now();
  EXPECT_GE(period * 70, ClockTime{std::chrono::seconds(1)});  // 70 a second unless set
  host.platform.ScreenCopied();
  EXPECT_EQ(host.clock.Now(), 2 * period);
  // Time already spent since the last copy counts against the wait.
  host.clock.Advance(Milliseconds(100));
  const ClockTime before = host.clock.Now();
  host.platform.ScreenCopied();
  EXPECT_EQ(host.clock.Now(), before);
}

// A period that does not come out in whole nanoseconds is rounded up, so no
// copy comes sooner than the rate allows and a second holds at most that
// many. A virtual clock cannot run unpaced (it would never move): asked for
// no pacing, it keeps the default rate.
TEST(FramePacingTest, NoCopyComesSoonerThanItsRateAllows) {
  struct Case {
    int asked;
    int kept;
  };
  for (const Case c :
       {Case{70, 70}, Case{3, 3}, Case{35, 35}, Case{60, 60}, Case{1, 1}, Case{0, 70}}) {
    SCOPED_TRACE(std::to_string(c.asked) + " per second asked");
    PlatformOn<VirtualClock> host(FramePacing{c.asked});
    host.platform.ScreenCopied();
    for (int n = 0; n < c.kept; ++n) host.platform.ScreenCopied();
    EXPECT_GE(host.clock.Now(), ClockTime{std::chrono::seconds(1)});
    EXPECT_LT(host.clock.Now(), ClockTime{std::chrono::seconds(1)} + ClockTime{c.kept});
  }
}

// The steady clock, counting the sleeps asked of it.
class CountingRealClock final : public Clock {
 public:
  ClockTime Now() const override { return real_.Now(); }
  bool SleepUntil(ClockTime deadline, StopSignal& stop) override {
    ++sleeps;
    return real_.SleepUntil(deadline, stop);
  }
  bool IsVirtual() const override { return false; }
  int sleeps = 0;

 private:
  RealClock real_;
};

// VGASHOW_FPS=0 on the real clock: every copy to the Screen is handed over
// at once and none of them sleeps; the same copies at the default rate sleep
// from the second on.
TEST(FramePacingTest, RealClockUnpacedCopiesNeverSleep) {
  for (int rate : {0, 70}) {
    SCOPED_TRACE(rate);
    PlatformOn<CountingRealClock> host(FramePacing{rate});
    constexpr int kCopies = 5;
    for (int n = 0; n < kCopies; ++n) host.platform.ScreenCopied();
    EXPECT_EQ(host.backend.PublishCount(), kCopies);
    EXPECT_EQ(host.clock.sleeps, rate == 0 ? 0 : kCopies - 1);
  }
}

}  // namespace
}  // namespace vgashow
