/*
 * Lines up the music's rendered samples with a running frame count and passes on the wanted
 * stretch. Take fixes where the music begins and queues its samples; WriteUpTo uses up that queue
 * with silence around it, and Write cuts each piece to the start and end points before Put. Take
 * has to come first, since during play WriteUpTo stops at an empty queue.
 */
#include "render/sound_track.h"

#include <algorithm>

#include "music/row_timeline.h"

namespace vgashow {

void SoundTrack::Take(OpenMptMusic& music, bool music_ended) {
  if (!Wanted()) return;
  if (times_.Playing() && !music_first_frame_) {
    music_first_frame_ = std::max<std::int64_t>(0, FramesIn(times_.PlayStart()));
  }
  std::vector<std::int16_t> taken = music.TakeRenderedAudio();
  if (!taken.empty()) {
    music_pending_.erase(music_pending_.begin(),
                         music_pending_.begin() + static_cast<std::ptrdiff_t>(music_pending_used_));
    music_pending_used_ = 0;
    music_pending_.insert(music_pending_.end(), taken.begin(), taken.end());
  }
  if (times_.StartFrame() && music_first_frame_ && !from_frame_) {
    from_frame_ = *music_first_frame_ + *times_.StartFrame();
  }
  if (times_.EndFrame() && music_first_frame_ && !to_frame_) {
    to_frame_ = *music_first_frame_ + *times_.EndFrame();
  }
  // Cleared last, because the start and end points above are offsets from it. WriteUpTo then
  // drains the queue and pads with silence instead of waiting.
  if (music_ended || !times_.Playing()) music_first_frame_.reset();
}

std::optional<std::int64_t> SoundTrack::FirstFrame() const {
  if (!times_.HasStartPoint()) return 0;
  return from_frame_;
}

void SoundTrack::WriteUpTo(std::int64_t frames) {
  if (!Wanted()) return;
  while (written_ < frames) {
    const std::int64_t pending =
        static_cast<std::int64_t>(music_pending_.size() - music_pending_used_) / 2;
    // From 0, with the music starting at 300 and 500 frames queued, a call for 1000 writes 300
    // silent frames and 500 of music, then returns at 800.
    if (music_first_frame_ && written_ < *music_first_frame_) {
      Write(nullptr, std::min(frames, *music_first_frame_) - written_);
    } else if (pending > 0) {
      const std::int64_t count = std::min(pending, frames - written_);
      Write(music_pending_.data() + music_pending_used_, count);
      music_pending_used_ += static_cast<std::size_t>(count) * 2;
    } else if (music_first_frame_) {
      return;  // playing: the rest is not rendered yet
    } else {
      Write(nullptr, frames - written_);
    }
  }
}

void SoundTrack::Write(const std::int16_t* samples, std::int64_t count) {
  if (count <= 0) return;
  // Before the start point the sound is counted but not written.
  const std::optional<std::int64_t> first = FirstFrame();
  // An unknown start point skips the whole piece.
  const std::int64_t skipped =
      std::clamp<std::int64_t>(first ? *first - written_ : count, 0, count);
  written_ += skipped;
  count -= skipped;
  if (samples != nullptr) samples += 2 * skipped;
  // From the end point on, the sound is counted but not written either.
  const std::int64_t after_end =
      to_frame_ ? std::clamp<std::int64_t>(written_ + count - *to_frame_, 0, count) : 0;
  count -= after_end;
  written_ += after_end;
  if (count == 0) return;
  Put(samples, count);
  written_ += count;
}

void SoundTrack::Put(const std::int16_t* samples, std::int64_t count) {
  if (wav_ != nullptr) {
    if (samples != nullptr) {
      wav_->Append(samples, static_cast<std::size_t>(count));
    } else {
      wav_->AppendSilence(static_cast<std::size_t>(count));
    }
  }
  if (video_ != nullptr && video_->TakesSound()) video_->WriteSound(samples, count);
}

}  // namespace vgashow
