#include "music/module_renderer.h"

#include <algorithm>
#include <libopenmpt/libopenmpt.hpp>
#include <utility>

#include "music/row_timeline.h"

namespace vgashow {
namespace {

// Rows are found by rendering in slices of at most this many frames (1.0 ms).
constexpr std::int64_t kSliceFrames = 44;
// Around the frame where the next row should start, slices are one frame
// long, so that row starts come out exact.
constexpr std::int64_t kExactWindowFrames = 16;
// Frames per tick times tempo: a tick lasts 2.5 s / tempo.
constexpr double kTickFramesTimesTempo = kMusicRate * 2.5;

}  // namespace

ModuleRenderer::ModuleRenderer(openmpt::module& module, RowStarted row_started)
    : module_(module), row_started_(std::move(row_started)) {}

void ModuleRenderer::Render(std::int16_t* samples, std::int64_t frames) {
  while (frames > 0) {
    const std::int64_t slice = SliceLength(frames);
    const auto count = static_cast<std::size_t>(slice);
    const std::size_t got = module_.read_interleaved_stereo(kMusicRate, count, samples);
    // Played to its end despite the endless setting: silence from here.
    std::fill(samples + 2 * got, samples + 2 * count, std::int16_t{0});
    if (got < count && end_frame_.load() < 0) {
      end_frame_.store(rendered_.load() + static_cast<std::int64_t>(got));
    }
    const MusicInfo info{static_cast<std::uint16_t>(module_.get_current_order()),
                         static_cast<std::uint16_t>(module_.get_current_row())};
    if (!last_ || info != *last_) {
      const std::int64_t start = rendered_ + slice - 1;
      if (row_started_) row_started_(start, info);
      last_ = info;
      PredictNextRow(start);
    }
    rendered_ += slice;
    samples += 2 * slice;
    frames -= slice;
  }
}

std::int64_t ModuleRenderer::SliceLength(std::int64_t wanted) const {
  const std::int64_t window_start = predicted_row_start_ - kExactWindowFrames;
  if (rendered_ >= window_start && rendered_ <= predicted_row_start_ + kExactWindowFrames) {
    return 1;
  }
  std::int64_t slice = std::min(wanted, kSliceFrames);
  if (rendered_ < window_start) slice = std::min(slice, window_start - rendered_);
  return slice;
}

// A row lasts speed ticks at the tempo in force when it starts; tempo slides
// and pattern delays make the guess miss, and the plain slices still find
// the row within a millisecond.
void ModuleRenderer::PredictNextRow(std::int64_t row_start) {
  const std::int32_t speed = module_.get_current_speed();
  const std::int32_t tempo = module_.get_current_tempo();
  predicted_row_start_ = row_start;
  if (speed > 0 && tempo > 0) {
    predicted_row_start_ += static_cast<std::int64_t>(speed * kTickFramesTimesTempo / tempo);
  }
}

}  // namespace vgashow
