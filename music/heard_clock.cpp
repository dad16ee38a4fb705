#include "music/heard_clock.h"

#include <algorithm>

#include "music/row_timeline.h"

namespace vgashow {

void HeardClock::Clear() {
  *this = HeardClock{};
}

void HeardClock::Place(ClockTime at, std::int64_t frame) {
  placed_ = true;
  at_ = at;
  frame_ = frame;
}

std::optional<std::int64_t> HeardClock::FrameAt(ClockTime at) {
  if (!placed_) return std::nullopt;
  std::int64_t frame = frame_ + FramesIn(at - at_);
  if (answered_) frame = std::max(frame, *answered_);
  answered_ = frame;
  return frame;
}

std::optional<ClockTime> HeardClock::TimeOf(std::int64_t frame) const {
  if (!placed_) return std::nullopt;
  return at_ + SpanOf(frame - frame_);
}

}  // namespace vgashow
