/*
 * Spaces presents by their start times, and stops relying on the renderer's own waiting after a
 * run of fast ones.
 */
#include "host/sdl/present_pacer.h"

namespace vgashow {

PresentPacer::PresentPacer(bool renderer_syncs, std::chrono::nanoseconds refresh_period)
    : renderer_syncs_(renderer_syncs), refresh_period_(refresh_period) {}

PresentPacer::SteadyTime PresentPacer::EarliestNext() const {
  if (!presented_ || renderer_syncs_) return SteadyTime::min();
  return last_start_ + refresh_period_;
}

void PresentPacer::Presented(SteadyTime started) {
  if (presented_ && renderer_syncs_) {
    // With a 16 ms period, starts under 8 ms apart count as fast; one slower start resets the run.
    if (started - last_start_ < refresh_period_ / 2) {
      if (++fast_presents_ >= kFastPresentsToDistrust) renderer_syncs_ = false;
    } else {
      fast_presents_ = 0;
    }
  }
  presented_ = true;
  last_start_ = started;
}

}  // namespace vgashow
