/*
 * Puts the show on a display and clock that can be held back, and begins any catch-up from the
 * callback RunShow makes at the check pause. Attach must come before Run.
 */
#include "show/live_show.h"

#include <stdexcept>

namespace vgashow {

// A start point at the beginning is dropped here, so that from_ alone tells Attach whether to
// catch up.
LiveShow::LiveShow(DisplayBackend& backend, Clock& host_clock, Console& console, StopSignal& stop,
                   const FramePacing& pacing, std::optional<StartPoint> from)
    : from_(from && !StartsAtTheBeginning(*from) ? from : std::nullopt),
      held_(backend),
      display_(held_),
      clock_(host_clock),
      console_(console, clock_, stop),
      platform_(display_, clock_, console_, stop, pacing) {}

void LiveShow::Attach(MusicSystem& music, SilentStart& silent_start) {
  music_ = &music;
  if (!from_) return;
  silent_start.PlaySilentlyUntil(from_->Row());
  catch_up_.emplace(*from_, clock_, held_, display_, silent_start);
}

int LiveShow::Run(KeyboardCapture& keyboard, const ShowScriptFunction& script,
                  const std::filesystem::path& data_folder) {
  if (music_ == nullptr) throw std::logic_error("LiveShow::Run before the music was attached");
  return RunShow(platform_, *music_, keyboard, script, data_folder, [this](ClockTime pause) {
    // Empty on a run from the beginning, where the pause needs nothing more.
    if (catch_up_) catch_up_->Begin(pause);
  });
}

}  // namespace vgashow
