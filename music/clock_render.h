#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "music/lead_in.h"
#include "music/module_renderer.h"
#include "music/play_rows.h"
#include "music/silent_play.h"
#include "platform/clock.h"

namespace vgashow {

// The music rendered on the clock, on a virtual clock and for a play that
// is silent up to a start row: nothing is heard, the module is rendered in
// slices as far as a query asks, and a query reports the row of the frame
// at the clock's now exactly. What is rendered may be kept for a sound
// track (a virtual clock's renderer takes it), and while silent its latest
// stretch goes to the tail kept for the turn.
//
// Lock rule: mutex_ guards the sound track kept, which TakeAudio may take
// on any thread; everything else is the show's thread's.
class ClockRender {
 public:
  // Off by default, so that nothing piles up.
  void KeepAudio(bool keep) { keep_audio_ = keep; }
  // Every frame kept since the last call.
  std::vector<std::int16_t> TakeAudio();
  // A new play: nothing kept from the one before.
  void ClearAudio();

  // Renders `renderer` up to `frames` frames from its frame 0, the latest
  // also into `tail` when given.
  void RenderTo(ModuleRenderer& renderer, std::int64_t frames, RenderedTail* tail);
  // The frame at `now`, rendered that far.
  std::int64_t FrameNow(const ModulePlay& play, const PlayClock& on, ClockTime now,
                        RenderedTail* tail);
  // When the row after the one at `now` starts, rendered until that start
  // is found, or at most ten seconds ahead (then the end of what is
  // rendered).
  ClockTime NextRowChange(const ModulePlay& play, const PlayClock& on, ClockTime now,
                          RenderedTail* tail);

 private:
  bool keep_audio_ = false;
  std::vector<std::int16_t> buffer_;
  std::mutex mutex_;
  std::vector<std::int16_t> audio_;
};

}  // namespace vgashow
