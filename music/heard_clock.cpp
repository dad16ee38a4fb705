#include "music/heard_clock.h"

#include <algorithm>

#include "music/row_timeline.h"

namespace vgashow {

void HeardClock::Clear() {
  *this = HeardClock{};
}

void HeardClock::Restart() {
  readings_.clear();
}

// Readings carried forward at the same rate never cross, so the one that
// places the latest frame at the newest reading's moment does so at every
// later moment too.
//
// While the clock is paused every reading comes at the same moment; of two
// at one moment, the one placing the later frame leads from then on, so only
// that one is kept and a long pause piles up no readings.
void HeardClock::Place(ClockTime at, std::int64_t frame) {
  if (!readings_.empty() && readings_.back().at == at) {
    if (frame <= readings_.back().frame) return;
    readings_.pop_back();
  }
  readings_.push_back({at, frame});
  while (readings_.front().at < at - kRecent) readings_.pop_front();
  lead_ = readings_.back();
  for (const Reading& reading : readings_) {
    const std::int64_t carried = reading.frame + FramesIn(at - reading.at);
    if (carried > lead_.frame) lead_ = {at, carried};
  }
}

std::optional<std::int64_t> HeardClock::FrameAt(ClockTime at) {
  if (readings_.empty()) return std::nullopt;
  std::int64_t frame = lead_.frame + FramesIn(at - lead_.at);
  if (answered_) frame = std::max(frame, *answered_);
  answered_ = frame;
  return frame;
}

std::optional<ClockTime> HeardClock::TimeOf(std::int64_t frame) const {
  if (readings_.empty()) return std::nullopt;
  return lead_.at + SpanOf(frame - lead_.frame);
}

}  // namespace vgashow
