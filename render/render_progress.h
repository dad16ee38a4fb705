#pragma once

#include <chrono>

#include "music/music_system.h"
#include "platform/clock.h"

namespace vgashow {

// A line on standard error, redrawn in place while a terminal watches: how
// far the music is, the show's time and how much faster than real time the
// render runs.
class RenderProgress {
 public:
  // Draws nothing unless `wanted` and standard error is a terminal.
  explicit RenderProgress(bool wanted);

  // The first call only starts the clock: the bar appears with the first
  // figure of speed there is. `full` draws the bar to its end.
  void Show(ClockTime shown, const MusicInfo& playing, bool full = false);
  // Takes the line off the terminal, once drawn.
  void Clear();

 private:
  void Draw(ClockTime shown, std::chrono::steady_clock::time_point now, bool full);

  bool enabled_ = false;
  bool started_ = false;
  bool drawn_ = false;
  MusicInfo heard_{};
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace vgashow
