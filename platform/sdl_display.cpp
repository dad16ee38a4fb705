/*
 * Shows the frames of a show that runs on its own thread, while the thread that called Run owns
 * the window and makes the video calls. Frames cross through FrameExchange, which swaps slots so
 * that the show never waits for a present. Opening and closing cross as commands: Ask posts one
 * under mutex_ and waits until ServeCommands has answered it. Serve alternates between commands
 * and ServeWindow, which pumps events and presents when PresentPacer allows. The window must be
 * closed before the video subsystem is quit, and the show's thread joined before either.
 */
#include "platform/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/sdl_init.h"

namespace vgashow {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Room left above the window for a window manager's title bar when the
// start size is chosen.
constexpr int kTitleBarAllowance = 48;
// How often the main thread looks at the window's events while no frame
// arrives.
constexpr auto kEventPollInterval = std::chrono::milliseconds(5);
// Used when SDL cannot tell the display's rate or reports 0.
constexpr int kAssumedRefreshHz = 60;
// The medians cover this many of the latest presents; the totals cover all of them.
constexpr std::size_t kPresentFiguresKept = 1024;

std::string SdlErrorText() {
  const char* text = SDL_GetError();
  return (text != nullptr && *text != '\0') ? std::string(text) : std::string("unknown SDL error");
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char other than EOF.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// SDL_VIDEODRIVER may hold one driver name or a comma-separated list.
bool NamedInVideoDriverSetting(std::string_view driver) {
  const char* setting = std::getenv("SDL_VIDEODRIVER");
  if (setting == nullptr) return false;
  std::string_view rest(setting);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // When no comma is left, comma is npos and substr takes the whole rest, so a single name needs
    // no case of its own. "x11,dummy" is compared as "x11", then "dummy".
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
void SkipWaylandWithoutRuntimeDir() {
  // A driver list set by the user is left as it is, even if it names Wayland.
  if (std::getenv("SDL_VIDEODRIVER") != nullptr || std::getenv("XDG_RUNTIME_DIR") != nullptr)
    return;
  std::string drivers;
  for (int n = 0; n < SDL_GetNumVideoDrivers(); ++n) {
    const std::string_view name = SDL_GetVideoDriver(n);
    // Drivers offered as x11, wayland, offscreen become the hint "x11,offscreen", keeping SDL's
    // order.
    if (name == "wayland") continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

bool FullScreenWanted() {
  const char* setting = std::getenv("VGASHOW_FULLSCREEN");
  return setting != nullptr && std::string_view(setting) == "1";
}

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter>;

}  // namespace

int StartWindowScale(int desktop_width, int desktop_height) {
  const int across = desktop_width / kTitleWidth;
  const int down = (desktop_height - kTitleBarAllowance) / kTitleHeight;
  // Both divisions round down, so the start window fits the desktop on the tighter axis; a desktop
  // too small for the picture would give 0 or less and is raised to 1.
  return std::max(1, std::min(across, down));
}

// ---- FrameExchange ----

FrameExchange::FrameExchange() {
  for (auto& slot : slots_) slot = std::make_unique<PublishedFrame>();
}

// Runs on the show's thread. The back slot belongs to the publisher alone, so it is filled without
// the lock, and only the swap of slot numbers is guarded.
void FrameExchange::Publish(const DisplayFrameView& view) {
  PublishedFrame& frame = *slots_[back_];
  const std::size_t bytes =
      (view.width > 0 && view.height > 0)
          ? static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height)
          : 0;
  const bool picture = view.mode != VideoMode::kText && view.pixels != nullptr && bytes > 0 &&
                       bytes <= view.pixel_bytes && bytes <= kTitleBytes;
  // With no usable picture, including one whose bytes would not fit the slot, the frame goes on as
  // text of size 0 by 0, which Draw turns into black.
  frame.mode = picture ? view.mode : VideoMode::kText;
  frame.width = picture ? view.width : 0;
  frame.height = picture ? view.height : 0;
  if (view.dac != nullptr) {
    frame.dac = *view.dac;
  } else {
    frame.dac.fill(0);
  }
  if (picture) std::memcpy(frame.pixels.data(), view.pixels, bytes);
  frame.serial = ++published_;
  {
    std::lock_guard lock(mutex_);
    // If the last ready frame was never taken, it becomes the back slot and is overwritten next
    // time: a slow display skips frames instead of holding up the show.
    std::swap(back_, ready_);
    ready_is_newer_ = true;
  }
  changed_.notify_one();
}

bool FrameExchange::TakeNewest() {
  std::lock_guard lock(mutex_);
  if (!ready_is_newer_) return false;
  // The old front slot goes back into circulation. When nothing is newer, the front stays as it
  // is, so a redraw can show the same frame again.
  std::swap(front_, ready_);
  ready_is_newer_ = false;
  return true;
}

void FrameExchange::WaitForNewer(SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  // The flag keeps an Interrupt that came just before the wait, which a bare notification would
  // lose.
  changed_.wait_until(lock, deadline, [this] { return ready_is_newer_ || interrupted_; });
  // Cleared whatever ended the wait; the caller goes back to look at the commands in any case.
  interrupted_ = false;
}

void FrameExchange::Interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

// ---- PresentPacer ----

PresentPacer::PresentPacer(bool renderer_syncs, std::chrono::nanoseconds refresh_period)
    : renderer_syncs_(renderer_syncs), refresh_period_(refresh_period) {}

PresentPacer::SteadyTime PresentPacer::EarliestNext() const {
  // The lowest time point means "at once": for the first present, and for a renderer that is
  // trusted to wait for the refresh itself.
  if (!presented_ || renderer_syncs_) return SteadyTime::min();
  return last_start_ + refresh_period_;
}

void PresentPacer::Presented(SteadyTime started) {
  if (presented_ && renderer_syncs_) {
    if (started - last_start_ < refresh_period_ / 2) {
      // Some renderers claim to sync but return at once. At 60 Hz, starts less than about 8.3 ms
      // apart count as fast; enough of them in a row end the trust for the rest of this pacer's
      // life, and EarliestNext then spaces the presents.
      if (++fast_presents_ >= kFastPresentsToDistrust) renderer_syncs_ = false;
    } else {
      // Only an unbroken run counts, so a few quick presents after a stall do no harm.
      fast_presents_ = 0;
    }
  }
  presented_ = true;
  last_start_ = started;
}

// ---- The window: main thread only ----

class SdlHost::Window {
 public:
  // Opens the window, hidden until Reveal(), and its renderer; on failure
  // returns nullptr and says why in `failure_reason`.
  static std::unique_ptr<Window> Open(std::string& failure_reason);
  ~Window() {
    // The cursor is hidden only over a full-screen window.
    if (full_screen_) SDL_ShowCursor(SDL_ENABLE);
  }

  // Draws a frame, or black, into the renderer's back buffer; Show() then
  // presents it (and waits for the refresh when the renderer does).
  void Draw(const PublishedFrame& frame);
  void DrawBlank();
  void Show();
  // Maps the window.
  void Reveal() { SDL_ShowWindow(window_.get()); }
  // Asks for a present even when no newer frame has come; Show clears the request.
  void RedrawLater() { redraw_ = true; }
  bool WantsRedraw() const { return redraw_; }
  // The renderer lost its textures (a device reset): make them again.
  void DropTextures();

  // What the renderer claims; PresentPacer checks it against the measured times.
  bool RendererSyncs() const { return (info_.flags & SDL_RENDERER_PRESENTVSYNC) != 0; }
  std::string RendererName() const { return info_.name != nullptr ? info_.name : ""; }
  std::chrono::nanoseconds RefreshPeriod() const;

 private:
  // A texture with the size it was made for and the serial of the frame it holds, so that
  // redrawing an unchanged frame needs no upload.
  struct PictureTexture {
    TextureHandle texture;
    int width = 0;
    int height = 0;
    std::uint64_t uploaded_serial = 0;
  };

  Window(WindowHandle window, RendererHandle renderer, bool full_screen);
  PictureTexture* TextureFor(int width, int height);
  SDL_Texture* PreScaled(int width, int height);
  static void Upload(const PublishedFrame& frame, SDL_Texture* texture);

  // Declared first so that they go last, after the textures.
  WindowHandle window_;
  RendererHandle renderer_;
  SDL_RendererInfo info_{};
  bool full_screen_ = false;
  // True from the start, so a new window is painted before the show publishes anything.
  bool redraw_ = true;
  // Two sizes are kept, so a show that goes back and forth between two picture sizes does not make
  // a texture at each change.
  std::array<PictureTexture, 2> pictures_;
  TextureHandle pre_scaled_;
  int pre_scaled_width_ = 0;
  int pre_scaled_height_ = 0;
};

std::unique_ptr<SdlHost::Window> SdlHost::Window::Open(std::string& failure_reason) {
  const bool full_screen = FullScreenWanted();
  SDL_Rect usable{0, 0, kTitleWidth, kTitleHeight + kTitleBarAllowance};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    // With the desktop's size unknown this gives a scale of exactly 1: the allowance added here is
    // what StartWindowScale takes off again.
    usable = {0, 0, kTitleWidth, kTitleHeight + kTitleBarAllowance};
  }
  const int scale = StartWindowScale(usable.w, usable.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  // The desktop keeps its own video mode; Draw fits the picture into whatever size results.
  if (full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  WindowHandle window(SDL_CreateWindow("vgashow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       kTitleWidth * scale, kTitleHeight * scale, flags));
  if (!window) {
    failure_reason = "no window could be opened: " + SdlErrorText();
    return nullptr;
  }
  // Must be set before the renderer is made, which is when SDL reads it.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  RendererHandle renderer(SDL_CreateRenderer(window.get(), -1, 0));
  // The software renderer is the last resort before giving up.
  if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) {
    failure_reason = "the window has no renderer: " + SdlErrorText();
    return nullptr;
  }
  SDL_ShowCursor(full_screen ? SDL_DISABLE : SDL_ENABLE);
  return std::unique_ptr<Window>(new Window(std::move(window), std::move(renderer), full_screen));
}

SdlHost::Window::Window(WindowHandle window, RendererHandle renderer, bool full_screen)
    : window_(std::move(window)), renderer_(std::move(renderer)), full_screen_(full_screen) {
  // Zeroed information means no sync, no target textures and no known size limit, so each later
  // test takes its cautious branch.
  if (SDL_GetRendererInfo(renderer_.get(), &info_) != 0) info_ = SDL_RendererInfo{};
}

std::chrono::nanoseconds SdlHost::Window::RefreshPeriod() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_.get());
  int hz = kAssumedRefreshHz;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  // Whole nanoseconds, rounded down: 60 Hz gives 16666666.
  return std::chrono::nanoseconds(std::chrono::seconds(1)) / hz;
}

void SdlHost::Window::DropTextures() {
  // Fresh entries have no texture and serial 0, so the next Draw makes and uploads them again.
  for (auto& picture : pictures_) picture = PictureTexture{};
  pre_scaled_.reset();
  pre_scaled_width_ = 0;
  pre_scaled_height_ = 0;
  redraw_ = true;
}

SdlHost::Window::PictureTexture* SdlHost::Window::TextureFor(int width, int height) {
  for (auto& picture : pictures_) {
    if (picture.texture && picture.width == width && picture.height == height) return &picture;
  }
  for (auto& picture : pictures_) {
    if (picture.texture) continue;
    picture.texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height));
    // The caller draws black when there is no texture.
    if (!picture.texture) return nullptr;
    SDL_SetTextureScaleMode(picture.texture.get(), SDL_ScaleModeNearest);
    picture.width = width;
    picture.height = height;
    picture.uploaded_serial = 0;
    return &picture;
  }
  // Both slots hold other sizes: give up the first one.
  pictures_[0] = PictureTexture{};
  // The first slot is now empty, so this second call fills it, or fails, and goes no deeper.
  return TextureFor(width, height);
}

SDL_Texture* SdlHost::Window::PreScaled(int width, int height) {
  // Drawing into a texture needs renderer support; without it Draw stretches the picture straight
  // onto the window with nearest sampling.
  if ((info_.flags & SDL_RENDERER_TARGETTEXTURE) == 0) return nullptr;
  if (pre_scaled_ && pre_scaled_width_ == width && pre_scaled_height_ == height) {
    return pre_scaled_.get();
  }
  pre_scaled_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_TARGET, width, height));
  if (!pre_scaled_) return nullptr;
  // This mode acts when the enlarged picture is copied to the window, not while it is being
  // filled.
  SDL_SetTextureScaleMode(pre_scaled_.get(), SDL_ScaleModeLinear);
  pre_scaled_width_ = width;
  pre_scaled_height_ = height;
  return pre_scaled_.get();
}

void SdlHost::Window::Upload(const PublishedFrame& frame, SDL_Texture* texture) {
  // The palette is turned into 256 ready pixels once per frame, leaving one lookup for each pixel.
  // Colour 5 takes its red, green and blue from dac bytes 15, 16 and 17.
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t index = 0; index < colours.size(); ++index) {
    const std::uint32_t red = WidenDacLevel(frame.dac[index * 3]);
    const std::uint32_t green = WidenDacLevel(frame.dac[index * 3 + 1]);
    const std::uint32_t blue = WidenDacLevel(frame.dac[index * 3 + 2]);
    colours[index] = 0xFF000000u | (red << 16) | (green << 8) | blue;
  }
  void* memory = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &memory, &pitch) != 0) return;
  const std::uint8_t* source = frame.pixels.data();
  for (int y = 0; y < frame.height; ++y) {
    // The pitch is in bytes and may be larger than the row's pixels need, so each row's start is
    // worked out from it, while the source is packed without gaps.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory) +
                                                 static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = 0; x < frame.width; ++x) row[x] = colours[*source++];
  }
  SDL_UnlockTexture(texture);
}

void SdlHost::Window::DrawBlank() {
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
}

void SdlHost::Window::Show() {
  SDL_RenderPresent(renderer_.get());
  redraw_ = false;
}

void SdlHost::Window::Draw(const PublishedFrame& frame) {
  PictureTexture* picture =
      frame.mode == VideoMode::kText ? nullptr : TextureFor(frame.width, frame.height);
  int output_width = 0;
  int output_height = 0;
  if (picture == nullptr ||
      SDL_GetRendererOutputSize(renderer_.get(), &output_width, &output_height) != 0) {
    DrawBlank();
    return;
  }
  // An expose or a resize redraws a frame that is already in the texture; only the scaling has to
  // be done again.
  if (picture->uploaded_serial != frame.serial) {
    Upload(frame, picture->texture.get());
    picture->uploaded_serial = frame.serial;
  }
  const PixelRect area = FitFourByThree(output_width, output_height);
  SDL_Texture* source = picture->texture.get();
  // A whole-number scale on both axes is sharp with nearest sampling alone;
  // any other goes through a whole-number enlargement first, so the smooth
  // scale after it blurs nothing but the edges between picture pixels.
  if (area.width % frame.width != 0 || area.height % frame.height != 0) {
    int across = PreScaleFactor(frame.width, area.width);
    int down = PreScaleFactor(frame.height, area.height);
    if (info_.max_texture_width > 0) {
      // Keeps the enlargement within the renderer's limit: a frame 320 wide and a limit of 1024
      // allow at most 1024 / 320 = 3 times, or 960. A limit reported as 0 is unknown and not
      // applied.
      across = std::max(1, std::min(across, info_.max_texture_width / frame.width));
    }
    if (info_.max_texture_height > 0) {
      down = std::max(1, std::min(down, info_.max_texture_height / frame.height));
    }
    SDL_Texture* enlarged = PreScaled(frame.width * across, frame.height * down);
    // If the enlarged texture cannot be made or drawn into, source still points at the plain
    // picture, which is then scaled directly.
    if (enlarged != nullptr && SDL_SetRenderTarget(renderer_.get(), enlarged) == 0) {
      SDL_RenderCopy(renderer_.get(), source, nullptr, nullptr);
      source = enlarged;
    }
  }
  // Back to the window: without this the final copy would land in the enlarged texture.
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  // Blackens the bars around the 4:3 area too; after a present the back buffer's old contents
  // cannot be relied on.
  SDL_RenderClear(renderer_.get());
  const SDL_Rect target{area.x, area.y, area.width, area.height};
  SDL_RenderCopy(renderer_.get(), source, nullptr, &target);
}

// ---- The show's side ----

class SdlHost::ShowSide final : public DisplayBackend {
 public:
  explicit ShowSide(SdlHost& host) : host_(host) {}
  // These calls come from the show's thread. Opening and closing wait there for the window's
  // thread to answer; Publish only hands a frame over.
  std::uint16_t OpenGraphics() override { return host_.OpenGraphics(); }
  void CloseGraphics() override { host_.CloseGraphics(); }
  void Publish(const DisplayFrameView& frame) override { host_.frames_.Publish(frame); }
  std::string FailureReason() const override { return host_.FailureReason(); }

 private:
  SdlHost& host_;
};

// ---- SdlHost ----

SdlHost::SdlHost(StopSignal& stop) : stop_(stop), show_side_(std::make_unique<ShowSide>(*this)) {}

SdlHost::~SdlHost() {
  // Run has normally done both already; repeating them does nothing.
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
  // Asked without holding the lock, because Ask and the thread that answers both take it.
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

void SdlHost::Ask(Command command) {
  std::unique_lock lock(mutex_);
  // With nobody serving, no answer would ever come, so the command is dropped.
  if (!serving_) return;
  command_ = command;
  const std::uint64_t ticket = ++commands_asked_;
  lock.unlock();
  changed_.notify_all();
  // The window's thread may be asleep on either of two conditions: changed_ when no window is
  // open, or the frame exchange when one is. Both are woken.
  frames_.Interrupt();
  lock.lock();
  // The ticket ties the wait to this command. The test of serving_ frees the show's thread when
  // Run stops serving without having answered.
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
        // result and show_failure are written here and read only after the join, so they need no
        // lock.
        result = show();
      } catch (...) {
        // An exception that left the thread's function would end the process; it is carried over
        // and rethrown by Run.
        show_failure = std::current_exception();
      }
      // SDL keeps per-thread state for any thread that called it (the audio
      // start-up does); it is freed only on request.
      SDL_TLSCleanup();
      ShowEnded();
    });
    // Made while the show starts up, so the first OpenWindow usually has only to reveal it.
    PrepareWindow();
    Serve();
  } catch (...) {
    serve_failure = std::current_exception();
    // The show must be told to stop, or the join below could wait for its full length.
    stop_.Request(1);
  }
  {
    std::lock_guard lock(mutex_);
    // Must come before the join: a show waiting in Ask for an answer that will not come is let go
    // by this.
    serving_ = false;
  }
  changed_.notify_all();
  if (show_thread.joinable()) show_thread.join();
  CloseWindow();
  QuitVideo();
  // The serving failure goes first, since the show's own exception may only be the stop it caused.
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
      // With no window there are no events to read, so this sleeps until a command comes or the
      // show ends.
      changed_.wait(lock, [this] { return command_ != Command::kNone || show_done_; });
    }
  }
}

bool SdlHost::ServeCommands() {
  Command command = Command::kNone;
  std::uint64_t ticket = 0;
  bool done = false;
  {
    std::lock_guard lock(mutex_);
    command = std::exchange(command_, Command::kNone);
    // Read under the same lock as the command, so the answer covers exactly what had been asked by
    // then.
    ticket = commands_asked_;
    done = show_done_;
  }
  if (command == Command::kNone) return done;
  // Carried out without the lock, which OpenWindow takes itself to store its result.
  if (command == Command::kOpen) OpenWindow();
  if (command == Command::kClose) CloseWindow();
  {
    std::lock_guard lock(mutex_);
    // Marked as answered only after the work is done, so a waiting OpenGraphics reads the status
    // of its own request.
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
    // Returns after the sleep instead of presenting, so events and commands are looked at once
    // more and the newest frame is taken as late as possible.
    std::this_thread::sleep_until(slot);
    return;
  }
  // TakeNewest is called first even when a redraw is due, so a redraw shows the newest frame.
  if (!frames_.TakeNewest() && !window_->WantsRedraw()) {
    // The time limit keeps the window answering its events when the show publishes nothing for a
    // while.
    frames_.WaitForNewer(now + kEventPollInterval);
    return;
  }
  Present();
}

void SdlHost::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        // Only a request: the show ends, with exit code 0, when it next looks for a stop.
        stop_.Request(0);
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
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
        // After a reset the contents of textures can no longer be counted on.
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
  // Frames up to this serial were published before the window opened and belong to an earlier
  // picture, so black is shown until a new one comes.
  if (frame.serial <= blank_through_serial_) {
    window_->DrawBlank();
  } else {
    window_->Draw(frame);
  }
  const SteadyClock::time_point drawn = SteadyClock::now();
  window_->Show();
  // The pacer gets the time before drawing, so the spacing runs from start to start and drawing
  // time does not add to the period.
  pacer_->Presented(started);
  const std::chrono::duration<double, std::milli> draw_ms = drawn - started;
  // Measured from the same start, so it includes the drawing.
  const std::chrono::duration<double, std::milli> present_ms = SteadyClock::now() - started;

  std::lock_guard lock(figures_mutex_);
  ++figures_.presents;
  figures_.total_draw_ms += draw_ms.count();
  figures_.total_present_ms += present_ms.count();
  figures_.renderer_syncs = pacer_->RendererSyncs();
  if (recent_.size() < kPresentFiguresKept) {
    recent_.push_back({draw_ms.count(), present_ms.count()});
  } else {
    // Once full, the store works as a ring: next_recent_ points at the oldest entry, which is
    // replaced.
    recent_[next_recent_] = {draw_ms.count(), present_ms.count()};
    next_recent_ = (next_recent_ + 1) % kPresentFiguresKept;
  }
}

PresentFigures SdlHost::Figures() const {
  std::lock_guard lock(figures_mutex_);
  PresentFigures figures = figures_;
  if (recent_.empty()) return figures;
  const auto median = [this](double RecentPresent::*field) {
    std::vector<double> values;
    values.reserve(recent_.size());
    for (const RecentPresent& present : recent_) values.push_back(present.*field);
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Sorts only as far as the middle needs, on a copy, so the ring keeps its order. For an even
    // count this takes the upper of the two middle values: 3 out of 1, 2, 3, 4.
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
  // Hints have to be set before the video subsystem starts, which reads them.
  SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "0");
  SkipWaylandWithoutRuntimeDir();
  auto subsystems = LockSdlSubsystems();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    failure_reason = "no display: " + SdlErrorText();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string driver_name = driver != nullptr ? driver : "";
  // SDL counts such a driver as a success, so without this test the show would run unseen. It is
  // accepted only when the user asked for it by name.
  if (IsStandInVideoDriver(driver_name) && !NamedInVideoDriverSetting(driver_name)) {
    // Undoes the start, since video_started_ stays false and QuitVideo would leave it running.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    failure_reason = "no display: SDL found none and offers only its " + driver_name +
                     " video driver, which draws into memory";
    return false;
  }
  SDL_StopTextInput();
  video_started_ = true;
  std::lock_guard lock(figures_mutex_);
  figures_.video_driver = driver_name;
  return true;
}

void SdlHost::PrepareWindow() {
  // A failure here is found again, and reported, when the show sets the mode.
  std::string ignored;
  // The window stays hidden here; OpenWindow reveals it.
  if (!prepared_ && StartVideo(ignored)) prepared_ = Window::Open(ignored);
}

void SdlHost::OpenWindow() {
  std::string failure_reason;
  // A window that is already open is kept, and the request is answered as a success.
  if (!window_ && StartVideo(failure_reason)) {
    // Uses up the prepared window. If there is none, because preparing failed or an earlier window
    // was closed, a new one is tried and its failure reason is kept.
    window_ = prepared_ ? std::move(prepared_) : Window::Open(failure_reason);
    if (window_) {
      window_->Reveal();
      pacer_ = std::make_unique<PresentPacer>(window_->RendererSyncs(), window_->RefreshPeriod());
      frames_.TakeNewest();
      // The newest frame is taken first, so this serial covers everything published so far; the
      // show is waiting in Ask and adds nothing meanwhile.
      blank_through_serial_ = frames_.Current().serial;
      std::lock_guard lock(figures_mutex_);
      figures_.renderer = window_->RendererName();
      figures_.renderer_syncs = window_->RendererSyncs();
      figures_.refresh_hz = 1e9 / static_cast<double>(window_->RefreshPeriod().count());
    }
  }
  std::lock_guard lock(mutex_);
  open_status_ = window_ ? kVbeStatusOk : kVbeStatusFailed;
  failure_reason_ = window_ ? std::string{} : failure_reason;
}

void SdlHost::CloseWindow() {
  // Either of the first two may be empty. Both must be gone before QuitVideo, as their SDL objects
  // depend on the video subsystem.
  window_.reset();
  prepared_.reset();
  pacer_.reset();
}

void SdlHost::QuitVideo() {
  // Keeps the quit paired with one successful start, as SDL counts the two against each other.
  if (!video_started_) return;
  auto subsystems = LockSdlSubsystems();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

}  // namespace vgashow
