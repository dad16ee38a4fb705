#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "music/music_system.h"
#include "music/sound_output.h"

namespace openmpt {
class module;
}

namespace vgashow {

// Renders a module at 44,100 Hz stereo 16-bit and finds the frame at which
// each (order, row) starts. libopenmpt reports the row of the tick that
// holds the last frame it rendered, so a change seen after a slice started
// somewhere in that slice. Slices are a single frame around the predicted
// start of the next row, which makes that start exact. Elsewhere they are
// short, and a row seen in one is taken to start at its last frame, the
// first known to be in it: at most 43 frames (under a millisecond) late,
// never early. Longer slices would miss that; shorter ones cost a read call
// each, and the calls, not the mixing, were a fifth of the player's time.
// Every player of the show (the native one and the page's) finds rows this
// way, so all report the same frames for the same module.
class ModuleRenderer final : public FrameSource {
 public:
  // Told of each row start as it is found: its frame, counted from the
  // first frame rendered, and the row.
  using RowStarted = std::function<void(std::int64_t frame, const MusicInfo& info)>;

  ModuleRenderer(openmpt::module& module, RowStarted row_started);

  // Renders the next `frames` frames into `samples` (interleaved stereo).
  void Render(std::int16_t* samples, std::int64_t frames) override;
  std::int64_t RenderedFrames() const override { return rendered_.load(); }
  // The frame after the last one of the song, once the player has played
  // to an end despite the endless setting (silence follows); -1 before.
  std::int64_t EndFrame() const { return end_frame_.load(); }

 private:
  std::int64_t SliceLength(std::int64_t wanted) const;
  void PredictNextRow(std::int64_t row_start);

  openmpt::module& module_;
  RowStarted row_started_;
  // Written by the thread that renders, read by any.
  std::atomic<std::int64_t> rendered_{0};
  std::atomic<std::int64_t> end_frame_{-1};
  std::int64_t predicted_row_start_ = 0;
  std::optional<MusicInfo> last_;
};

}  // namespace vgashow
