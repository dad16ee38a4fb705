/*
 * Holds the display while the clock runs virtual; the turn lifts the hold before publishing, so
 * the picture gets through.
 */
#include "show/catch_up.h"

namespace vgashow {

void CatchUp::Begin(ClockTime real_lead) {
  backend_.Hold(true);
  clock_.BeginCatchUp([this](ClockTime by) { return music_.StartMoment(by); }, [this] { Turn(); },
                      real_lead);
}

void CatchUp::Turn() {
  music_.GoOnThroughDevice();
  backend_.Hold(false);
  display_.Publish();
}

}  // namespace vgashow
