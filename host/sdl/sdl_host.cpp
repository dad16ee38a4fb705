/*
 * Runs the show on a thread of its own while the thread that called Run does the window work. The
 * show's requests to open or close the window travel as one pending command with a ticket number
 * under mutex_, and the show blocks until Serve has answered. Pictures go separately through
 * frames_ and need no answer. Each round of Serve carries out a pending command, then handles
 * events and presents at most one picture, when the pacer allows it. Timing figures go back
 * through atomics and figures_mutex_. Run joins the show's thread before it tears down the window
 * and the video subsystem.
 */
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "host/sdl/sdl_host.h"
#include "host/sdl/sdl_init.h"
#include "host/sdl/sdl_window.h"

namespace vgashow {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the main thread looks at the window's events while no frame
// arrives.
constexpr auto kEventPollInterval = std::chrono::milliseconds(10);
// Once this many presents are kept, each new one overwrites the oldest, so the medians follow
// recent behaviour.
constexpr std::size_t kPresentFiguresKept = 1024;

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower accepts only EOF and values that fit an unsigned char, so a negative char has
           // to be cast first.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// SDL_VIDEODRIVER may hold one driver name or a comma-separated list.
bool NamedInVideoDriverSetting(const WindowSettings& settings, std::string_view driver) {
  if (!settings.video_driver) return false;
  std::string_view rest(*settings.video_driver);
  while (!rest.empty()) {
    // For "x11,dummy" the first pass compares "x11" and the second "dummy"; at the last name comma
    // is npos, and substr then takes all that is left.
    const std::size_t comma = rest.find(',');
    if (SameNameIgnoringCase(rest.substr(0, comma), driver)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// SDL's drivers that draw into memory only: what SDL falls back to when it
// finds no display.
bool IsStandInVideoDriver(std::string_view driver) {
  return SameNameIgnoringCase(driver, "offscreen") || SameNameIgnoringCase(driver, "dummy");
}

// Wayland finds its display through XDG_RUNTIME_DIR; without it, probing
// the Wayland driver cannot succeed and only prints an error of the
// library's own on standard error. Unless the user names the drivers, SDL
// then tries the others in its own order.
void SkipWaylandWithoutRuntimeDir(const WindowSettings& settings) {
  if (settings.video_driver || settings.runtime_dir) return;
  std::string drivers;
  for (int n = 0; n < SDL_GetNumVideoDrivers(); ++n) {
    const std::string_view name = SDL_GetVideoDriver(n);
    if (name == "wayland") continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  // SDL reads this hint when the video subsystem starts, so it has to be set before
  // SDL_InitSubSystem.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

}  // namespace

// ---- The show's side ----

class SdlHost::ShowSide final : public DisplayBackend {
 public:
  explicit ShowSide(SdlHost& host) : host_(host) {}
  std::uint16_t OpenGraphics() override { return host_.OpenGraphics(); }
  void CloseGraphics() override { host_.CloseGraphics(); }
  // Unlike opening and closing, this does not wait for the window's thread to respond.
  void Publish(const DisplayFrameView& frame) override { host_.frames_.Publish(frame); }
  std::string FailureReason() const override { return host_.FailureReason(); }

 private:
  SdlHost& host_;
};

// ---- SdlHost ----

SdlHost::SdlHost(StopSignal& stop, WindowSettings settings)
    : stop_(stop), show_side_(std::make_unique<ShowSide>(*this)), settings_(settings) {}

SdlHost::~SdlHost() {
  // The window goes before the video subsystem it was made on. Both calls do nothing more when Run
  // has already made them.
  CloseWindow();
  QuitVideo();
}

DisplayBackend& SdlHost::Backend() {
  return *show_side_;
}

std::uint16_t SdlHost::OpenGraphics() {
  {
    std::lock_guard lock(mutex_);
    if (!serving_) {
      open_status_ = kVbeStatusFailed;
      failure_reason_ = "no display: the window is served only while the show runs";
      return open_status_;
    }
  }
  // OpenWindow stores open_status_ before the ticket is marked as answered, so the status read
  // after this call belongs to this request.
  Ask(Command::kOpen);
  std::lock_guard lock(mutex_);
  // Serving may have ended while the question was out.
  return serving_ ? open_status_ : kVbeStatusFailed;
}

void SdlHost::CloseGraphics() {
  Ask(Command::kClose);
}

std::string SdlHost::FailureReason() const {
  std::lock_guard lock(mutex_);
  return open_status_ == kVbeStatusOk ? std::string{} : failure_reason_;
}

// Posts a command and blocks until it is answered or serving ends. command_ has room for one
// command, so this counts on a single asking thread, which the wait keeps to one request at a
// time.
void SdlHost::Ask(Command command) {
  std::unique_lock lock(mutex_);
  if (!serving_) return;
  command_ = command;
  const std::uint64_t ticket = ++commands_asked_;
  lock.unlock();
  changed_.notify_all();
  // The window's thread may be asleep in either of two places: on changed_ when no window is open,
  // or inside the exchange when one is. Interrupt leaves a flag behind, so it also works just
  // before that wait begins.
  frames_.Interrupt();
  lock.lock();
  // The test of serving_ lets the show go when Run gives up after a failure; otherwise the join in
  // Run would wait forever.
  changed_.wait(lock, [&] { return commands_answered_ >= ticket || !serving_; });
}

void SdlHost::ShowEnded() {
  {
    std::lock_guard lock(mutex_);
    show_done_ = true;
  }
  changed_.notify_all();
  frames_.Interrupt();
}

// Blocks until the show has ended, then returns its result. If both the serving and the show fail,
// the serving failure is the one rethrown.
int SdlHost::Run(std::function<int()> show) {
  {
    std::lock_guard lock(mutex_);
    if (serving_) throw std::logic_error("SdlHost::Run is already running");
    serving_ = true;
    show_done_ = false;
  }
  int result = 0;
  std::exception_ptr show_failure;
  std::exception_ptr serve_failure;
  std::thread show_thread;
  try {
    show_thread = std::thread([&] {
      try {
        result = show();
      } catch (...) {
        // An exception that left the thread's function would terminate the program, so it is kept
        // and rethrown on the caller's thread.
        show_failure = std::current_exception();
      }
      // SDL keeps per-thread state for any thread that called it (the audio
      // start-up does); it is freed only on request.
      SDL_TLSCleanup();
      ShowEnded();
    });
    PrepareWindow();
    Serve();
  } catch (...) {
    serve_failure = std::current_exception();
    // The show may still be running; it is asked to stop so that the join below can finish.
    stop_.Request(1);
  }
  {
    std::lock_guard lock(mutex_);
    serving_ = false;
  }
  changed_.notify_all();
  // The join also makes result and show_failure readable here, as the show's thread writes them
  // without a lock. There is nothing to join when starting the thread was what failed.
  if (show_thread.joinable()) show_thread.join();
  CloseWindow();
  QuitVideo();
  if (serve_failure) std::rethrow_exception(serve_failure);
  if (show_failure) std::rethrow_exception(show_failure);
  return result;
}

void SdlHost::Serve() {
  while (!ServeCommands()) {
    if (window_) {
      ServeWindow();
    } else {
      std::unique_lock lock(mutex_);
      // The condition is tested under the lock before sleeping, so a command posted since
      // ServeCommands looked is not missed.
      changed_.wait(lock, [this] { return command_ != Command::kNone || show_done_; });
    }
  }
}

// Carries out the pending command, if there is one, and returns whether the show has ended. A
// command found together with the end of the show is still carried out and answered.
bool SdlHost::ServeCommands() {
  Command command = Command::kNone;
  std::uint64_t ticket = 0;
  bool done = false;
  {
    std::lock_guard lock(mutex_);
    command = std::exchange(command_, Command::kNone);
    ticket = commands_asked_;
    done = show_done_;
  }
  if (command == Command::kNone) return done;
  // mutex_ must be free here: OpenWindow locks it itself, and a std::mutex cannot be locked twice
  // by one thread.
  if (command == Command::kOpen) OpenWindow();
  if (command == Command::kClose) CloseWindow();
  {
    std::lock_guard lock(mutex_);
    commands_answered_ = ticket;
  }
  changed_.notify_all();
  return done;
}

void SdlHost::ServeWindow() {
  PumpEvents();
  const SteadyClock::time_point now = SteadyClock::now();
  const SteadyClock::time_point slot = pacer_->EarliestNext();
  if (now < slot) {
    // At most one refresh period. Returning afterwards lets Serve look at commands and events
    // again, and the frame is picked only after the wait, so it is the newest one.
    std::this_thread::sleep_until(slot);
    return;
  }
  // The exchange hands over only frames that differ from the one taken
  // before, so a still picture is not presented again until the window
  // itself needs it.
  // A window still hidden waits for its first picture, whatever it wants.
  const bool newer = frames_.TakeNewest();
  const bool due = newer || (!awaiting_first_picture_ && window_->WantsRedraw());
  if (!due) {
    frames_.WaitForNewer(now + kEventPollInterval);
    return;
  }
  if (std::exchange(awaiting_first_picture_, false)) window_->Reveal();
  Present();
}

// Needs an open window, since the redraw and texture cases use window_ unchecked; Serve calls
// ServeWindow only when there is one.
void SdlHost::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        stop_.Request(0);
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            // SDL may also send SDL_QUIT when its last window is closed, so one click can request
            // the same stop twice.
            stop_.Request(0);
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
            window_->RedrawLater();
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        window_->DropTextures();
        break;
      default:
        // Keys, the mouse and the rest are read and dropped.
        break;
    }
  }
}

void SdlHost::Present() {
  const SteadyClock::time_point started = SteadyClock::now();
  const PublishedFrame& frame = frames_.Current();
  if (frame.serial <= blank_through_serial_) {
    window_->DrawBlank();
  } else {
    window_->Draw(frame);
  }
  const SteadyClock::time_point drawn = SteadyClock::now();
  window_->Show();
  // The pacer is given the time before drawing, so the drawing counts as part of the refresh
  // period instead of being added to it.
  pacer_->Presented(started);
  const SteadyClock::time_point shown = SteadyClock::now();
  // A present's usual length, smoothed over the last dozen or so.
  const std::int64_t span_ns = (shown - started).count();
  const std::int64_t smoothed = present_span_ns_.load(std::memory_order_relaxed);
  // The first span is taken whole, and each later one moves the value by a sixteenth of the
  // difference: from 16 ms, a present of 32 ms gives 17 ms.
  present_span_ns_.store(smoothed == 0 ? span_ns : smoothed + (span_ns - smoothed) / 16,
                         std::memory_order_relaxed);
  // No turn to wait for is stored as 0, long past.
  next_turn_ns_.store(std::max<std::int64_t>(0, pacer_->EarliestNext().time_since_epoch().count()),
                      std::memory_order_relaxed);
  const std::chrono::duration<double, std::milli> draw_ms = drawn - started;
  // Measured from the same start as the drawing, so this figure includes draw_ms.
  const std::chrono::duration<double, std::milli> present_ms = shown - started;

  std::lock_guard lock(figures_mutex_);
  ++figures_.presents;
  figures_.total_draw_ms += draw_ms.count();
  figures_.total_present_ms += present_ms.count();
  figures_.renderer_syncs = pacer_->RendererSyncs();
  if (recent_.size() < kPresentFiguresKept) {
    recent_.push_back({draw_ms.count(), present_ms.count()});
  } else {
    recent_[next_recent_] = {draw_ms.count(), present_ms.count()};
    next_recent_ = (next_recent_ + 1) % kPresentFiguresKept;
  }
}

// Estimates how long a picture handed over now takes to be shown: the wait for the next turn plus
// a usual present. A turn 5 ms ahead and a usual present of 3 ms give 8 ms. The result is 0 until
// a present has been timed. No lock is taken, so the two values may stem from different presents.
std::chrono::nanoseconds SdlHost::ScreenDelay() const {
  const std::int64_t span_ns = present_span_ns_.load(std::memory_order_relaxed);
  if (span_ns == 0) return std::chrono::nanoseconds{0};
  const std::int64_t now_ns = SteadyClock::now().time_since_epoch().count();
  const std::int64_t turn_ns = next_turn_ns_.load(std::memory_order_relaxed);
  return std::chrono::nanoseconds(std::max<std::int64_t>(0, turn_ns - now_ns) + span_ns);
}

PresentFigures SdlHost::Figures() const {
  std::lock_guard lock(figures_mutex_);
  PresentFigures figures = figures_;
  // Without a sample there is no middle element to read.
  if (recent_.empty()) return figures;
  const auto median = [this](double RecentPresent::*field) {
    std::vector<double> values;
    values.reserve(recent_.size());
    for (const RecentPresent& present : recent_) values.push_back(present.*field);
    // For an even count this is the upper of the two middle values: index 2 of 4.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Only the middle element needs its sorted place, so no full sort is done; values is a copy,
    // which leaves the ring order of recent_ alone.
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  };
  figures.median_draw_ms = median(&RecentPresent::draw_ms);
  figures.median_present_ms = median(&RecentPresent::present_ms);
  return figures;
}

bool SdlHost::StartVideo(std::string& failure_reason) {
  if (video_started_) return true;
  // The show turns SIGINT and SIGTERM into its own stop; SDL must not take
  // them over. Nor may it grab the keyboard from the desktop.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "0");
  SkipWaylandWithoutRuntimeDir(settings_);
  auto subsystems = LockSdlSubsystems();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    failure_reason = "no display: " + SdlErrorText();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string driver_name = driver != nullptr ? driver : "";
  // A successful start does not prove there is a display. A memory-only driver is accepted only if
  // the user named it; otherwise the start is undone, and video_started_ stays false so that a
  // later open tries again.
  if (IsStandInVideoDriver(driver_name) && !NamedInVideoDriverSetting(settings_, driver_name)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    failure_reason = "no display: SDL found none and offers only its " + driver_name +
                     " video driver, which draws into memory";
    return false;
  }
  SDL_StopTextInput();
  video_started_ = true;
  renderer_choice_ = settings_.renderer;
  std::lock_guard lock(figures_mutex_);
  figures_.video_driver = driver_name;
  return true;
}

std::unique_ptr<SdlWindow> SdlHost::MakeWindow(std::string& failure_reason) {
  std::unique_ptr<SdlWindow> window =
      SdlWindow::Open(renderer_choice_, settings_.full_screen, failure_reason);
  // The first window settles kAuto, so later windows ask for the same kind of renderer until the
  // video subsystem is started anew.
  if (window && renderer_choice_ == RendererSetting::kAuto) {
    renderer_choice_ = window->Kind() == PresenterKind::kAccelerated ? RendererSetting::kAccelerated
                                                                     : RendererSetting::kSoftware;
  }
  return window;
}

void SdlHost::PrepareWindow() {
  // A failure here is found again, and reported, when the show sets the mode.
  std::string ignored;
  if (!prepared_ && StartVideo(ignored)) prepared_ = MakeWindow(ignored);
}

void SdlHost::OpenWindow() {
  std::string failure_reason;
  if (!window_ && StartVideo(failure_reason)) {
    // The window made ahead by PrepareWindow is used up first; after a close, the next open makes
    // a new one. Opening while a window is open keeps it and reports success again.
    window_ = prepared_ ? std::move(prepared_) : MakeWindow(failure_reason);
    if (window_) {
      awaiting_first_picture_ = true;
      pacer_ = std::make_unique<PresentPacer>(window_->PresentSyncs(), window_->RefreshPeriod());
      // Pictures published before this window opened are taken now, so that only a later publish
      // counts as its first picture.
      frames_.TakeNewest();
      blank_through_serial_ = frames_.Current().serial;
      std::lock_guard lock(figures_mutex_);
      figures_.renderer = window_->RendererName();
      figures_.presenter = PresenterName(window_->Kind());
      figures_.gl_renderer = window_->GlRenderer();
      figures_.renderer_syncs = window_->PresentSyncs();
      // The period is in nanoseconds: 16,666,667 gives about 60 Hz.
      figures_.refresh_hz = 1e9 / static_cast<double>(window_->RefreshPeriod().count());
    }
  }
  std::lock_guard lock(mutex_);
  open_status_ = window_ ? kVbeStatusOk : kVbeStatusFailed;
  failure_reason_ = window_ ? std::string{} : failure_reason;
}

void SdlHost::CloseWindow() {
  // Zero marks the span as unknown, so ScreenDelay reports no delay until the next window has
  // presented.
  present_span_ns_.store(0, std::memory_order_relaxed);
  awaiting_first_picture_ = false;
  window_.reset();
  prepared_.reset();
  pacer_.reset();
}

void SdlHost::QuitVideo() {
  // SDL counts the starts of a subsystem, so each successful start is matched by exactly one quit.
  if (!video_started_) return;
  auto subsystems = LockSdlSubsystems();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

}  // namespace vgashow
