#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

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
  // The time as a watch beside the show reads it: Now() with every pause
  // of the clock counted in. The same as Now() on a clock that never pauses.
  virtual ClockTime WallNow() const { return Now(); }
  // Sleeps until `deadline` (returns at once when it has passed). A stop
  // request ends the sleep early; returns false then.
  virtual bool SleepUntil(ClockTime deadline, StopSignal& stop) = 0;
  virtual bool IsVirtual() const = 0;
};

// Steady time, which a viewer may pause: while paused, Now() stands still
// and every sleep on the clock lasts until the pause is over and its own
// remaining time has passed, so whatever runs on the clock (the show's
// waits, the frame pacing, a silent play of the music) carries on after
// the pause from where it stood. Pause and Resume may come from any thread.
class RealClock final : public Clock {
 public:
  RealClock();
  ClockTime Now() const override;
  ClockTime WallNow() const override;
  bool SleepUntil(ClockTime deadline, StopSignal& stop) override;
  bool IsVirtual() const override { return false; }

  // A second Pause, or a Resume while running, does nothing.
  void Pause();
  void Resume();
  bool Paused() const;

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;
  // Now() at steady time `at`, with the lock held.
  ClockTime NowAt(SteadyTime at) const;

  SteadyTime start_;
  mutable std::mutex mutex_;
  std::condition_variable resumed_;
  // The steady time the pause began, while paused.
  std::optional<SteadyTime> paused_at_;
  // Every pause that has ended, added up.
  std::chrono::steady_clock::duration paused_for_{0};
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

// A clock that runs a stretch of the show ahead on virtual time and then
// goes on in real time from where that stretch ended. It keeps the time of
// the clock beneath it until BeginCatchUp(); from then on time moves only
// when the show sleeps, as on the virtual clock, until a sleep reaches the
// moment the turn function names. There the clock turns real: from that
// moment on it is the clock beneath again, shifted so that its time goes on
// from that moment, and the turned function runs, on the sleeping thread,
// before the rest of the sleep is slept in real time. Now() never goes back.
// The turn is made on the show's thread; other threads read the clock only
// in its real stretches. A catch-up may be given a real lead: then the turn
// comes no sooner than that much real time after the catch-up began, so
// that the catch-up can run inside a pause of the show that is still being
// waited out in real time.
class CatchUpClock final : public Clock {
 public:
  // The moment to turn real at, once it is known; asked before each sleep
  // with the sleep's deadline, so that it may look that far ahead.
  using TurnMoment = std::function<std::optional<ClockTime>(ClockTime deadline)>;

  explicit CatchUpClock(Clock& beneath) : beneath_(beneath) {}

  ClockTime Now() const override;
  ClockTime WallNow() const override;
  bool SleepUntil(ClockTime deadline, StopSignal& stop) override;
  // True while catching up.
  bool IsVirtual() const override { return catching_up_.load(std::memory_order_acquire); }

  // From now on, virtual time up to the turn, which comes no sooner than
  // `real_lead` of real time from now.
  void BeginCatchUp(TurnMoment turn_moment, std::function<void()> turned,
                    ClockTime real_lead = ClockTime{0});
  // Waits, in real time, until the real lead of the catch-up has passed;
  // false when a stop ended the wait.
  bool WaitOutRealLead(StopSignal& stop);

 private:
  Clock& beneath_;
  std::atomic<bool> catching_up_{false};
  // Real stretches: the time beneath plus this shift.
  std::atomic<std::int64_t> shift_ns_{0};
  std::atomic<std::int64_t> virtual_ns_{0};
  // The time beneath before which the turn does not come.
  std::atomic<std::int64_t> real_floor_ns_{0};
  TurnMoment turn_moment_;
  std::function<void()> turned_;
};

constexpr ClockTime Milliseconds(std::int64_t ms) {
  return std::chrono::milliseconds(ms);
}

}  // namespace vgashow
