#include "web/web_clock.h"

#include <emscripten.h>

#include <cmath>

#include "platform/stop_signal.h"

namespace vgashow {
namespace {

// Resolves after about `delay_ms`. A timer callback that sets a timer is
// held back by the browser to at least 4 ms after a few rounds, which would
// bend the frame pacing; the page's own scheduler has no such floor where
// the browser offers one.
// clang-format off
EM_ASYNC_JS(void, VgashowPageSleep, (double delay_ms), {
  await globalThis.vgashowPage.sleep(delay_ms);
});
// A new start asked for on the page ends the show that runs.
EM_JS(int, VgashowPageStopRequested, (), {
  return globalThis.vgashowPage.stopRequested() ? 1 : 0;
});
// The page's clock, which stands still while the viewer pauses the show.
EM_JS(double, VgashowPageNow, (), {
  return globalThis.vgashowPage.now();
});
// clang-format on

}  // namespace

WebClock::WebClock() : start_ms_(VgashowPageNow()) {}

ClockTime WebClock::Now() const {
  const double elapsed_ms = VgashowPageNow() - start_ms_;
  return ClockTime{static_cast<ClockTime::rep>(std::llround(elapsed_ms * 1e6))};
}

bool WebClock::SleepUntil(ClockTime deadline, StopSignal& stop) {
  for (;;) {
    if (stop.Requested()) return false;
    const ClockTime left = deadline - Now();
    if (left <= ClockTime{0}) return true;
    VgashowPageSleep(std::chrono::duration<double, std::milli>(left).count());
    if (VgashowPageStopRequested() != 0) stop.Request(0);
  }
}

}  // namespace vgashow
