#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "music/openmpt_music.h"
#include "render/render_timeline.h"
#include "render/video_track.h"
#include "render/wav_writer.h"

namespace vgashow {

// The sound of the render, counted in WAV frames from the mode set: silence
// until the music's first frame, then the music as rendered, then silence
// again once it has stopped; only the stretch from the start point to the
// end point is written, to the WAV file and into the video.
class SoundTrack {
 public:
  // Either output may be nullptr; without both the track does nothing.
  SoundTrack(const RenderTimeline& times, WavWriter* wav, VideoTrack* video)
      : times_(times), wav_(wav), video_(video) {}

  // Takes what the music rendered since the last call; `music_ended` at the
  // show's end, where the play counts as stopped.
  void Take(OpenMptMusic& music, bool music_ended);
  // Writes the sound up to WAV frame `frames`. While the music plays,
  // nothing is written that has not been rendered, so the music never slips
  // against the clock.
  void WriteUpTo(std::int64_t frames);

 private:
  bool Wanted() const { return wav_ != nullptr || (video_ != nullptr && video_->TakesSound()); }
  // The WAV frame where the written stretch begins: 0 without a start
  // point, nothing while the music has not reached it.
  std::optional<std::int64_t> FirstFrame() const;
  // Counts `count` frames from `samples` (silence when nullptr) and writes
  // the part of them inside the stretch.
  void Write(const std::int16_t* samples, std::int64_t count);
  void Put(const std::int16_t* samples, std::int64_t count);

  const RenderTimeline& times_;
  WavWriter* wav_ = nullptr;
  VideoTrack* video_ = nullptr;
  std::int64_t written_ = 0;
  // The WAV frame of the music's frame 0 while it plays.
  std::optional<std::int64_t> music_first_frame_;
  std::vector<std::int16_t> music_pending_;
  std::size_t music_pending_used_ = 0;
  // The WAV frames of the start and the end point, once the music has
  // reached them.
  std::optional<std::int64_t> from_frame_;
  std::optional<std::int64_t> to_frame_;
};

}  // namespace vgashow
