/*
 * Converts between clock moments and frames counted from a play's start, and ends a play's silence
 * once, forgetting its row.
 */
#include "music/silent_play.h"

#include <algorithm>

#include "music/row_timeline.h"

namespace vgashow {

std::int64_t PlayClock::FrameAt(ClockTime now) const {
  return std::max<std::int64_t>(0, FramesIn(now - start));
}

ClockTime PlayClock::MomentOf(std::int64_t frame) const {
  return start + SpanOf(frame);
}

bool SilentPlay::Turn() {
  if (!silent_) return false;
  silent_ = false;
  row_.reset();
  return true;
}

}  // namespace vgashow
