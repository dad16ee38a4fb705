#include "platform/clock.h"

#include "platform/stop_signal.h"

namespace vgashow {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

ClockTime RealClock::Now() const {
  return std::chrono::duration_cast<ClockTime>(std::chrono::steady_clock::now() - start_);
}

bool RealClock::SleepUntil(ClockTime deadline, StopSignal& stop) {
  if (stop.Requested()) return false;
  if (deadline <= Now()) return true;
  return !stop.WaitUntil(start_ + deadline);
}

bool VirtualClock::SleepUntil(ClockTime deadline, StopSignal& stop) {
  if (stop.Requested()) return false;
  if (deadline > now_) now_ = deadline;
  return true;
}

}  // namespace vgashow
