// The floor of presenting on this machine: a bare SDL program that does
// nothing but present a changing 320x200 picture into a window (640x480
// unless told) at a given rate, and the CPU seconds it spends per second.
// Through SDL's renderer ("renderer", a streaming texture) or its plain
// window framebuffer ("framebuffer", the picture stretched over the whole
// window surface by nearest pixels, every window pixel written once), so it
// can be set beside the show's presenter of the same kind and size.
//   bare_present_bench [presents per second (52)] [seconds (10)] [renderer|framebuffer] [WxH]
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double rate = argc > 1 ? std::atof(argv[1]) : 52.0;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const bool framebuffer = argc > 3 && std::string_view(argv[3]) == "framebuffer";
  int width = 640;
  int height = 480;
  if (argc > 4 &&
      (std::sscanf(argv[4], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)) {
    std::printf("a window size is WxH, not %s\n", argv[4]);
    return 1;
  }
  if (rate <= 0 || seconds <= 0 || SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::printf("no display to present on (%s)\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  if (framebuffer) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("bare present", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  if (window != nullptr && !framebuffer) {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer != nullptr) {
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  320, 200);
    }
  }
  if (window == nullptr || (!framebuffer && texture == nullptr)) {
    std::printf("no window to present in (%s)\n", SDL_GetError());
    return 1;
  }
  const char* name = "window framebuffer";
  SDL_RendererInfo info{};
  if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0) name = info.name;
  std::vector<Uint32> pixels(320 * 200);
  // The picture column of each window column.
  std::vector<int> columns;
  const auto period = std::chrono::duration<double>(1.0 / rate);
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = CpuSeconds();
  long presents = 0;
  for (auto next = start;
       std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    for (std::size_t n = 0; n < pixels.size(); ++n) pixels[n] = static_cast<Uint32>(n + presents);
    if (framebuffer) {
      SDL_Surface* surface = SDL_GetWindowSurface(window);
      if (surface == nullptr) break;
      SDL_LockSurface(surface);
      if (columns.size() != static_cast<std::size_t>(surface->w)) {
        columns.resize(static_cast<std::size_t>(surface->w));
        for (int x = 0; x < surface->w; ++x)
          columns[static_cast<std::size_t>(x)] = x * 320 / surface->w;
      }
      for (int y = 0; y < surface->h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                              static_cast<std::ptrdiff_t>(y) * surface->pitch);
        const Uint32* source = &pixels[static_cast<std::size_t>(y * 200 / surface->h) * 320];
        for (int x = 0; x < surface->w; ++x) row[x] = source[columns[static_cast<std::size_t>(x)]];
      }
      SDL_UnlockSurface(surface);
      SDL_UpdateWindowSurface(window);
    } else {
      SDL_UpdateTexture(texture, nullptr, pixels.data(), 320 * 4);
      SDL_RenderClear(renderer);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
    }
    ++presents;
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int shown_width = 0;
  int shown_height = 0;
  SDL_GetWindowSize(window, &shown_width, &shown_height);
  std::printf("renderer: %s\n", name);
  std::printf("window: %dx%d\n", shown_width, shown_height);
  std::printf("presents per second: %.1f\n", static_cast<double>(presents) / wall);
  std::printf("cpu: %.4f s/s\n", (CpuSeconds() - cpu_start) / wall);
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
