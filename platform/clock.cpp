/*
 * Three clocks that sleep until a deadline, or give false when a stop is requested. RealClock
 * waits, VirtualClock just jumps to the deadline, and CatchUpClock jumps until its turn moment and
 * from then on follows the clock beneath it, moved by a fixed shift.
 */
#include "platform/clock.h"

#include <algorithm>
#include <utility>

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

ClockTime CatchUpClock::Now() const {
  if (catching_up_.load(std::memory_order_acquire)) return ClockTime{virtual_ns_.load()};
  return beneath_.Now() + ClockTime{shift_ns_.load(std::memory_order_acquire)};
}

void CatchUpClock::BeginCatchUp(TurnMoment turn_moment, std::function<void()> turned,
                                ClockTime real_lead) {
  real_floor_ns_.store((beneath_.Now() + real_lead).count());
  // Virtual time starts from the time shown so far, so Now() does not jump when catching up
  // begins.
  virtual_ns_.store(Now().count());
  turn_moment_ = std::move(turn_moment);
  turned_ = std::move(turned);
  catching_up_.store(true, std::memory_order_release);
}

bool CatchUpClock::SleepUntil(ClockTime deadline, StopSignal& stop) {
  if (catching_up_.load(std::memory_order_acquire)) {
    if (stop.Requested()) return false;
    const ClockTime now{virtual_ns_.load()};
    const std::optional<ClockTime> turn = turn_moment_ ? turn_moment_(deadline) : std::nullopt;
    if (!turn || deadline < *turn) {
      if (deadline > now) virtual_ns_.store(deadline.count());
      return true;
    }
    // Never back: a turn found late is taken as now.
    const ClockTime at = std::max(*turn, now);
    if (!WaitOutRealLead(stop)) return false;
    // With the turn at 60 s and the clock beneath at 2 s, the shift is 58 s: Now() goes on from 60
    // s, and a deadline of 61 s becomes 3 s beneath. The shift is stored before the flag is
    // cleared, so a thread that sees the flag down also sees the shift.
    shift_ns_.store((at - beneath_.Now()).count(), std::memory_order_release);
    catching_up_.store(false, std::memory_order_release);
    if (turned_) turned_();
  }
  return beneath_.SleepUntil(deadline - ClockTime{shift_ns_.load(std::memory_order_acquire)}, stop);
}

bool CatchUpClock::WaitOutRealLead(StopSignal& stop) {
  return beneath_.SleepUntil(ClockTime{real_floor_ns_.load()}, stop);
}

}  // namespace vgashow
