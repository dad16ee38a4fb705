/*
 * Paces the show and lets a stop request in. Delay and ScreenCopied both go through HandOver,
 * directly or by way of SleepUntil, so each wait first checks for a stop and publishes the
 * display. A stop leaves as a ShowStopped exception.
 */
#include "platform/platform.h"

#include "platform/fatal.h"

namespace vgashow {

ClockTime FramePeriod(int frames_per_second) {
  // Rounded up to whole nanoseconds: a copy never follows the previous one
  // sooner than the rate allows.
  const ClockTime second = std::chrono::seconds(1);
  // For 70 frames: (1000000000 + 69) / 70 = 14285715 ns, where plain division gives 14285714.
  return (second + ClockTime{frames_per_second - 1}) / frames_per_second;
}

Platform::Platform(Display& display, Clock& clock, Console& console, StopSignal& stop,
                   FramePacing pacing)
    : display_(display), clock_(clock), console_(console), stop_(stop) {
  int frames_per_second = pacing.frames_per_second;
  if (frames_per_second <= 0 && clock.IsVirtual()) {
    frames_per_second = FramePacing{}.frames_per_second;  // a virtual clock must be paced
  }
  if (frames_per_second > 0) {
    frame_period_ = FramePeriod(frames_per_second);
  }
}

void Platform::ThrowIfStopped() {
  if (stop_.Requested()) throw ShowStopped(stop_.ExitCode());
}

void Platform::HandOver() {
  ThrowIfStopped();
  display_.Publish();
}

void Platform::SleepUntil(ClockTime deadline) {
  HandOver();
  // A false return means the sleep was cut short, so the stop is looked at again.
  if (!clock_.SleepUntil(deadline, stop_)) ThrowIfStopped();
}

void Platform::Delay(std::uint16_t delay_ms) {
  if (delay_ms == 0) {
    HandOver();
    return;
  }
  SleepUntil(clock_.Now() + Milliseconds(delay_ms));
}

void Platform::ScreenCopied() {
  if (frame_period_ > ClockTime{0} && last_screen_copy_) {
    SleepUntil(*last_screen_copy_ + frame_period_);
  } else {
    HandOver();
  }
  const ClockTime now = clock_.Now();
  if (frame_period_ > ClockTime{0} && last_screen_copy_) {
    const ClockTime gap = now - *last_screen_copy_;
    // At 70 frames, late means over about 21.4 ms and under 57.1 ms; longer gaps count as pauses.
    if (gap * 2 > frame_period_ * 3 && gap < frame_period_ * 4) ++pacing_.late;
  }
  ++pacing_.copies;
  last_screen_copy_ = now;
}

}  // namespace vgashow
