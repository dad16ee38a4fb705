/*
 * Opens the show's window and turns published frames, palette indices with their DAC colours, into
 * a picture on it. SdlWindow::Open settles on one of two presenters: one uploads the frame to a
 * texture and lets an SDL renderer scale it, the other scales on the CPU into the window's
 * framebuffer. After that a caller draws with Draw or DrawBlank and then calls Show, which puts
 * the result on screen and clears the redraw mark. Text-mode frames come out black. Both
 * presenters rely on WordLayout to know where each colour byte goes in a 32-bit pixel.
 */
#include "host/sdl/sdl_window.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace vgashow {
namespace {

// Stands in when the display reports no rate; RefreshPeriod then gives 1,000,000,000 / 60 =
// 16,666,666 ns.
constexpr int kAssumedRefreshHz = 60;

WindowHandle CreateHiddenWindow(bool full_screen, std::string& failure_reason) {
  SDL_Rect usable{0, 0, kTitleWidth, kTitleHeight + kTitleBarAllowance};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    // A failed query may leave the rectangle in any state, so it is set again to the room that one
    // 640x480 window needs, which yields a scale of 1.
    usable = {0, 0, kTitleWidth, kTitleHeight + kTitleBarAllowance};
  }
  const int scale = StartWindowScale(usable.w, usable.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  if (full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  WindowHandle window(SDL_CreateWindow("vgashow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       kTitleWidth * scale, kTitleHeight * scale, flags));
  if (!window) failure_reason = "no window could be opened: " + SdlErrorText();
  return window;
}

// The GL_RENDERER string of the OpenGL context current on this thread, if
// there is one: the name of what rasterises, GPU or CPU.
std::string CurrentGlRenderer() {
  // An SDL renderer that does not use OpenGL leaves no context current, and glGetString means
  // nothing without one.
  if (SDL_GL_GetCurrentContext() == nullptr) return {};
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return {};
  const GLubyte* name = get_string(GL_RENDERER);
  return name != nullptr ? std::string(reinterpret_cast<const char*>(name)) : std::string{};
}

// The byte layout of a pixel format of 8 bits a channel in a 32-bit word
// (the usual X and Wayland framebuffers, the streaming textures), which the
// scaler and DacToWords then write directly; nothing for any other format.
std::optional<PixelLayout> WordLayout(const SDL_PixelFormat& format) {
  // A loss counts the bits by which a channel falls short of eight, so a 16-bit 5-6-5 format is
  // turned away here.
  if (format.BytesPerPixel != 4 || format.Rloss != 0 || format.Gloss != 0 || format.Bloss != 0) {
    return std::nullopt;
  }
  PixelLayout layout;
  layout.bytes_per_pixel = 4;
  layout.bytes.fill(PixelByte::kFiller);
  // Where the format has alpha, the spare byte is set to 0xFF so that the pixels are opaque;
  // otherwise it is unused and stays 0.
  layout.filler = format.Amask != 0 ? 0xFF : 0;
  // Turns a channel's shift within the word into its byte position in memory. With ARGB8888 on a
  // little-endian machine, red at shift 16 lands in byte 2, green at 8 in byte 1 and blue at 0 in
  // byte 0, leaving byte 3 as filler. A shift that is off a byte boundary, or a byte already taken
  // by another colour, fails the whole layout.
  const auto place = [&](int shift, PixelByte colour) {
    if (shift % 8 != 0 || shift < 0 || shift > 24) return false;
    const int byte = SDL_BYTEORDER == SDL_LIL_ENDIAN ? shift / 8 : 3 - shift / 8;
    if (layout.bytes[static_cast<std::size_t>(byte)] != PixelByte::kFiller) return false;
    layout.bytes[static_cast<std::size_t>(byte)] = colour;
    return true;
  };
  if (!place(format.Rshift, PixelByte::kRed) || !place(format.Gshift, PixelByte::kGreen) ||
      !place(format.Bshift, PixelByte::kBlue)) {
    return std::nullopt;
  }
  return layout;
}

// ---- The accelerated presenter: an SDL renderer and its textures ----

class AcceleratedWindow final : public SdlWindow {
 public:
  AcceleratedWindow(WindowHandle window, RendererHandle renderer, bool full_screen);

  void Draw(const PublishedFrame& frame) override;
  void DrawBlank() override;
  void DropTextures() override;
  PresenterKind Kind() const override { return PresenterKind::kAccelerated; }
  // Asks what the renderer was really given: the vsync hint set in Open is a request that a driver
  // may not honour.
  bool PresentSyncs() const override { return (info_.flags & SDL_RENDERER_PRESENTVSYNC) != 0; }
  std::string RendererName() const override { return info_.name != nullptr ? info_.name : ""; }

 protected:
  void PutOnScreen() override { SDL_RenderPresent(renderer_.get()); }

 private:
  // One picture size's streaming texture and the serial of the frame last uploaded to it. A new
  // texture starts at serial 0, so the next frame with another serial is uploaded.
  struct PictureTexture {
    TextureHandle texture;
    int width = 0;
    int height = 0;
    std::uint64_t uploaded_serial = 0;
  };

  // The result points into pictures_, so it holds only until that slot is given up or DropTextures
  // runs.
  PictureTexture* TextureFor(int width, int height);
  SDL_Texture* PreScaled(int width, int height);
  void Upload(const DisplaySnapshot& picture, SDL_Texture* texture) const;

  // Declared first so that it goes last, after the textures.
  RendererHandle renderer_;
  SDL_RendererInfo info_{};
  // The pictures' textures hold SDL_PIXELFORMAT_ARGB8888 words.
  PixelLayout texture_layout_;
  // Two slots let a show alternate between two picture sizes without making textures anew at each
  // switch.
  std::array<PictureTexture, 2> pictures_;
  // The target of the whole-number enlargement, kept between draws while its size stays the same.
  TextureHandle pre_scaled_;
  int pre_scaled_width_ = 0;
  int pre_scaled_height_ = 0;
};

AcceleratedWindow::AcceleratedWindow(WindowHandle window, RendererHandle renderer, bool full_screen)
    : SdlWindow(std::move(window), full_screen), renderer_(std::move(renderer)) {
  // Zeroed info reads as no vsync, no target textures and no known size limit, which the other
  // methods handle as the plain case.
  if (SDL_GetRendererInfo(renderer_.get(), &info_) != 0) info_ = SDL_RendererInfo{};
  if (SDL_PixelFormat* format = SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888)) {
    texture_layout_ = WordLayout(*format).value_or(PixelLayout{});
    SDL_FreeFormat(format);
  }
}

// With the slots emptied, the next Draw makes a texture with serial 0 and uploads the current
// frame again even though its serial has not changed. The base call marks the window for that
// redraw.
void AcceleratedWindow::DropTextures() {
  for (auto& picture : pictures_) picture = PictureTexture{};
  pre_scaled_.reset();
  pre_scaled_width_ = 0;
  pre_scaled_height_ = 0;
  SdlWindow::DropTextures();
}

// Looks for a slot of the same size, then for an empty one, and otherwise empties the first slot
// and calls itself once more; that second call finds the empty slot, so the recursion ends there.
// Returns nullptr when SDL cannot make the texture, and Draw then shows black.
AcceleratedWindow::PictureTexture* AcceleratedWindow::TextureFor(int width, int height) {
  for (auto& picture : pictures_) {
    if (picture.texture && picture.width == width && picture.height == height) return &picture;
  }
  for (auto& picture : pictures_) {
    if (picture.texture) continue;
    picture.texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!picture.texture) return nullptr;
    // Nearest sampling keeps picture pixels hard-edged, both when drawn directly and when enlarged
    // into the pre-scaled texture.
    SDL_SetTextureScaleMode(picture.texture.get(), SDL_ScaleModeNearest);
    picture.width = width;
    picture.height = height;
    picture.uploaded_serial = 0;
    return &picture;
  }
  // Both slots hold other sizes: give up the first one.
  pictures_[0] = PictureTexture{};
  return TextureFor(width, height);
}

SDL_Texture* AcceleratedWindow::PreScaled(int width, int height) {
  // Without render targets there is nothing to enlarge into; on nullptr, Draw scales the picture
  // texture straight to the window.
  if ((info_.flags & SDL_RENDERER_TARGETTEXTURE) == 0) return nullptr;
  if (pre_scaled_ && pre_scaled_width_ == width && pre_scaled_height_ == height) {
    return pre_scaled_.get();
  }
  pre_scaled_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_TARGET, width, height));
  if (!pre_scaled_) return nullptr;
  // This texture is the source of the final, fractional scale, hence linear sampling here and
  // nearest on the picture's own texture.
  SDL_SetTextureScaleMode(pre_scaled_.get(), SDL_ScaleModeLinear);
  pre_scaled_width_ = width;
  pre_scaled_height_ = height;
  return pre_scaled_.get();
}

// Translates the frame's DAC into ready-made words first, so that each pixel is just a lookup. The
// row pitch comes from SDL and may be larger than width * 4.
void AcceleratedWindow::Upload(const DisplaySnapshot& picture, SDL_Texture* texture) const {
  const DacWords colours = DacToWords(picture.dac, texture_layout_);
  void* memory = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &memory, &pitch) != 0) return;
  IndicesToWords(picture.pixels.data(), picture.width, picture.height, colours,
                 static_cast<std::uint8_t*>(memory), pitch);
  SDL_UnlockTexture(texture);
}

void AcceleratedWindow::DrawBlank() {
  // Clearing acts on the current render target, so the window has to be selected first.
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
}

// Uploads the frame if its texture does not hold it yet, enlarges it off screen where the scale is
// fractional, then copies it into the 4:3 area of the window. Nothing is visible until Show.
void AcceleratedWindow::Draw(const PublishedFrame& frame) {
  const DisplaySnapshot& shown = frame.snapshot;
  PictureTexture* picture =
      shown.mode == VideoMode::kText ? nullptr : TextureFor(shown.width, shown.height);
  int output_width = 0;
  int output_height = 0;
  if (picture == nullptr ||
      SDL_GetRendererOutputSize(renderer_.get(), &output_width, &output_height) != 0) {
    DrawBlank();
    return;
  }
  // A redraw of the same frame, after an expose or a resize, reuses the texture and skips the
  // conversion.
  if (picture->uploaded_serial != frame.serial) {
    Upload(shown, picture->texture.get());
    picture->uploaded_serial = frame.serial;
  }
  // In an area of 1280x960, a 640x480 picture fits exactly twice on both axes and is copied
  // directly, while 320x200 leaves 960 % 200 = 160 and takes the detour through the enlargement.
  const PixelRect area = FitFourByThree(output_width, output_height);
  SDL_Texture* source = picture->texture.get();
  // A whole-number scale on both axes is sharp with nearest sampling alone;
  // any other goes through a whole-number enlargement first, so the smooth
  // scale after it blurs nothing but the edges between picture pixels.
  if (area.width % shown.width != 0 || area.height % shown.height != 0) {
    int across = PreScaleFactor(shown.width, area.width);
    int down = PreScaleFactor(shown.height, area.height);
    // A limit of 0 means that none is known. With a limit of 2048, a picture 640 wide is enlarged
    // at most 2048 / 640 = 3 times, to 1920; the factor never drops below 1.
    if (info_.max_texture_width > 0) {
      across = std::max(1, std::min(across, info_.max_texture_width / shown.width));
    }
    if (info_.max_texture_height > 0) {
      down = std::max(1, std::min(down, info_.max_texture_height / shown.height));
    }
    SDL_Texture* enlarged = PreScaled(shown.width * across, shown.height * down);
    // If the enlargement cannot be had, source remains the picture texture, and the frame is still
    // shown with nearest sampling alone.
    if (enlarged != nullptr && SDL_SetRenderTarget(renderer_.get(), enlarged) == 0) {
      SDL_RenderCopy(renderer_.get(), source, nullptr, nullptr);
      source = enlarged;
    }
  }
  // Back to the window before clearing; the clear also blackens the bars around the picture area.
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  const SDL_Rect target{area.x, area.y, area.width, area.height};
  SDL_RenderCopy(renderer_.get(), source, nullptr, &target);
}

// ---- The software presenter: SDL's window framebuffer ----

class SoftwareWindow final : public SdlWindow {
 public:
  // Opens the window with its framebuffer; nullptr when either fails.
  static std::unique_ptr<SoftwareWindow> Open(bool full_screen, std::string& failure_reason);

  void Draw(const PublishedFrame& frame) override;
  void DrawBlank() override;
  PresenterKind Kind() const override { return PresenterKind::kSoftware; }
  // Reports that a present does not wait for the refresh, so callers must not count on it for
  // pacing.
  bool PresentSyncs() const override { return false; }
  std::string RendererName() const override { return "window framebuffer"; }

 protected:
  void PutOnScreen() override { SDL_UpdateWindowSurface(Handle()); }

 private:
  using SdlWindow::SdlWindow;

  // Made again when the picture's or the window's size changes.
  std::optional<SharpScaler> scaler_;
  // Only for a framebuffer format the scaler cannot write directly.
  std::vector<std::uint8_t> rgb_;
};

std::unique_ptr<SoftwareWindow> SoftwareWindow::Open(bool full_screen,
                                                     std::string& failure_reason) {
  // Without this, SDL may back the framebuffer with a texture of its own
  // renderer, OpenGL again.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  WindowHandle window = CreateHiddenWindow(full_screen, failure_reason);
  if (!window) return nullptr;
  // Asking for the framebuffer now makes its absence a failure of Open, where it can be reported,
  // instead of a window that stays empty.
  if (SDL_GetWindowSurface(window.get()) == nullptr) {
    failure_reason = "the window has no framebuffer: " + SdlErrorText();
    return nullptr;
  }
  // Left until nothing more can fail, since the destructor that brings the cursor back runs only
  // for a finished window.
  SDL_ShowCursor(full_screen ? SDL_DISABLE : SDL_ENABLE);
  // The inherited constructor is protected, so std::make_unique could not call it.
  return std::unique_ptr<SoftwareWindow>(new SoftwareWindow(std::move(window), full_screen));
}

void SoftwareWindow::DrawBlank() {
  SDL_Surface* surface = SDL_GetWindowSurface(Handle());
  if (surface != nullptr) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
}

// Scales the frame into the window surface, directly when WordLayout can describe its format and
// through an RGB24 copy otherwise.
void SoftwareWindow::Draw(const PublishedFrame& frame) {
  const DisplaySnapshot& shown = frame.snapshot;
  // A resize drops the old surface; this gets the one of the new size.
  SDL_Surface* surface = SDL_GetWindowSurface(Handle());
  if (surface == nullptr || shown.mode == VideoMode::kText || shown.width <= 0 ||
      shown.height <= 0 || surface->w <= 0 || surface->h <= 0) {
    DrawBlank();
    return;
  }
  // A scaler is built for one pair of source and target sizes, so it is kept until one of the four
  // numbers changes.
  if (!scaler_ || scaler_->SourceWidth() != shown.width ||
      scaler_->SourceHeight() != shown.height || scaler_->TargetWidth() != surface->w ||
      scaler_->TargetHeight() != surface->h) {
    scaler_.emplace(shown.width, shown.height, surface->w, surface->h);
    // Emptied so that the resize below matches the new surface; a buffer of the old size could be
    // too small.
    rgb_.clear();
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (const std::optional<PixelLayout> layout = WordLayout(*surface->format)) {
    scaler_->Scale(shown.pixels.data(), shown.dac, *layout,
                   static_cast<std::uint8_t*>(surface->pixels), surface->pitch);
  } else {
    // Three bytes a pixel with no row padding: 640x480 takes 921,600 bytes. The cast comes first
    // so that the product is computed in std::size_t.
    if (rgb_.empty()) rgb_.resize(static_cast<std::size_t>(surface->w) * surface->h * 3);
    scaler_->Scale(shown.pixels.data(), shown.dac, rgb_.data());
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB24, rgb_.data(), surface->w * 3,
                      surface->format->format, surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace

// SDL_GetError gives an empty string when no error is set, which would leave a message ending in
// nothing.
std::string SdlErrorText() {
  const char* text = SDL_GetError();
  return (text != nullptr && *text != '\0') ? std::string(text) : std::string("unknown SDL error");
}

// ---- SdlWindow ----

SdlWindow::SdlWindow(WindowHandle window, bool full_screen)
    : window_(std::move(window)), full_screen_(full_screen) {}

SdlWindow::~SdlWindow() {
  // The cursor is hidden only over a full-screen window.
  if (full_screen_) SDL_ShowCursor(SDL_ENABLE);
}

// Expects a Draw or DrawBlank before it. The mark is cleared after the present, so a later
// RedrawLater or DropTextures sets it afresh.
void SdlWindow::Show() {
  PutOnScreen();
  redraw_ = false;
}

// Asks anew on each call, so the answer follows the window to another display. SDL reports a rate
// of 0 when it is unknown, and the check keeps that out of the division.
std::chrono::nanoseconds SdlWindow::RefreshPeriod() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_.get());
  int hz = kAssumedRefreshHz;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  return std::chrono::nanoseconds(std::chrono::seconds(1)) / hz;
}

// Tries the choices from cheap to costly: software at once if asked for or if no GPU device is
// present, then a real renderer, which kAuto inspects and may discard for the software presenter.
// Handles own the window and renderer throughout, so an early return frees them.
std::unique_ptr<SdlWindow> SdlWindow::Open(RendererSetting setting, bool full_screen,
                                           std::string& failure_reason) {
  if (setting == RendererSetting::kSoftware) {
    return SoftwareWindow::Open(full_screen, failure_reason);
  }
  if (setting == RendererSetting::kAuto && !HasGpuDevice("/dev")) {
    // Any OpenGL here rasterises on the CPU; looking at it would load Mesa
    // and LLVM, some 60 MiB that stay resident, only to learn that.
    return SoftwareWindow::Open(full_screen, failure_reason);
  }
  WindowHandle window = CreateHiddenWindow(full_screen, failure_reason);
  if (!window) return nullptr;
  // SDL reads this hint while creating a renderer, so it must be set before the next call.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  RendererHandle renderer(SDL_CreateRenderer(window.get(), -1, 0));
  // Read straight after creation, while the renderer's own context is still current on this
  // thread.
  const std::string gl_renderer = renderer ? CurrentGlRenderer() : std::string{};
  if (setting == RendererSetting::kAuto) {
    SDL_RendererInfo info{};
    const bool described = renderer && SDL_GetRendererInfo(renderer.get(), &info) == 0;
    if (!described || ChoosePresenter(info.name != nullptr ? info.name : "",
                                      (info.flags & SDL_RENDERER_ACCELERATED) != 0,
                                      gl_renderer) == PresenterKind::kSoftware) {
      // Drawing through a renderer that runs on the CPU anyway costs several
      // times what the plain framebuffer does.
      renderer.reset();
      // The renderer goes before the window it draws into. The software presenter then opens a
      // window of its own, one that has had no renderer attached.
      window.reset();
      std::unique_ptr<SdlWindow> software = SoftwareWindow::Open(full_screen, failure_reason);
      // Keeps the string that led to this choice, so that reports can show it although nothing
      // draws through OpenGL.
      if (software) software->gl_renderer_ = gl_renderer;
      return software;
    }
  } else if (!renderer) {
    // Reached with kAccelerated alone: SDL's software renderer is the last resort on the same
    // window.
    renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  }
  if (!renderer) {
    failure_reason = "the window has no renderer: " + SdlErrorText();
    return nullptr;
  }
  SDL_ShowCursor(full_screen ? SDL_DISABLE : SDL_ENABLE);
  auto accelerated =
      std::make_unique<AcceleratedWindow>(std::move(window), std::move(renderer), full_screen);
  accelerated->gl_renderer_ = gl_renderer;
  return accelerated;
}

}  // namespace vgashow
