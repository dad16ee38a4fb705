#pragma once

#include <cstdint>
#include <optional>

#include "music/music_system.h"
#include "music/openmpt_music.h"
#include "platform/clock.h"
#include "show/start_point.h"

namespace vgashow {

// The render's times, all counted from the first 640x480 mode set (the
// origin): when the music's play began, and where the video and the sound
// begin and end, at the start point's and the end point's rows as the music
// reaches them on its first pass.
class RenderTimeline {
 public:
  RenderTimeline(std::optional<StartPoint> from, std::optional<StartPoint> to)
      : from_(from), to_(to) {}

  // The first mode set, on the show's clock; later ones change nothing.
  void SetOrigin(ClockTime at);
  bool HasOrigin() const { return origin_.has_value(); }
  ClockTime Origin() const { return *origin_; }

  // The music's play as last seen: whether it plays, and when its frame 0
  // was heard (kept after it stops, for the rows it played).
  void SeePlay(const OpenMptMusic::PlayState& play);
  bool Playing() const { return playing_; }
  bool PlayBegan() const { return play_start_.has_value(); }
  // Since the origin, when the play began (once it has).
  ClockTime PlayStart() const { return *play_start_ - *origin_; }
  // Since the origin, the time of frame `frame` of the play, counted from
  // its frame 0; nothing before the play began.
  std::optional<ClockTime> TimeOfFrame(std::int64_t frame) const;

  // Told of each row start as the music finds it.
  void RowStarted(std::int64_t frame, const MusicInfo& info);

  // Whether the outputs begin at a start point rather than at the origin.
  bool HasStartPoint() const { return from_.has_value(); }
  // The frames of the play where the start and the end point's rows begin,
  // once the music has reached them.
  std::optional<std::int64_t> StartFrame() const { return from_frame_; }
  std::optional<std::int64_t> EndFrame() const { return to_frame_; }
  // When the video and the sound begin: the origin without a start point,
  // nothing while the music has not reached the start point yet.
  std::optional<ClockTime> OutputStart() const;
  // When the video and the sound end, once the music has reached the end
  // point; nothing before, or without one (they end with the show).
  std::optional<ClockTime> OutputEnd() const;

 private:
  std::optional<StartPoint> from_;
  std::optional<StartPoint> to_;
  std::optional<ClockTime> origin_;
  bool playing_ = false;
  std::optional<ClockTime> play_start_;
  std::optional<std::int64_t> from_frame_;
  std::optional<std::int64_t> to_frame_;
};

}  // namespace vgashow
