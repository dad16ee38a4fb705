#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "platform/stop_signal.h"
#include "support/headless_backend.h"

namespace vgashow::testing {

// The host of a test: memory display, virtual clock, recording console and
// a stop signal, joined into one Platform paced at the default rate.
struct HeadlessHost {
  HeadlessBackend backend;
  Display display{backend};
  VirtualClock clock;
  RecordingConsole console;
  StopSignal stop;
  Platform platform{display, clock, console, stop};
};

}  // namespace vgashow::testing
