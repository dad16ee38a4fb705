/*
 * Gathers the row starts a renderer reports and answers queries on them, each call under one
 * mutex, since rendering and asking may happen on different threads.
 */
#include "music/play_rows.h"

#include <utility>

namespace vgashow {

void PlayRows::Add(std::int64_t frame, const MusicInfo& info) {
  std::lock_guard lock(mutex_);
  timeline_.Add(frame, info);
  // Only the first match counts, so a later pass over the same row leaves the frame as it is.
  if (start_row_ && !start_frame_ && info == *start_row_) start_frame_ = frame;
}

MusicInfo PlayRows::QueryAt(std::int64_t frame) {
  std::lock_guard lock(mutex_);
  timeline_.ForgetBefore(frame);
  return timeline_.At(frame);
}

std::int64_t PlayRows::StartsBy(std::int64_t frame) const {
  std::lock_guard lock(mutex_);
  return timeline_.StartsBy(frame);
}

std::optional<std::int64_t> PlayRows::NextStartAfter(std::int64_t frame) const {
  std::lock_guard lock(mutex_);
  return timeline_.NextStartAfter(frame);
}

std::optional<std::int64_t> PlayRows::StartFrame() const {
  std::lock_guard lock(mutex_);
  return start_frame_;
}

ModulePlay MakePlay(openmpt::module& module, std::optional<MusicInfo> start_row,
                    ModuleRenderer::RowStarted also_told) {
  ModulePlay play;
  play.rows = std::make_unique<PlayRows>(start_row);
  // The callback refers to the PlayRows on the heap, not to `play`, so it stays valid when the
  // ModulePlay is moved.
  PlayRows& rows = *play.rows;
  play.renderer = std::make_unique<ModuleRenderer>(
      module, [&rows, also_told = std::move(also_told)](std::int64_t frame, const MusicInfo& info) {
        rows.Add(frame, info);
        if (also_told) also_told(frame, info);
      });
  return play;
}

}  // namespace vgashow
