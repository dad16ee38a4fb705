/*
 * Renders a module only as far as a question about the clock needs. FrameNow and NextRowChange
 * turn a moment into a frame and go through RenderTo, which feeds the tail and the kept audio. The
 * renderer's own frame count marks the progress, so repeated questions render nothing twice.
 */
#include "music/clock_render.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "music/music_rate.h"

namespace vgashow {
namespace {

// The clock renders in slices of this many frames, and looks at most this
// far ahead for the next row change.
constexpr std::int64_t kSliceFrames = 1024;
constexpr std::int64_t kLookAheadFrames = 10 * kMusicRate;

}  // namespace

std::vector<std::int16_t> ClockRender::TakeAudio() {
  std::lock_guard lock(mutex_);
  return std::exchange(audio_, {});
}

void ClockRender::ClearAudio() {
  std::lock_guard lock(mutex_);
  audio_.clear();
}

void ClockRender::RenderTo(ModuleRenderer& renderer, std::int64_t frames, RenderedTail* tail) {
  while (renderer.RenderedFrames() < frames) {
    // The last slice may be shorter: 2500 frames from 0 come as 1024, 1024 and 452.
    const std::int64_t slice = std::min(frames - renderer.RenderedFrames(), kSliceFrames);
    buffer_.resize(2 * static_cast<std::size_t>(slice));
    renderer.Render(buffer_.data(), slice);
    if (tail != nullptr) tail->Append(buffer_);
    if (keep_audio_) {
      // Locked for the copy alone, so TakeAudio on another thread does not wait for rendering.
      std::lock_guard lock(mutex_);
      audio_.insert(audio_.end(), buffer_.begin(), buffer_.end());
    }
  }
}

std::int64_t ClockRender::FrameNow(const ModulePlay& play, const PlayClock& on, ClockTime now,
                                   RenderedTail* tail) {
  const std::int64_t frame = on.FrameAt(now);
  // Frames count from 0, so reaching frame 0 already takes one rendered frame.
  RenderTo(*play.renderer, frame + 1, tail);
  return frame;
}

ClockTime ClockRender::NextRowChange(const ModulePlay& play, const PlayClock& on, ClockTime now,
                                     RenderedTail* tail) {
  const std::int64_t frame = on.FrameAt(now);
  const std::int64_t limit = frame + kLookAheadFrames;
  for (;;) {
    // Asked again after each slice, since rendering may have made further row starts known.
    if (const auto start = play.rows->NextStartAfter(frame)) return on.MomentOf(*start);
    const std::int64_t rendered = play.renderer->RenderedFrames();
    if (rendered >= limit) return on.MomentOf(rendered);
    RenderTo(*play.renderer, std::min(rendered + kSliceFrames, limit), tail);
  }
}

}  // namespace vgashow
