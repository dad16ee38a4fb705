#pragma once

#include <string>
#include <string_view>

#include "music/silent_start.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/held_display.h"
#include "platform/stop_signal.h"
#include "show/start_point.h"
#include "show/step_log.h"

namespace vgashow {

// A run of the show from a start point: the start-up as always up to the
// display check's pause; from there the show, the mode set and the script
// on virtual time, with nothing shown and nothing heard, until the music
// begins the start point's row. There the clock turns real, once the pause
// is over in real time: the catch-up runs while the pause is waited out, so
// the picture of the start point follows the pause as the title would. The
// music goes on through the device and the display shows what it holds at
// that moment. Everything the show computed on the way is what a run from
// the start holds then.
class CatchUp {
 public:
  CatchUp(const StartPoint& start, CatchUpClock& clock, HeldDisplayBackend& backend,
          Display& display, SilentStart& music)
      : start_(start), clock_(clock), backend_(backend), display_(display), music_(music) {}

  // As a pause of `real_lead` begins, before the mode set and the music's
  // start; the turn comes no sooner than the pause's real end. The music has
  // been told to play silently up to the start point before the show ran.
  void Begin(ClockTime real_lead);

 private:
  void Turn();

  StartPoint start_;
  CatchUpClock& clock_;
  HeldDisplayBackend& backend_;
  Display& display_;
  SilentStart& music_;
};

// The console of a run from a start point: a line written while the show
// catches up inside the pause (a display that cannot be had, a data file
// that fails) comes out no sooner than the pause's real end, as it would
// on a run from the start.
class CatchUpConsole final : public Console {
 public:
  CatchUpConsole(Console& console, CatchUpClock& clock, StopSignal& stop)
      : console_(console), clock_(clock), stop_(stop) {}
  void WriteLine(std::string_view text) override {
    AfterTheLead();
    console_.WriteLine(text);
  }
  void WriteNote(std::string_view text) override {
    AfterTheLead();
    console_.WriteNote(text);
  }

 private:
  void AfterTheLead() {
    if (clock_.IsVirtual()) clock_.WaitOutRealLead(stop_);
  }

  Console& console_;
  CatchUpClock& clock_;
  StopSignal& stop_;
};

// Step-log lines from the start point on: those taken while the clock still
// runs virtual are dropped.
class StepLogFromTurn final : public StepLogSink {
 public:
  StepLogFromTurn(StepLogSink& sink, const Clock& clock) : sink_(sink), clock_(clock) {}
  void Take(std::string line) override {
    if (!clock_.IsVirtual()) sink_.Take(std::move(line));
  }

 private:
  StepLogSink& sink_;
  const Clock& clock_;
};

}  // namespace vgashow
