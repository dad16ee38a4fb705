// A run from a start point: nothing is shown while the show catches up, and
// at the turn the music goes on through the device and the picture the
// display holds then is shown at once, without waiting for the show's next
// publish; which start points are caught up to at all.
#include "show/catch_up.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/held_display.h"
#include "platform/platform.h"
#include "platform/stop_signal.h"
#include "show/live_show.h"
#include "show/start_point.h"
#include "support/headless_backend.h"
#include "support/scripted_music.h"

namespace vgashow {
namespace {

constexpr ClockTime kTurn = Milliseconds(5000);

// Begins the start point's row at kTurn, and notes when it is told to go on.
class TurningMusic final : public SilentStart {
 public:
  explicit TurningMusic(const Clock& clock) : clock_(clock) {}
  void PlaySilentlyUntil(MusicInfo) override {}
  std::optional<ClockTime> StartMoment(ClockTime) override { return kTurn; }
  void GoOnThroughDevice() override {
    went_on_at.push_back(clock_.Now());
    went_on_virtual = clock_.IsVirtual();
  }

  std::vector<ClockTime> went_on_at;
  bool went_on_virtual = true;

 private:
  const Clock& clock_;
};

// A picture shown: its first pixel and the moment.
struct Shown {
  std::uint8_t first_pixel = 0;
  ClockTime at{0};
};

TEST(CatchUpTest, AtTheTurnThePictureHeldIsShownAtOnceAndTheMusicGoesOn) {
  VirtualClock beneath;
  CatchUpClock clock(beneath);
  StopSignal stop;
  HeadlessBackend screen;
  std::vector<Shown> shown;
  screen.OnPublish([&](const DisplayFrameView& frame) {
    ASSERT_EQ(frame.mode, VideoMode::kVga320x200);
    shown.push_back({frame.pixels[0], clock.Now()});
  });
  HeldDisplayBackend held(screen);
  Display display(held);
  TurningMusic music(clock);
  CatchUp catch_up({3, 0}, clock, held, display, music);

  catch_up.Begin(ClockTime{0});
  display.SetBiosMode(0x13);
  display.Screen()[0] = 1;
  display.Publish();
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(4000), stop));
  display.Screen()[0] = 2;
  display.Publish();
  EXPECT_TRUE(shown.empty()) << "nothing is shown while catching up";
  EXPECT_TRUE(music.went_on_at.empty());

  // The show's next sleep passes the turn; it draws again only after it.
  ASSERT_TRUE(clock.SleepUntil(Milliseconds(5200), stop));
  ASSERT_EQ(music.went_on_at.size(), 1u);
  EXPECT_EQ(music.went_on_at[0], kTurn);
  EXPECT_FALSE(music.went_on_virtual) << "the clock is real when the music goes on";
  ASSERT_EQ(shown.size(), 1u) << "the picture held is shown at the turn";
  EXPECT_EQ(shown[0].first_pixel, 2) << "the latest picture, not an earlier one";
  EXPECT_EQ(shown[0].at, kTurn);

  display.Screen()[0] = 3;
  display.Publish();
  ASSERT_EQ(shown.size(), 2u) << "every picture from then on";
  EXPECT_EQ(shown[1].first_pixel, 3);
}

// Notes the row it is told to play silently up to.
class TellingMusic final : public SilentStart {
 public:
  void PlaySilentlyUntil(MusicInfo row) override { told.push_back(row); }
  std::optional<ClockTime> StartMoment(ClockTime) override { return std::nullopt; }
  void GoOnThroughDevice() override {}

  std::vector<MusicInfo> told;
};

// Only position 0, row 0 is the beginning: a start in position 0 past its
// first row is caught up to like any other, the music told the row once.
TEST(CatchUpTest, ALiveShowFromPosition0PastRow0CatchesUp) {
  struct Case {
    std::optional<StartPoint> from;
    bool catches_up;
  };
  for (const Case& c :
       {Case{StartPoint{0, 32}, true}, Case{StartPoint{0, 1}, true}, Case{StartPoint{9, 0}, true},
        Case{StartPoint{0, 0}, false}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.from ? StartPointText(*c.from) : "none");
    HeadlessBackend screen;
    VirtualClock host_clock;
    RecordingConsole console;
    StopSignal stop;
    LiveShow show(screen, host_clock, console, stop, FramePacing{}, c.from);
    testing::ScriptedMusic music({{0, 0}});
    TellingMusic silent_start;
    show.Attach(music, silent_start);
    EXPECT_EQ(show.From().has_value(), c.catches_up);
    if (c.catches_up) {
      EXPECT_EQ(show.From(), c.from);
      EXPECT_EQ(silent_start.told, std::vector<MusicInfo>{c.from->Row()});
    } else {
      EXPECT_TRUE(silent_start.told.empty());
    }
  }
}

}  // namespace
}  // namespace vgashow
