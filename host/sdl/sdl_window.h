#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sdl/frame_exchange.h"
#include "host/sdl/sdl_window_choice.h"
#include "platform/settings.h"
#include "screen/sharp_scale.h"

namespace vgashow {

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter>;

// SDL's last error, or words saying there is none.
std::string SdlErrorText();

// The show's window and what draws into it; main thread only, between the
// start and the end of SDL video. Two kinds of presenter stand behind it:
// the accelerated one draws through an SDL renderer and scales with its
// textures; the software one scales on the CPU (SharpScaler, the same sharp
// 4:3 picture) into SDL's plain window framebuffer, with no OpenGL at all.
class SdlWindow {
 public:
  // Opens the window, hidden until Reveal(), and its presenter; on failure
  // returns nullptr and says why in `failure_reason`. `full_screen` makes it
  // a desktop full-screen window. kAuto opens the
  // software one on a machine without a GPU device (HasGpuDevice); else it
  // opens the accelerated one and keeps it only when its renderer draws on
  // the GPU (ChoosePresenter). kAccelerated takes any renderer SDL has, its
  // own software renderer last.
  static std::unique_ptr<SdlWindow> Open(RendererSetting setting, bool full_screen,
                                         std::string& failure_reason);
  virtual ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Draws a frame, or black, into the back buffer; Show() then puts it on
  // the screen (and waits for the refresh when the presenter does).
  virtual void Draw(const PublishedFrame& frame) = 0;
  virtual void DrawBlank() = 0;
  void Show();
  // Maps the window.
  void Reveal() { SDL_ShowWindow(window_.get()); }
  void RedrawLater() { redraw_ = true; }
  bool WantsRedraw() const { return redraw_; }
  // The renderer lost its textures (a device reset): make them again.
  virtual void DropTextures() { redraw_ = true; }

  virtual PresenterKind Kind() const = 0;
  // Whether a present waits for the vertical refresh.
  virtual bool PresentSyncs() const = 0;
  // SDL's renderer, or "window framebuffer".
  virtual std::string RendererName() const = 0;
  // The OpenGL renderer string the choice looked at; empty when it looked
  // at none.
  const std::string& GlRenderer() const { return gl_renderer_; }
  std::chrono::nanoseconds RefreshPeriod() const;

 protected:
  SdlWindow(WindowHandle window, bool full_screen);
  SDL_Window* Handle() const { return window_.get(); }
  virtual void PutOnScreen() = 0;

 private:
  // A base member, so destroyed after what a subclass draws with.
  WindowHandle window_;
  bool full_screen_ = false;
  bool redraw_ = true;
  std::string gl_renderer_;
};

}  // namespace vgashow
