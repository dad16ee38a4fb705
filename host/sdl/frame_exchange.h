#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/display.h"
#include "platform/display_snapshot.h"

namespace vgashow {

// A picture as the exchange hands it over: the snapshot, and its place
// among the publishes.
struct PublishedFrame {
  DisplaySnapshot snapshot;
  // Counts the publishes that changed the picture, from 1; 0 is the blank
  // frame before the first.
  std::uint64_t serial = 0;
};

// A latest-wins triple buffer between one publishing thread and one
// presenting thread. Publishing copies the frame into a slot the publisher
// owns and swaps it in under a lock held for a few instructions: it never
// waits for a present. The presenter takes the newest frame; frames published
// in between are dropped.
//
// A publish that the newest frame already shows (DisplaySnapshot::Shows)
// is no new frame: it is neither copied nor counted, and the
// presenter is not woken. A still picture handed over thousands of times
// during a wait is then presented once.
class FrameExchange {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  FrameExchange();

  // Publisher side: takes the view as DisplaySnapshot::Take does, into
  // memory made at construction. Returns true when the view differed from the newest
  // frame and became the new newest one.
  bool Publish(const DisplayFrameView& view);

  // Presenter side: makes the newest frame current when one was published
  // since the last take; returns true then.
  bool TakeNewest();
  // The frame taken last (a blank one before the first take).
  const PublishedFrame& Current() const { return *slots_[front_]; }
  // Blocks until a frame newer than Current() waits, Interrupt() is called,
  // or `deadline`, whichever comes first.
  void WaitForNewer(SteadyTime deadline);
  // Ends the presenter's current or next WaitForNewer at once.
  void Interrupt();

 private:
  std::array<std::unique_ptr<PublishedFrame>, 3> slots_;
  // back_ belongs to the publisher, front_ to the presenter; ready_ is
  // swapped with either under the lock.
  int back_ = 0;
  int ready_ = 1;
  int front_ = 2;
  // The slot of the newest frame, publisher only. It is ready_ or front_,
  // never back_, so the publisher may read it while the presenter reads it
  // too; nobody writes it until a later publish has swapped it back.
  int newest_ = 2;
  bool ready_is_newer_ = false;
  bool interrupted_ = false;
  std::uint64_t published_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace vgashow
