#pragma once

#include "platform/clock.h"

namespace vgashow {

// The page's clock: the browser's monotonic milliseconds, counted from the
// clock's creation. A sleep hands the browser its event loop (the program
// is suspended and resumed through Asyncify), so the canvas is painted and
// the music's messages arrive meanwhile; it ends within a millisecond of its
// deadline.
class WebClock final : public Clock {
 public:
  WebClock();
  ClockTime Now() const override;
  bool SleepUntil(ClockTime deadline, StopSignal& stop) override;
  bool IsVirtual() const override { return false; }

 private:
  double start_ms_ = 0;
};

}  // namespace vgashow
