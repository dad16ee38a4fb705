#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/sharp_scale.h"
#include "platform/stop_signal.h"

namespace vgashow {

// The size of the window at start as a multiple of 640x480: the largest whole
// multiple that fits a desktop of this usable size with room for a title bar,
// and at least 1.
int StartWindowScale(int desktop_width, int desktop_height);

// One picture as the show published it: the mode, the DAC and a copy of the
// visible display memory.
struct PublishedFrame {
  VideoMode mode = VideoMode::kText;
  DacLevels dac{};
  std::array<std::uint8_t, kTitleBytes> pixels{};
  int width = 0;
  int height = 0;
  // Counts publishes from 1; 0 is the blank frame before the first.
  std::uint64_t serial = 0;
};

// A latest-wins triple buffer between one publishing thread and one
// presenting thread. Publishing copies the frame into a slot the publisher
// owns and swaps it in under a lock held for a few instructions: it never
// waits for a present. The presenter takes the newest frame; frames published
// in between are dropped.
class FrameExchange {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  FrameExchange();

  // Publisher side. A view whose size does not match its pixels is taken as
  // a blank picture.
  void Publish(const DisplayFrameView& view);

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
  bool ready_is_newer_ = false;
  bool interrupted_ = false;
  std::uint64_t published_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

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

// Figures about the presents so far, for benchmarks and reports.
struct PresentFigures {
  std::int64_t presents = 0;
  // Medians over the recent presents of the main thread's work for one
  // present: drawing (conversion through the DAC, upload, scaling), and all
  // of it up to the return of the present call, which includes the wait for
  // the refresh behind a renderer that syncs.
  double median_draw_ms = 0;
  double median_present_ms = 0;
  // Totals over all presents.
  double total_draw_ms = 0;
  double total_present_ms = 0;
  // SDL's video driver and renderer, once the window has opened.
  std::string video_driver;
  std::string renderer;
  bool renderer_syncs = false;
  double refresh_hz = 0;
};

// Serves the show's window on the main thread while the show runs on a
// thread of its own.
//
// The show thread reaches the window only through Backend(): OpenGraphics
// and CloseGraphics hand the window's creation and closing to the main
// thread and wait for it; Publish copies the visible state into a triple
// buffer and returns at once. The main thread presents the newest frame once
// per vertical refresh, serves the window's events and turns a close into
// stop.Request(0). Key events are read and discarded; the keyboard is never
// grabbed. SDL video is started only when the show first asks for graphics,
// so a show that never does never touches the display, and SDL's own
// SIGINT/SIGTERM handlers are kept out (the show has its own).
//
// While the show thread waits on an OpenGraphics or CloseGraphics, the main
// thread makes SDL video calls; the show thread may make other SDL calls
// (audio) at any other time.
class SdlHost {
 public:
  explicit SdlHost(StopSignal& stop);
  ~SdlHost();
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // The backend to hand to Display; its calls come from the show's thread.
  // Outside Run() there is no window to serve: OpenGraphics fails.
  DisplayBackend& Backend();

  // Runs `show` on a thread of its own and serves windows, events and
  // presents on the calling (main) thread until `show` returns; returns its
  // result. Closing the window requests a stop with exit code 0
  // (stop.Request(0)); key events are read and discarded.
  //
  // When the show ends, also by an exception, the thread is joined, the
  // window closes and SDL video quits; then an exception of the show is
  // rethrown here, on the main thread, unchanged. Should serving the window
  // itself fail, a stop with exit code 1 is requested, the show is joined
  // and that failure is thrown (the show's own exception, if any, is dropped).
  int Run(std::function<int()> show);

  PresentFigures Figures() const;

 private:
  class ShowSide;
  class Window;
  enum class Command { kNone, kOpen, kClose };

  // Show thread.
  std::uint16_t OpenGraphics();
  void CloseGraphics();
  std::string FailureReason() const;
  void Ask(Command command);

  // Main thread.
  void Serve();
  bool ServeCommands();
  void ServeWindow();
  void PumpEvents();
  void Present();
  bool StartVideo(std::string& failure_reason);
  void PrepareWindow();
  void OpenWindow();
  void CloseWindow();
  void QuitVideo();
  void ShowEnded();

  StopSignal& stop_;
  std::unique_ptr<ShowSide> show_side_;
  FrameExchange frames_;

  // Main thread only.
  std::unique_ptr<Window> window_;
  // Made hidden while the show's start-up pauses run, so that the mode set
  // only has to show it: opening a window and its renderer takes a tenth
  // of a second or more.
  std::unique_ptr<Window> prepared_;
  std::unique_ptr<PresentPacer> pacer_;
  bool video_started_ = false;
  // Frames up to this one were published before the window opened: they
  // belong to the picture before the mode set and show as black.
  std::uint64_t blank_through_serial_ = 0;

  // The hand-over between the two threads.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool serving_ = false;
  bool show_done_ = false;
  Command command_ = Command::kNone;
  std::uint64_t commands_asked_ = 0;
  std::uint64_t commands_answered_ = 0;
  std::uint16_t open_status_ = kVbeStatusFailed;
  std::string failure_reason_;

  // Present figures, written by the main thread.
  mutable std::mutex figures_mutex_;
  struct RecentPresent {
    double draw_ms = 0;
    double present_ms = 0;
  };
  PresentFigures figures_;
  std::vector<RecentPresent> recent_;
  std::size_t next_recent_ = 0;
};

}  // namespace vgashow
