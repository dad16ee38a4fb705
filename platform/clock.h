#pragma once

#include <chrono>
#include <cstdint>

namespace vgashow {

class StopSignal;

// Time on a show clock, counted from the clock's creation.
using ClockTime = std::chrono::nanoseconds;

// The show's sense of time. The real clock is steady time and sleeps; the
// virtual clock moves only when the show sleeps on it, so a whole show runs
// in a moment of real time with every wait taking its exact length.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockTime Now() const = 0;
  // Sleeps until `deadline` (returns at once when it has passed). A stop
  // request ends the sleep early; returns false then.
  virtual bool SleepUntil(ClockTime deadline, StopSignal& stop) = 0;
  virtual bool IsVirtual() const = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  ClockTime Now() const override;
  bool SleepUntil(ClockTime deadline, StopSignal& stop) override;
  bool IsVirtual() const override { return false; }

 private:
  std::chrono::steady_clock::time_point start_;
};

class VirtualClock final : public Clock {
 public:
  ClockTime Now() const override { return now_; }
  bool SleepUntil(ClockTime deadline, StopSignal& stop) override;
  bool IsVirtual() const override { return true; }
  // Moves time on without a sleep, for tests that stand in for work done.
  void Advance(ClockTime by) { now_ += by; }

 private:
  ClockTime now_{0};
};

constexpr ClockTime Milliseconds(std::int64_t ms) {
  return std::chrono::milliseconds(ms);
}

}  // namespace vgashow
