/*
 * Joins frames rendered ahead to those a renderer makes next. RenderedTail holds recent samples
 * and the frame number they begin at, so From can cut them at a given frame. LeadInSource plays
 * such a stretch first; it must end where the renderer stands, or the join skips or repeats sound.
 */
#include "music/lead_in.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "music/music_rate.h"

namespace vgashow {

void RenderedTail::Append(std::span<const std::int16_t> samples) {
  constexpr std::size_t kKeptSamples = 2 * 2 * kMusicRate;
  samples_.insert(samples_.end(), samples.begin(), samples.end());
  // Trimming only past four seconds, back to two, spares most appends the shifting of samples.
  if (samples_.size() > 2 * kKeptSamples) {
    const std::size_t dropped = samples_.size() - kKeptSamples;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(dropped));
    first_frame_ += static_cast<std::int64_t>(dropped / 2);
  }
}

std::vector<std::int16_t> RenderedTail::From(std::int64_t frame) const {
  // With 10 frames kept from frame 100 on, 104 gives the last 6.
  const std::int64_t kept_from = std::clamp<std::int64_t>(
      frame - first_frame_, 0, static_cast<std::int64_t>(samples_.size() / 2));
  return {samples_.begin() + static_cast<std::ptrdiff_t>(2 * kept_from), samples_.end()};
}

void RenderedTail::Clear() {
  samples_.clear();
  first_frame_ = 0;
}

LeadInSource::LeadInSource(ModuleRenderer& renderer, std::vector<std::int16_t> lead)
    : renderer_(renderer),
      lead_(std::move(lead)),
      left_(static_cast<std::int64_t>(lead_.size() / 2)) {}

void LeadInSource::Render(std::int16_t* samples, std::int64_t frames) {
  // With 5 lead frames left, a call for 8 copies 5 and renders 3.
  const std::int64_t left = left_.load();
  const std::int64_t taken = std::min(left, frames);
  const std::size_t from = lead_.size() - 2 * static_cast<std::size_t>(left);
  std::copy_n(lead_.data() + from, 2 * taken, samples);
  left_.store(left - taken);
  if (frames > taken) renderer_.Render(samples + 2 * taken, frames - taken);
}

}  // namespace vgashow
