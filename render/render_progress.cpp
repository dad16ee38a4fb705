/*
 * Keeps one line of standard error in step with the render. Show decides whether a redraw is due
 * and remembers the last place heard, Draw prints the line over the old one, and Clear erases it
 * if Draw has put one there.
 */
#include "render/render_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "show/show_script.h"

namespace vgashow {

RenderProgress::RenderProgress(bool wanted) : enabled_(wanted && ::isatty(STDERR_FILENO) == 1) {}

void RenderProgress::Show(ClockTime shown, const MusicInfo& playing, bool full) {
  if (!enabled_) return;
  // Once the music has stopped it reports 0:0; the bar keeps the last place
  // it played.
  if (playing.Position != 0 || playing.Row != 0) heard_ = playing;
  const auto now = std::chrono::steady_clock::now();
  if (!started_) {
    start_ = now;
    last_ = now;
    started_ = true;
    return;
  }
  // At most ten redraws a second, except that a full bar does not wait for its turn.
  if (!full && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  Draw(shown, now, full);
}

void RenderProgress::Draw(ClockTime shown, std::chrono::steady_clock::time_point now, bool full) {
  const double show_s = std::chrono::duration<double>(shown).count();
  const double real_s = std::chrono::duration<double>(now - start_).count();
  // A show time of 75.5 seconds splits into minute 1 and 15.5 seconds, printed as 1:15.5.
  const int minutes = static_cast<int>(show_s / 60);
  const double seconds = show_s - minutes * 60;
  constexpr int kBarCells = 20;
  // The show's last position, 18, is the end of the bar.
  const int cells =
      full ? kBarCells : std::min(kBarCells, heard_.Position * kBarCells / kLastPosition);
  // Position 9 of 18 gives 10 cells: the precision prints ten '#' and the padded empty string ten
  // blanks, so the bar keeps its width.
  std::fprintf(stderr, "\r[%.*s%*s] position %2u row %2u  show %d:%04.1f  %5.0fx real time", cells,
               "####################", kBarCells - cells, "", heard_.Position, heard_.Row, minutes,
               seconds, real_s > 0 ? show_s / real_s : 0.0);
  std::fflush(stderr);
  drawn_ = true;
}

void RenderProgress::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace vgashow
