/*
 * Turns music frames into times since the origin, and remembers the frames where the start and end
 * points' rows begin so that the output's bounds can be worked out from them.
 */
#include "render/render_timeline.h"

#include "music/row_timeline.h"

namespace vgashow {

void RenderTimeline::SetOrigin(ClockTime at) {
  if (!origin_) origin_ = at;
}

void RenderTimeline::SeePlay(const OpenMptMusic::PlayState& play) {
  playing_ = play.playing;
  if (play.playing) play_start_ = play.start;
}

std::optional<ClockTime> RenderTimeline::TimeOfFrame(std::int64_t frame) const {
  if (!play_start_) return std::nullopt;
  // Both times are on the show's clock, so the origin must be set before this is asked.
  return *play_start_ + SpanOf(frame) - *origin_;
}

void RenderTimeline::RowStarted(std::int64_t frame, const MusicInfo& info) {
  // The first match stays: a row played again does not move the point.
  if (from_ && !from_frame_ && info == from_->Row()) from_frame_ = frame;
  if (to_ && !to_frame_ && info == to_->Row()) to_frame_ = frame;
}

std::optional<ClockTime> RenderTimeline::OutputStart() const {
  if (!from_) return ClockTime{0};
  if (!from_frame_) return std::nullopt;
  return TimeOfFrame(*from_frame_);
}

std::optional<ClockTime> RenderTimeline::OutputEnd() const {
  if (!to_frame_) return std::nullopt;
  return TimeOfFrame(*to_frame_);
}

}  // namespace vgashow
