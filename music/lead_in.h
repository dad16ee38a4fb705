#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "music/module_renderer.h"
#include "music/sound_output.h"

namespace vgashow {

// The latest stretch of a play rendered while it is silent. What renders on
// the clock runs a little ahead of it (at most one sleep of the show, or a
// second for a play rendered ahead), so at the turn the output first plays
// what was rendered from the start row's first frame on; the last two
// seconds are kept, and never more than four.
//
// Lock rule: none; one thread at a time owns it (the show's, or the
// prerender's until it is joined).
class RenderedTail {
 public:
  // Interleaved stereo frames, continuing those appended before.
  void Append(std::span<const std::int16_t> samples);
  // The frames kept from `frame` (counted from the play's frame 0) on: all
  // of them when `frame` is before the first kept, none when it is past the
  // last.
  std::vector<std::int16_t> From(std::int64_t frame) const;
  void Clear();

 private:
  std::vector<std::int16_t> samples_;
  // The play's frame that samples_ begins with.
  std::int64_t first_frame_ = 0;
};

// The frames rendered ahead of the turn, then the renderer's own: an output
// started on it plays the start row's first frame first.
class LeadInSource final : public FrameSource {
 public:
  LeadInSource(ModuleRenderer& renderer, std::vector<std::int16_t> lead);

  // On the output's thread.
  void Render(std::int16_t* samples, std::int64_t frames) override;
  // Any thread.
  std::int64_t RenderedFrames() const override { return renderer_.RenderedFrames() - left_.load(); }

 private:
  ModuleRenderer& renderer_;
  std::vector<std::int16_t> lead_;
  // Lead frames not yet given.
  std::atomic<std::int64_t> left_{0};
};

}  // namespace vgashow
