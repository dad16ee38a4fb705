#pragma once

#include <string>

#include "music/silent_start.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/held_display.h"
#include "show/start_point.h"
#include "show/step_log.h"

namespace vgashow {

// A run of the show from a start point: the start-up as always, then the
// script from its first step on virtual time, with nothing shown and nothing
// heard, until the music begins the start point's row; there the clock turns
// real, the music goes on through the device and the display shows what it
// holds at that moment. Everything the show computed on the way is what a
// run from the start holds then.
class CatchUp {
 public:
  CatchUp(const StartPoint& start, CatchUpClock& clock, HeldDisplayBackend& backend,
          Display& display, SilentStart& music)
      : start_(start), clock_(clock), backend_(backend), display_(display), music_(music) {}

  // At the script's first step, before the music starts.
  void Begin();
  bool Turned() const { return turned_; }

 private:
  void Turn();

  StartPoint start_;
  CatchUpClock& clock_;
  HeldDisplayBackend& backend_;
  Display& display_;
  SilentStart& music_;
  bool turned_ = false;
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
