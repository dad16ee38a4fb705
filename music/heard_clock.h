#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace vgashow {

// When each frame of a stream that is playing is heard: the one answer to
// "which frame is heard at time t" that every sound output gives. Readings
// each place one frame at one moment of the clock; from the latest reading
// the frames follow at the music's rate. An answer never goes back, so the
// rows the show sees only ever move on.
class HeardClock {
 public:
  void Clear();
  // A reading: `frame` is heard at `at`.
  void Place(ClockTime at, std::int64_t frame);
  bool Placed() const { return placed_; }
  // The frame heard at `at`, never less than an earlier answer; nothing
  // before the first reading.
  std::optional<std::int64_t> FrameAt(ClockTime at);
  // When `frame` is heard by the latest reading; nothing before the first.
  std::optional<ClockTime> TimeOf(std::int64_t frame) const;

 private:
  bool placed_ = false;
  ClockTime at_{0};
  std::int64_t frame_ = 0;
  std::optional<std::int64_t> answered_;
};

}  // namespace vgashow
