// A pause of the libpulse output on a sound server of the test's own: the
// corked stream's heard position stands still with the paused clock and
// goes on from there, and a stream started while paused waits for the end
// of the pause before anything of it is heard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "host/sound/pulse_output.h"
#include "music/row_timeline.h"
#include "platform/clock.h"
#include "support/pulse_daemon.h"
#include "support/virtual_screen.h"

namespace vgashow {
namespace {

using std::chrono::milliseconds;

class Silence final : public FrameSource {
 public:
  void Render(std::int16_t* samples, std::int64_t frames) override {
    std::fill(samples, samples + 2 * frames, std::int16_t{0});
    rendered_ += frames;
  }
  std::int64_t RenderedFrames() const override { return rendered_.load(); }

 private:
  std::atomic<std::int64_t> rendered_{0};
};

// The server's timing moves in steps of a few milliseconds, and a busy
// machine delays the readings: a margin well under the pauses used here.
const std::int64_t kMargin = FramesIn(Milliseconds(40));

class PulsePauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::Have("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(daemon_.Ready()) << "the sound server did not start";
    setenv("PULSE_SERVER", daemon_.Server().c_str(), 1);
    std::string failure;
    output_ = PulseOutput::Connect(clock_, failure);
    ASSERT_NE(output_, nullptr) << failure;
  }
  void TearDown() override {
    output_.reset();
    unsetenv("PULSE_SERVER");
  }

  std::optional<std::int64_t> Heard() { return output_->HeardFrameAt(clock_.Now()); }
  bool HeardSoon() {
    return testing::WaitFor([&] { return Heard().value_or(0) > 0; }, milliseconds(5000));
  }

  testing::PulseDaemon daemon_;
  RealClock clock_;
  Silence source_;
  std::unique_ptr<PulseOutput> output_;
};

TEST_F(PulsePauseTest, TheHeardPositionStandsStillWhilePausedAndGoesOnFromThere) {
  ASSERT_TRUE(output_->Start(source_));
  ASSERT_TRUE(HeardSoon());
  std::this_thread::sleep_for(milliseconds(300));
  output_->SetPaused(true);
  clock_.Pause();
  const std::int64_t at_pause = Heard().value_or(0);
  std::this_thread::sleep_for(milliseconds(600));
  const std::int64_t after_pause = Heard().value_or(0);
  EXPECT_LT(after_pause - at_pause, kMargin) << "nothing is heard while paused";
  const ClockTime resumed = clock_.Now();
  clock_.Resume();
  output_->SetPaused(false);
  std::this_thread::sleep_for(milliseconds(400));
  const ClockTime now = clock_.Now();
  const std::int64_t later = Heard().value_or(0);
  EXPECT_NEAR(static_cast<double>(later - after_pause),
              static_cast<double>(FramesIn(now - resumed)), static_cast<double>(kMargin))
      << "it goes on from where it stood";
  output_->Stop();
}

TEST_F(PulsePauseTest, AStreamStartedWhilePausedIsHeardOnlyAfterThePause) {
  output_->SetPaused(true);
  clock_.Pause();
  ASSERT_TRUE(output_->Start(source_));
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_LT(Heard().value_or(0), kMargin);
  clock_.Resume();
  output_->SetPaused(false);
  EXPECT_TRUE(HeardSoon());
  output_->Stop();
}

}  // namespace
}  // namespace vgashow
