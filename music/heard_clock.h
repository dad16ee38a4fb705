#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace vgashow {

// When each frame of a stream that is playing is heard: the one answer to
// "which frame is heard at time t" that every sound output gives. Readings
// each place one frame at one moment of the clock. A reading can come late
// (the thread that takes it was kept waiting, or the answer it is made from
// was), which makes the frame it places at its moment too early, never too
// late; so the clock follows the latest of the recent readings, each carried
// forward at the music's rate, and a stretch of readings that all lag (a
// busy machine) does not pull it back. An answer never goes back, so the
// rows the show sees only ever move on.
class HeardClock {
 public:
  // Readings older than this are no longer carried forward: long enough to
  // outlast a spell of late ones, short enough that the sound card's clock
  // and the steady clock part by well under a millisecond meanwhile.
  static constexpr ClockTime kRecent = Milliseconds(2000);

  // Forgets everything, the answers given too.
  void Clear();
  // Forgets the readings but not the answers: the stream stopped and went
  // on (it ran dry), so older readings say nothing of it any more.
  void Restart();
  // A reading: `frame` is heard at `at`.
  void Place(ClockTime at, std::int64_t frame);
  bool Placed() const { return !readings_.empty(); }
  // The frame heard at `at`, never less than an earlier answer; nothing
  // before the first reading.
  std::optional<std::int64_t> FrameAt(ClockTime at);
  // When `frame` is heard; nothing before the first reading.
  std::optional<ClockTime> TimeOf(std::int64_t frame) const;

 private:
  struct Reading {
    ClockTime at{0};
    std::int64_t frame = 0;
  };

  std::deque<Reading> readings_;
  // Of the recent readings, the one that carried forward places the latest
  // frame at any moment.
  Reading lead_;
  std::optional<std::int64_t> answered_;
};

// The heard clock of a sound output, shared between the thread that takes
// its readings (a device's callback, a stream's loop) and the show's
// queries, each call under the clock's own lock: a query never waits for
// anything but another reading.
class SharedHeardClock {
 public:
  void Clear() {
    std::lock_guard lock(mutex_);
    clock_.Clear();
  }
  void Restart() {
    std::lock_guard lock(mutex_);
    clock_.Restart();
  }
  void Place(ClockTime at, std::int64_t frame) {
    std::lock_guard lock(mutex_);
    clock_.Place(at, frame);
  }
  std::optional<std::int64_t> FrameAt(ClockTime at) {
    std::lock_guard lock(mutex_);
    return clock_.FrameAt(at);
  }
  std::optional<ClockTime> TimeOf(std::int64_t frame) {
    std::lock_guard lock(mutex_);
    return clock_.TimeOf(frame);
  }

 private:
  std::mutex mutex_;
  HeardClock clock_;
};

}  // namespace vgashow
