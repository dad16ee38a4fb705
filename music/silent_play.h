#pragma once

#include <cstdint>
#include <optional>

#include "music/music_system.h"
#include "platform/clock.h"

namespace vgashow {

// Where the frames of a play that renders on the clock (a virtual clock, or
// a play silent up to a start row) fall on that clock: frame 0 at `start`.
struct PlayClock {
  ClockTime start{0};

  // The frame of the play at `now`; 0 before the play began.
  std::int64_t FrameAt(ClockTime now) const;
  // When `frame` begins.
  ClockTime MomentOf(std::int64_t frame) const;
};

// The bookkeeping of a start at a row (SilentStart), alike for every music
// system: the row asked for, and whether the play is silent still. A play
// begun while a row is asked for is silent until the turn, which ends the
// silence and forgets the row, so that a later play starts at the
// beginning. Where that row begins is found by whatever renders.
//
// Lock rule: none; the show's thread alone calls it.
class SilentPlay {
 public:
  void PlayUntil(MusicInfo row) { row_ = row; }
  const std::optional<MusicInfo>& Row() const { return row_; }

  // A play begins; it is silent when a row is asked for and the play can be
  // heard at all (on a virtual clock nothing is, and the row is left alone).
  void Begin(bool heard) { silent_ = row_.has_value() && heard; }
  bool Silent() const { return silent_; }
  // The turn: false when the play was not silent, otherwise true, and the
  // play goes on heard.
  bool Turn();
  // The play ends.
  void Stop() { silent_ = false; }

 private:
  std::optional<MusicInfo> row_;
  bool silent_ = false;
};

}  // namespace vgashow
