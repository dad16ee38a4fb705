#pragma once

#include <optional>

#include "music/music_system.h"
#include "platform/clock.h"

namespace vgashow {

// A music system that can play the first stretch of a module silently, on a
// clock that runs virtual, and then go on through its sound device with the
// same module from the frame it reached: the music heard is the one a play
// from the start would have played, its channels and effects as they were.
class SilentStart {
 public:
  virtual ~SilentStart() = default;
  // Before the module is played: play it silently, rendered only as far as
  // the clock asks, and note where `row` first begins. Told once, before the
  // show runs and before any thread of the music's own renders.
  virtual void PlaySilentlyUntil(MusicInfo row) = 0;
  // The moment of the clock at which that row begins, once it is known;
  // the music looks for it as far as `by`.
  virtual std::optional<ClockTime> StartMoment(ClockTime by) = 0;
  // Called at that moment, on the show's thread, with the clock real: the
  // sound goes on through the device from the frame heard at the clock's now.
  virtual void GoOnThroughDevice() = 0;
};

}  // namespace vgashow
