#pragma once

#include <filesystem>
#include <optional>

#include "music/music_system.h"
#include "music/silent_start.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/held_display.h"
#include "platform/keyboard_capture.h"
#include "platform/platform.h"
#include "platform/stop_signal.h"
#include "show/catch_up.h"
#include "show/main_routine.h"
#include "show/start_point.h"

namespace vgashow {

// The live show over one host's display, clock and console, the same for
// the window program and the page: the display held while a start point is
// caught up, the clock and console that catch up, the platform over them,
// and the run of the main routine with the catch-up in its check pause.
//
// The music is made by the host on ShowClock() and attached before the run.
class LiveShow {
 public:
  // `from` is where the show starts; nothing (or position 0, row 0) for the
  // beginning.
  LiveShow(DisplayBackend& backend, Clock& host_clock, Console& console, StopSignal& stop,
           const FramePacing& pacing, std::optional<StartPoint> from);
  LiveShow(const LiveShow&) = delete;
  LiveShow& operator=(const LiveShow&) = delete;

  // The clock the show and its music run on.
  CatchUpClock& ShowClock() { return clock_; }
  // Where the show starts, when not at the beginning.
  const std::optional<StartPoint>& From() const { return from_; }

  // The music the show plays. From a start point it is told the point here,
  // and only here, so that it may render towards it while the start-up runs.
  void Attach(MusicSystem& music, SilentStart& silent_start);

  // The whole run (see RunShow); the music must be attached.
  int Run(KeyboardCapture& keyboard, const ShowScriptFunction& script,
          const std::filesystem::path& data_folder);

 private:
  std::optional<StartPoint> from_;
  HeldDisplayBackend held_;
  Display display_;
  CatchUpClock clock_;
  CatchUpConsole console_;
  Platform platform_;
  MusicSystem* music_ = nullptr;
  std::optional<CatchUp> catch_up_;
};

}  // namespace vgashow
