#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/sdl/frame_exchange.h"
#include "host/sdl/present_pacer.h"
#include "host/sdl/sdl_window_choice.h"
#include "platform/display.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"

namespace vgashow {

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
  // SDL's video driver and renderer ("window framebuffer" for the software
  // presenter), once the window has opened.
  std::string video_driver;
  std::string renderer;
  // PresenterName() of the window's presenter, once it has opened.
  std::string presenter;
  // The OpenGL renderer string seen when the window opened, if a renderer
  // on OpenGL was made (to choose, or to draw).
  std::string gl_renderer;
  bool renderer_syncs = false;
  double refresh_hz = 0;
};

class SdlWindow;

// Serves the show's window on the main thread while the show runs on a
// thread of its own.
//
// The show thread reaches the window only through Backend(): OpenGraphics
// and CloseGraphics hand the window's creation and closing to the main
// thread and wait for it; Publish copies the visible state into a triple
// buffer and returns at once (a publish that shows what the newest frame
// shows is dropped there). The main thread presents the newest frame at most
// once per vertical refresh, and only when a new one came or the window
// needs drawing again (shown, exposed, resized): a still picture is
// presented once. It serves the window's events and turns a close into
// stop.Request(0). Key events are read and discarded; the keyboard is never
// grabbed. SDL video starts as Run() begins, and the window is made there,
// hidden, while the show's start-up runs, so that the mode set only has to
// show it. It shows with the first picture published after the mode set,
// not before: a show that runs ahead unseen from before its mode set (a
// start at a later moment) opens no empty window. SDL's own SIGINT/SIGTERM
// handlers are kept out (the show has its own). The window settings given
// at construction choose full screen and the presenter.
//
// While the show thread waits on an OpenGraphics or CloseGraphics, the main
// thread makes SDL video calls; the show thread may make other SDL calls
// (audio) at any other time.
class SdlHost {
 public:
  explicit SdlHost(StopSignal& stop, WindowSettings settings = {});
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

  // How long from now until a picture published now is on the screen: the
  // wait for the presenter's next turn, then a present's usual length
  // (drawing, and the wait for the refresh behind a renderer that syncs).
  // 0 while no window is open. Any thread.
  std::chrono::nanoseconds ScreenDelay() const;

 private:
  class ShowSide;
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
  std::unique_ptr<SdlWindow> MakeWindow(std::string& failure_reason);
  void PrepareWindow();
  void OpenWindow();
  void CloseWindow();
  void QuitVideo();
  void ShowEnded();

  StopSignal& stop_;
  std::unique_ptr<ShowSide> show_side_;
  FrameExchange frames_;

  // Main thread only.
  std::unique_ptr<SdlWindow> window_;
  // Made hidden while the show's start-up pauses run, so that the mode set
  // only has to show it: opening a window and its renderer takes a tenth
  // of a second or more.
  std::unique_ptr<SdlWindow> prepared_;
  std::unique_ptr<PresentPacer> pacer_;
  bool video_started_ = false;
  WindowSettings settings_;
  // The given presenter setting as each video start begins; once a window
  // has chosen its presenter, later windows of the same video start take
  // the same one without asking again.
  RendererSetting renderer_choice_ = RendererSetting::kAuto;
  // Frames up to this one were published before the window opened: they
  // belong to the picture before the mode set and show as black.
  std::uint64_t blank_through_serial_ = 0;
  // The open window is still hidden, waiting for its first picture.
  bool awaiting_first_picture_ = false;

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

  // For ScreenDelay(), written by the main thread: the steady time of the
  // presenter's next turn and the smoothed length of a present, in ns.
  std::atomic<std::int64_t> next_turn_ns_{0};
  std::atomic<std::int64_t> present_span_ns_{0};
};

}  // namespace vgashow
