#include "platform/platform.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/fatal.h"

namespace vgashow {

FramePacing FramePacing::FromEnvironment(bool virtual_clock) {
  FramePacing pacing;
  const char* text = std::getenv("VGASHOW_FPS");
  if (text == nullptr || *text == '\0') return pacing;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [last, error] = std::from_chars(text, end, value);
  if (error != std::errc{} || last != end || value < 0 || value > 100000) return pacing;
  if (value == 0 && virtual_clock) return pacing;
  pacing.frames_per_second = value;
  return pacing;
}

Platform::Platform(Display& display, Clock& clock, Console& console, StopSignal& stop,
                   FramePacing pacing)
    : display_(display), clock_(clock), console_(console), stop_(stop) {
  if (pacing.frames_per_second > 0) {
    frame_period_ = ClockTime{std::chrono::seconds(1)} / pacing.frames_per_second;
  } else if (clock.IsVirtual()) {
    frame_period_ = ClockTime{std::chrono::seconds(1)} / 70;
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
  last_screen_copy_ = clock_.Now();
}

}  // namespace vgashow
