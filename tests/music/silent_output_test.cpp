// The silent output's model of a device, on a clock the test moves by hand:
// each buffer is taken from the source one buffer before it is heard, on a
// schedule counted from the first, and the heard clock says so exactly.
#include "music/silent_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "music/row_timeline.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"

namespace vgashow {
namespace {

constexpr std::int64_t kBuffer = kModelBufferFrames;

// Time moves only when the test says; a sleep on it lasts until then. The
// test waits for the output's thread to be asleep again before it looks.
class HandClock final : public Clock {
 public:
  ClockTime Now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool SleepUntil(ClockTime deadline, StopSignal& stop) override {
    std::unique_lock lock(mutex_);
    while (now_ < deadline) {
      sleeping_until_ = deadline;
      changed_.notify_all();
      if (stop.Requested()) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    sleeping_until_.reset();
    return !stop.Requested();
  }
  bool IsVirtual() const override { return true; }

  // Moves time to `to` and waits until the sleeper has done what was due
  // and sleeps again.
  void MoveTo(ClockTime to) {
    std::unique_lock lock(mutex_);
    now_ = to;
    changed_.notify_all();
    WaitForSleeper(lock);
  }
  // Waits for the first sleep of a thread just started.
  void WaitForSleeper() {
    std::unique_lock lock(mutex_);
    WaitForSleeper(lock);
  }

 private:
  void WaitForSleeper(std::unique_lock<std::mutex>& lock) {
    if (!changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return sleeping_until_ && *sleeping_until_ > now_; })) {
      ADD_FAILURE() << "the output's thread did not sleep again";
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ClockTime now_{Milliseconds(1000)};
  std::optional<ClockTime> sleeping_until_;
};

// Counts the frames it gives; may have given some before the output starts.
class CountingSource final : public FrameSource {
 public:
  explicit CountingSource(std::int64_t given = 0) : rendered_(given) {}
  void Render(std::int16_t*, std::int64_t frames) override { rendered_ += frames; }
  std::int64_t RenderedFrames() const override { return rendered_.load(); }

 private:
  std::atomic<std::int64_t> rendered_;
};

// From the start at t: frame n of the play is heard at t + one buffer + n,
// and the buffer heard from t + k buffers on was taken at t + (k - 1)
// buffers, never sooner, over many buffers with no drift.
TEST(SilentOutputTest, EachBufferIsTakenOneBufferBeforeItIsHeard) {
  HandClock clock;
  const std::int64_t already = 5000;
  CountingSource source(already);
  SilentOutput output(clock);
  const ClockTime start = clock.Now();
  ASSERT_TRUE(output.Start(source));
  clock.WaitForSleeper();
  EXPECT_EQ(output.HeardTimeOf(already), start + SpanOf(kBuffer));
  EXPECT_EQ(output.HeardFrameAt(start + SpanOf(kBuffer)), already);
  EXPECT_EQ(source.RenderedFrames(), already + kBuffer) << "the first buffer, handed over at once";
  for (const std::int64_t k : {1, 2, 3, 100, 1000}) {
    SCOPED_TRACE(k);
    const ClockTime due = start + SpanOf(k * kBuffer);
    clock.MoveTo(due - Milliseconds(1) / 10);
    EXPECT_EQ(source.RenderedFrames(), already + k * kBuffer) << "not before it is due";
    clock.MoveTo(due);
    EXPECT_EQ(source.RenderedFrames(), already + (k + 1) * kBuffer);
    EXPECT_EQ(output.HeardTimeOf(already + k * kBuffer), due + SpanOf(kBuffer));
    EXPECT_EQ(output.HeardFrameAt(due + SpanOf(kBuffer) + SpanOf(100)),
              already + k * kBuffer + 100);
  }
  output.Stop();
}

// Going on from another output: frame `frame` heard at a moment already
// past, from a source that has given more than that. The buffers already
// due are taken at once, from the source only what they lack; every later
// one when it is due, and the frames heard follow on from `frame`.
TEST(SilentOutputTest, GoingOnFromAFrameTakesOnlyWhatTheSourceHasNotGivenWhenItIsDue) {
  HandClock clock;
  const ClockTime now = clock.Now();
  CountingSource source(10 * kBuffer);
  const std::int64_t frame = 8 * kBuffer + 300;
  const ClockTime heard_at = now - Milliseconds(5);
  SilentOutput output(clock);
  output.StartFrom(source, frame, heard_at);
  clock.WaitForSleeper();
  EXPECT_EQ(output.HeardTimeOf(frame + kBuffer), heard_at + SpanOf(kBuffer));
  EXPECT_EQ(source.RenderedFrames(), frame + 2 * kBuffer)
      << "the two buffers due by now, from the frames given already and 300 more";
  for (const std::int64_t k : {2, 3, 50}) {
    SCOPED_TRACE(k);
    const ClockTime heard = heard_at + SpanOf(k * kBuffer);
    clock.MoveTo(heard - SpanOf(kBuffer));
    EXPECT_EQ(source.RenderedFrames(), frame + (k + 1) * kBuffer);
    EXPECT_EQ(output.HeardTimeOf(frame + k * kBuffer), heard);
  }
  output.Stop();
}

}  // namespace
}  // namespace vgashow
