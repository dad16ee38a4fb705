// The floor of presenting on this machine: a bare SDL program that does
// nothing but upload a 320x200 texture and present it into a 640x480 window
// at a given rate, and the CPU seconds it spends per second. The show's
// presenter cannot cost less than this through the same renderer.
//   bare_present_bench [presents per second (52)] [seconds (10)]
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  if (rate <= 0 || seconds <= 0 || SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::printf("no display to present on (%s)\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  SDL_Window* window = SDL_CreateWindow("bare present", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                  : nullptr;
  if (texture == nullptr) {
    std::printf("no window to present in (%s)\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  std::vector<Uint32> pixels(320 * 200);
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
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 320 * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    ++presents;
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("renderer: %s\n", info.name);
  std::printf("presents per second: %.1f\n", static_cast<double>(presents) / wall);
  std::printf("cpu: %.4f s/s\n", (CpuSeconds() - cpu_start) / wall);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
