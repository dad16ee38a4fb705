/*
 * Opens the show's window and draws published frames into it, either through an SDL renderer with
 * textures or with a CPU scaler that writes to the window's framebuffer. SdlWindow::Open chooses
 * between the two from the setting, the device files and the renderer SDL delivers. It creates
 * windows hidden and returns nullptr with a failure reason when none can be used. Draw or
 * DrawBlank prepares a picture, and Show then puts it on the screen. All of it works on SDL's
 * per-window state, which SDL expects to be used from the thread that started video.
 */
#include "platform/sdl_window.h"

#include <SDL_opengl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

namespace vgashow {
namespace {

// Room left above the window for a window manager's title bar when the
// start size is chosen.
constexpr int kTitleBarAllowance = 48;
// Stands in when SDL cannot tell the display's rate or reports 0.
constexpr int kAssumedRefreshHz = 60;

// Only the exact value "1" asks for full screen; "true", an empty value or an unset variable
// leaves a normal window.
bool FullScreenWanted() {
  const char* setting = std::getenv("VGASHOW_FULLSCREEN");
  return setting != nullptr && std::string_view(setting) == "1";
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // can be.
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char x, char y) { return lower(x) == lower(y); }) != text.end();
}

WindowHandle CreateHiddenWindow(bool full_screen, std::string& failure_reason) {
  SDL_Rect usable{0, 0, kTitleWidth, kTitleHeight + kTitleBarAllowance};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    // These bounds give scale 1: the allowance is added here and taken off again by
    // StartWindowScale, leaving exactly one title height.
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
  // A renderer that uses another graphics API leaves no OpenGL context, and the name stays empty.
  if (SDL_GL_GetCurrentContext() == nullptr) return {};
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  // Looked up at run time through SDL, so the program itself need not link against an OpenGL
  // library.
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return {};
  const GLubyte* name = get_string(GL_RENDERER);
  return name != nullptr ? std::string(reinterpret_cast<const char*>(name)) : std::string{};
}

// ---- The accelerated presenter: an SDL renderer and its textures ----

class AcceleratedWindow final : public SdlWindow {
 public:
  AcceleratedWindow(WindowHandle window, RendererHandle renderer, bool full_screen);

  void Draw(const PublishedFrame& frame) override;
  void DrawBlank() override;
  void DropTextures() override;
  PresenterKind Kind() const override { return PresenterKind::kAccelerated; }
  // This is the renderer's own claim as read at construction, not a measurement of its presents.
  bool PresentSyncs() const override { return (info_.flags & SDL_RENDERER_PRESENTVSYNC) != 0; }
  std::string RendererName() const override { return info_.name != nullptr ? info_.name : ""; }

 protected:
  void PutOnScreen() override { SDL_RenderPresent(renderer_.get()); }

 private:
  struct PictureTexture {
    TextureHandle texture;
    int width = 0;
    int height = 0;
    // Serial 0 belongs to the blank frame before the first publish, so a new texture at 0 differs
    // from any published frame and gets its upload.
    std::uint64_t uploaded_serial = 0;
  };

  // Returns a texture of exactly this size, made if need be, or nullptr when SDL cannot create
  // one. The pointer leads into pictures_, so its content is lost once the slot is given up.
  PictureTexture* TextureFor(int width, int height);
  SDL_Texture* PreScaled(int width, int height);
  static void Upload(const PublishedFrame& frame, SDL_Texture* texture);

  // Declared first so that it goes last, after the textures.
  RendererHandle renderer_;
  SDL_RendererInfo info_{};
  // Two picture sizes stay loaded, so a show that switches between them creates no new textures.
  std::array<PictureTexture, 2> pictures_;
  TextureHandle pre_scaled_;
  int pre_scaled_width_ = 0;
  int pre_scaled_height_ = 0;
};

// The renderer is a member of the derived class and the window one of the base, so the renderer is
// destroyed before the window it draws into.
AcceleratedWindow::AcceleratedWindow(WindowHandle window, RendererHandle renderer, bool full_screen)
    : SdlWindow(std::move(window), full_screen), renderer_(std::move(renderer)) {
  // Zeroed details are the cautious reading: no sync, no target textures and no known size limit.
  if (SDL_GetRendererInfo(renderer_.get(), &info_) != 0) info_ = SDL_RendererInfo{};
}

void AcceleratedWindow::DropTextures() {
  // This also resets the uploaded serials, so the next Draw creates its texture afresh and uploads
  // even a frame it has drawn before.
  for (auto& picture : pictures_) picture = PictureTexture{};
  pre_scaled_.reset();
  pre_scaled_width_ = 0;
  pre_scaled_height_ = 0;
  SdlWindow::DropTextures();
}

AcceleratedWindow::PictureTexture* AcceleratedWindow::TextureFor(int width, int height) {
  for (auto& picture : pictures_) {
    if (picture.texture && picture.width == width && picture.height == height) return &picture;
  }
  for (auto& picture : pictures_) {
    if (picture.texture) continue;
    picture.texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!picture.texture) return nullptr;
    SDL_SetTextureScaleMode(picture.texture.get(), SDL_ScaleModeNearest);
    picture.width = width;
    picture.height = height;
    picture.uploaded_serial = 0;
    return &picture;
  }
  // Both slots hold other sizes: give up the first one.
  pictures_[0] = PictureTexture{};
  // Slot 0 is empty now, so this call ends at its creation and goes no deeper. The second slot is
  // kept: with sizes A and B loaded, C replaces A, and a return to A replaces C.
  return TextureFor(width, height);
}

SDL_Texture* AcceleratedWindow::PreScaled(int width, int height) {
  // Without render targets there is no enlargement, and Draw scales the picture texture directly
  // with nearest sampling.
  if ((info_.flags & SDL_RENDERER_TARGETTEXTURE) == 0) return nullptr;
  if (pre_scaled_ && pre_scaled_width_ == width && pre_scaled_height_ == height) {
    return pre_scaled_.get();
  }
  // A failed creation also drops the old texture. The sizes then stay stale, but the check above
  // asks for a texture first.
  pre_scaled_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_TARGET, width, height));
  if (!pre_scaled_) return nullptr;
  // Linear here, unlike the nearest sampling of the picture textures: this one is already enlarged
  // and only needs its last, fractional step smoothed.
  SDL_SetTextureScaleMode(pre_scaled_.get(), SDL_ScaleModeLinear);
  pre_scaled_width_ = width;
  pre_scaled_height_ = height;
  return pre_scaled_.get();
}

// Converts the palette once into 256 ready-made words, so each pixel costs a single table lookup.
// The DAC holds three levels per colour: colour 1 uses entries 3, 4 and 5.
void AcceleratedWindow::Upload(const PublishedFrame& frame, SDL_Texture* texture) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t index = 0; index < colours.size(); ++index) {
    const std::uint32_t red = WidenDacLevel(frame.dac[index * 3]);
    const std::uint32_t green = WidenDacLevel(frame.dac[index * 3 + 1]);
    const std::uint32_t blue = WidenDacLevel(frame.dac[index * 3 + 2]);
    // The word matches ARGB8888 with full alpha; pure red at 255 becomes 0xFFFF0000.
    colours[index] = 0xFF000000u | (red << 16) | (green << 8) | blue;
  }
  void* memory = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &memory, &pitch) != 0) return;
  const std::uint8_t* source = frame.pixels.data();
  for (int y = 0; y < frame.height; ++y) {
    // The pitch counts bytes and may exceed width * 4, so each row start is worked out in bytes.
    // The source rows are packed without gaps.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory) +
                                                 static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = 0; x < frame.width; ++x) row[x] = colours[*source++];
  }
  SDL_UnlockTexture(texture);
}

void AcceleratedWindow::DrawBlank() {
  // A clear goes to the current render target, which has to be the window here and not the
  // enlargement texture.
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
}

void AcceleratedWindow::Draw(const PublishedFrame& frame) {
  PictureTexture* picture =
      frame.mode == VideoMode::kText ? nullptr : TextureFor(frame.width, frame.height);
  int output_width = 0;
  int output_height = 0;
  if (picture == nullptr ||
      SDL_GetRendererOutputSize(renderer_.get(), &output_width, &output_height) != 0) {
    DrawBlank();
    return;
  }
  // A frame drawn again, say after a resize, skips the palette conversion and the upload.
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
      // With a limit of 2048 a 320-pixel picture is enlarged at most 6 times, since 2048 / 320
      // rounds down to 6. The lower bound of 1 keeps the texture from having no size.
      across = std::max(1, std::min(across, info_.max_texture_width / frame.width));
    }
    if (info_.max_texture_height > 0) {
      down = std::max(1, std::min(down, info_.max_texture_height / frame.height));
    }
    SDL_Texture* enlarged = PreScaled(frame.width * across, frame.height * down);
    // If the enlargement cannot be made or targeted, source stays the picture texture, and the
    // frame still appears, with nearest sampling.
    if (enlarged != nullptr && SDL_SetRenderTarget(renderer_.get(), enlarged) == 0) {
      // The copy covers the whole target, so nothing of an earlier picture remains and no clear is
      // needed.
      SDL_RenderCopy(renderer_.get(), source, nullptr, nullptr);
      source = enlarged;
    }
  }
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  // The whole window is cleared each time: this paints the bars around the picture, and SDL does
  // not promise that the back buffer keeps its content after a present.
  SDL_RenderClear(renderer_.get());
  const SDL_Rect target{area.x, area.y, area.width, area.height};
  SDL_RenderCopy(renderer_.get(), source, nullptr, &target);
}

// ---- The software presenter: SDL's window framebuffer ----

// The byte layout of a framebuffer of 8 bits a channel in a 32-bit word (the
// usual X and Wayland framebuffers), which the scaler then writes directly;
// nothing for any other format.
std::optional<PixelLayout> WordLayout(const SDL_PixelFormat& format) {
  // A loss of 0 means that the channel keeps all 8 bits. A 16-bit format such as RGB565 already
  // fails on its pixel size.
  if (format.BytesPerPixel != 4 || format.Rloss != 0 || format.Gloss != 0 || format.Bloss != 0) {
    return std::nullopt;
  }
  PixelLayout layout;
  layout.bytes_per_pixel = 4;
  layout.bytes.fill(PixelByte::kFiller);
  // Where the format has an alpha channel the spare byte must be 0xFF, or the pixels would count
  // as transparent.
  layout.filler = format.Amask != 0 ? 0xFF : 0;
  // Turns a channel's shift into its byte position in memory. With red at shift 16, green at 8 and
  // blue at 0, a little-endian machine stores red in byte 2, green in 1 and blue in 0, leaving
  // byte 3 as filler; a big-endian one stores red in byte 1. A shift off a byte boundary or a byte
  // already taken rejects the format.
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

class SoftwareWindow final : public SdlWindow {
 public:
  // Opens the window with its framebuffer; nullptr when either fails.
  static std::unique_ptr<SoftwareWindow> Open(bool full_screen, std::string& failure_reason);

  void Draw(const PublishedFrame& frame) override;
  void DrawBlank() override;
  PresenterKind Kind() const override { return PresenterKind::kSoftware; }
  // Reporting no sync leaves it to the caller to space the presents, for which RefreshPeriod gives
  // the interval.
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
  // Asked for at once, so that a missing framebuffer fails the opening and not the first Draw.
  if (SDL_GetWindowSurface(window.get()) == nullptr) {
    failure_reason = "the window has no framebuffer: " + SdlErrorText();
    return nullptr;
  }
  SDL_ShowCursor(full_screen ? SDL_DISABLE : SDL_ENABLE);
  return std::unique_ptr<SoftwareWindow>(new SoftwareWindow(std::move(window), full_screen));
}

void SoftwareWindow::DrawBlank() {
  // The surface belongs to the window, so it is never freed here, and it is fetched anew because a
  // resize invalidates it.
  SDL_Surface* surface = SDL_GetWindowSurface(Handle());
  if (surface != nullptr) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
}

void SoftwareWindow::Draw(const PublishedFrame& frame) {
  // A resize drops the old surface; this gets the one of the new size.
  SDL_Surface* surface = SDL_GetWindowSurface(Handle());
  if (surface == nullptr || frame.mode == VideoMode::kText || frame.width <= 0 ||
      frame.height <= 0 || surface->w <= 0 || surface->h <= 0) {
    DrawBlank();
    return;
  }
  // The scaler is built for one pair of sizes and reused while both hold. Going from 640x480 to
  // 800x600 replaces it and empties rgb_, whose length depends on the window size and becomes 800
  // * 600 * 3 bytes when next needed.
  if (!scaler_ || scaler_->SourceWidth() != frame.width ||
      scaler_->SourceHeight() != frame.height || scaler_->TargetWidth() != surface->w ||
      scaler_->TargetHeight() != surface->h) {
    scaler_.emplace(frame.width, frame.height, surface->w, surface->h);
    rgb_.clear();
  }
  // If the lock fails, the surface keeps its previous content, as its pixels may not be written
  // without it.
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (const std::optional<PixelLayout> layout = WordLayout(*surface->format)) {
    scaler_->Scale(frame.pixels.data(), frame.dac, *layout,
                   static_cast<std::uint8_t*>(surface->pixels), surface->pitch);
  } else {
    if (rgb_.empty()) rgb_.resize(static_cast<std::size_t>(surface->w) * surface->h * 3);
    scaler_->Scale(frame.pixels.data(), frame.dac, rgb_.data());
    // The scaler's packed RGB goes through SDL, which converts it to whatever format the
    // framebuffer has. The source pitch is exactly three bytes per pixel, the target pitch the
    // surface's own.
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB24, rgb_.data(), surface->w * 3,
                      surface->format->format, surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace

std::string SdlErrorText() {
  const char* text = SDL_GetError();
  // Copied into a string at once, because a later SDL call may overwrite the buffer.
  return (text != nullptr && *text != '\0') ? std::string(text) : std::string("unknown SDL error");
}

// A 1920x1080 desktop allows 1920 / 640 = 3 across but only (1080 - 48) / 480 = 2 down, so the
// scale is 2. A desktop too small for a single title gives 0 or less and is raised to 1.
int StartWindowScale(int desktop_width, int desktop_height) {
  const int across = desktop_width / kTitleWidth;
  const int down = (desktop_height - kTitleBarAllowance) / kTitleHeight;
  return std::max(1, std::min(across, down));
}

// Looks for the names anywhere in the string, since drivers add details around them. An empty
// string matches none, so a renderer without OpenGL is not taken for a software one.
bool IsSoftwareRasteriser(std::string_view gl_renderer) {
  for (const std::string_view name :
       {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"}) {
    if (ContainsIgnoringCase(gl_renderer, name)) return true;
  }
  return false;
}

bool HasGpuDevice(const std::filesystem::path& device_folder) {
  const auto usable = [](const std::filesystem::path& node) {
    // A device counts only if this process may read and write it; one that exists but is closed to
    // the user is as good as absent.
    return access(node.c_str(), R_OK | W_OK) == 0;
  };
  if (usable(device_folder / "nvidiactl") || usable(device_folder / "dxg")) return true;
  // Read with error codes throughout: a folder that cannot be listed holds
  // no device for this process.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(device_folder / "dri", error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Accepts nodes such as card0 and renderD128 and passes over other entries such as by-path.
    if ((name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) && usable(entry->path())) {
      return true;
    }
  }
  return false;
}

PresenterKind ChoosePresenter(std::string_view renderer_name, bool renderer_accelerated,
                              std::string_view gl_renderer) {
  // SDL's accelerated flag alone is not enough: its OpenGL renderer carries the flag even when
  // Mesa's llvmpipe does the drawing on the CPU, which only the OpenGL name reveals.
  const bool on_gpu =
      renderer_accelerated && renderer_name != "software" && !IsSoftwareRasteriser(gl_renderer);
  return on_gpu ? PresenterKind::kAccelerated : PresenterKind::kSoftware;
}

// ---- SdlWindow ----

SdlWindow::SdlWindow(WindowHandle window, bool full_screen)
    : window_(std::move(window)), full_screen_(full_screen) {}

SdlWindow::~SdlWindow() {
  // The cursor is hidden only over a full-screen window.
  if (full_screen_) SDL_ShowCursor(SDL_ENABLE);
}

void SdlWindow::Show() {
  PutOnScreen();
  // The picture on screen is current from here on, so an earlier request to redraw is settled.
  redraw_ = false;
}

std::chrono::nanoseconds SdlWindow::RefreshPeriod() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_.get());
  int hz = kAssumedRefreshHz;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  // Never a division by zero, because only a positive rate replaces the assumed one. At 60 Hz the
  // period is 16,666,666 ns, rounded down.
  return std::chrono::nanoseconds(std::chrono::seconds(1)) / hz;
}

// The software setting, or the automatic one without a usable device, goes straight to the
// framebuffer. Otherwise a renderer is created and, under the automatic setting, kept only if it
// runs on a GPU. Any other setting keeps whatever renderer SDL gives, even one that runs on the
// CPU.
std::unique_ptr<SdlWindow> SdlWindow::Open(RendererSetting setting, std::string& failure_reason) {
  const bool full_screen = FullScreenWanted();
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
  // SDL reads this hint while creating a renderer, so it must come first.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  RendererHandle renderer(SDL_CreateRenderer(window.get(), -1, 0));
  // Read now, while the new renderer's context is current; the name must outlive the renderer if
  // that is rejected below.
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
      // The renderer goes before its window. The framebuffer then gets a new window, because SDL
      // does not allow a window's surface to be combined with a renderer on the same window.
      window.reset();
      std::unique_ptr<SdlWindow> software = SoftwareWindow::Open(full_screen, failure_reason);
      // Keeps the rejected renderer's OpenGL name available on the window that replaced it.
      if (software) software->gl_renderer_ = gl_renderer;
      return software;
    }
  } else if (!renderer) {
    // Reached only when a renderer was asked for explicitly: SDL's own software renderer is the
    // last resort before the opening fails.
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
