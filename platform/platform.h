#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/stop_signal.h"

namespace vgashow {

// The rate at which whole copies to the Screen may follow one another: the
// 70 Hz of the 320x200 mode, so the unpaced effect loops run as on a fast
// machine of their day. VGASHOW_FPS overrides it (ParseFramePacing); 0
// means unpaced, which only the real clock allows (a virtual clock would
// never move).
struct FramePacing {
  int frames_per_second = 70;
};

// The time between two whole copies at `frames_per_second` (at least 1).
ClockTime FramePeriod(int frames_per_second);

// How the whole copies to the Screen kept to the pacing: a copy that comes
// later than one and a half frame periods after the one before, while a run
// of frames goes on (within four periods), missed its slot.
struct PacingFigures {
  std::int64_t copies = 0;
  std::int64_t late = 0;
};

// Everything of the host that the show touches, passed by reference: the
// display, the clock, the console and the stop request. The show hands time
// over at every Delay, every music query and every whole copy to the Screen;
// each of those publishes the display and honours a stop request.
class Platform {
 public:
  Platform(Display& display, Clock& clock, Console& console, StopSignal& stop,
           FramePacing pacing = {});

  Display& display() { return display_; }
  Clock& clock() { return clock_; }
  Console& console() { return console_; }
  StopSignal& stop() { return stop_; }

  // A blocking wait of about ms milliseconds; the music plays on.
  void Delay(std::uint16_t delay_ms);
  // Publishes the display and ends the show if a stop was requested.
  void HandOver();
  // Sleeps until `deadline` on the clock, publishing first; a stop request
  // ends the show (throws ShowStopped).
  void SleepUntil(ClockTime deadline);
  // Called after each whole copy to the Screen: returns no sooner than one
  // frame period after the previous call returned.
  void ScreenCopied();
  const PacingFigures& Pacing() const { return pacing_; }

 private:
  void ThrowIfStopped();

  Display& display_;
  Clock& clock_;
  Console& console_;
  StopSignal& stop_;
  ClockTime frame_period_{0};
  std::optional<ClockTime> last_screen_copy_;
  PacingFigures pacing_;
};

}  // namespace vgashow
