#pragma once

#include <chrono>

namespace vgashow {

// When the presenter may present next. A renderer that waits for the
// vertical refresh itself paces the presents; behind one that cannot, the
// presents are at least one refresh period apart. A renderer that says it
// waits but presents several frames in a row in under half a period does not
// wait, whatever it says, and is paced from then on.
class PresentPacer {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  static constexpr int kFastPresentsToDistrust = 8;

  PresentPacer(bool renderer_syncs, std::chrono::nanoseconds refresh_period);

  // The earliest time of the next present.
  SteadyTime EarliestNext() const;
  // A present began at `started`.
  void Presented(SteadyTime started);
  bool RendererSyncs() const { return renderer_syncs_; }

 private:
  bool renderer_syncs_ = false;
  std::chrono::nanoseconds refresh_period_{0};
  bool presented_ = false;
  SteadyTime last_start_{};
  int fast_presents_ = 0;
};

}  // namespace vgashow
