// What the platform costs the show, on the real clock:
//  - the show thread's stall in Publish (goal: median under 0.1 ms), while
//    the main thread presents the frames into a window; for new frames, and
//    for the same picture again (the show hands over a still picture at
//    every music query of a wait: it is compared, not copied, and presents
//    nothing);
//  - one present on the main thread: drawing it (conversion through the
//    DAC, upload, scaling) and the whole present including the present
//    call, which waits for the refresh behind a renderer that syncs;
//  - the screen delay the window reports while new frames come (how long a
//    picture published now takes to reach the screen; goal: under 100 ms),
//    by which the music's rows are moved to meet the picture;
//  - Delay(5)'s error (goal: median under 1 ms) and its CPU time (goal: near
//    0).
// The window parts need an X display, e.g.
//   Xvfb :78 -screen 0 1024x768x24 & DISPLAY=:78 platform_bench
// and VGASHOW_RENDERER=accelerated or software measures that presenter.
// Without one the window stays shut and Publish is measured with nobody
// presenting.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/sdl/sdl_host.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"

namespace vgashow {
namespace {

using SteadyClock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double Percentile99(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * 99 / 100);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double MsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// A picture of one mode and its DAC, changed a little before every publish
// so every frame is new to the presenter.
struct BenchPicture {
  BenchPicture(VideoMode picture_mode, int picture_width, int picture_height)
      : mode(picture_mode),
        width(picture_width),
        height(picture_height),
        pixels(static_cast<std::size_t>(picture_width) * picture_height) {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<std::uint8_t>(i % 64);
  }
  DisplayFrameView Next() {
    ++pixels[serial++ % pixels.size()];
    return {mode, &dac, pixels.data(), pixels.size(), width, height};
  }

  VideoMode mode;
  int width;
  int height;
  std::vector<std::uint8_t> pixels;
  DacLevels dac{};
  std::size_t serial = 0;
};

BenchPicture PictureFor(int mode_width) {
  return mode_width == kTitleWidth ? BenchPicture(VideoMode::kVbe640x480, 640, 480)
                                   : BenchPicture(VideoMode::kVga320x200, 320, 200);
}

void BM_PublishStall(benchmark::State& state, SdlHost& host, bool window_open, bool still) {
  BenchPicture picture = PictureFor(static_cast<int>(state.range(0)));
  const DisplayFrameView still_view = picture.Next();
  host.Backend().Publish(still_view);
  // Its present is over before the count starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::int64_t presents_before = host.Figures().presents;
  std::vector<double> stall_ms;
  stall_ms.reserve(1 << 16);
  for (auto _ : state) {
    const DisplayFrameView view = still ? still_view : picture.Next();
    const auto start = SteadyClock::now();
    host.Backend().Publish(view);
    stall_ms.push_back(MsSince(start));
  }
  state.counters["median_ms"] = Median(stall_ms);
  state.counters["p99_ms"] = Percentile99(stall_ms);
  state.counters["presents"] = static_cast<double>(host.Figures().presents - presents_before);
  state.SetLabel(window_open ? "presented into a window" : "no window");
}

// Publishes a new frame a little more often than the refresh, so nearly
// every present takes a new one, and reports the main thread's cost per
// present over the run.
void BM_PresentCost(benchmark::State& state, SdlHost& host) {
  BenchPicture picture = PictureFor(static_cast<int>(state.range(0)));
  const PresentFigures before = host.Figures();
  for (auto _ : state) {
    host.Backend().Publish(picture.Next());
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  const PresentFigures after = host.Figures();
  const auto presents = after.presents - before.presents;
  state.counters["presents"] = static_cast<double>(presents);
  const double count = presents > 0 ? static_cast<double>(presents) : 1.0;
  state.counters["mean_draw_ms"] = (after.total_draw_ms - before.total_draw_ms) / count;
  state.counters["mean_present_ms"] = (after.total_present_ms - before.total_present_ms) / count;
  state.counters["refresh_hz"] = after.refresh_hz;
  state.SetLabel(after.presenter + ": " + after.renderer +
                 (after.renderer_syncs ? " (syncs)" : " (paced)"));
}

// Publishes a new frame a little more often than the refresh and reads the
// screen delay after each, as the music does at every query.
void BM_ScreenDelay(benchmark::State& state, SdlHost& host) {
  BenchPicture picture = PictureFor(kScreenWidth);
  std::vector<double> delay_ms;
  for (auto _ : state) {
    host.Backend().Publish(picture.Next());
    delay_ms.push_back(std::chrono::duration<double, std::milli>(host.ScreenDelay()).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  state.counters["median_ms"] = Median(delay_ms);
  state.counters["p99_ms"] = Percentile99(delay_ms);
  state.counters["largest_ms"] = *std::max_element(delay_ms.begin(), delay_ms.end());
}

void BM_Delay5(benchmark::State& state, Display& display) {
  RealClock clock;
  RecordingConsole console;
  StopSignal stop;
  Platform platform(display, clock, console, stop);
  std::vector<double> error_ms;
  std::vector<double> cpu_ms;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const double cpu_start = ThreadCpuMs();
    platform.Delay(5);
    cpu_ms.push_back(ThreadCpuMs() - cpu_start);
    error_ms.push_back(MsSince(start) - 5.0);
  }
  state.counters["error_median_ms"] = Median(error_ms);
  state.counters["error_p99_ms"] = Percentile99(error_ms);
  state.counters["cpu_median_ms"] = Median(cpu_ms);
}

}  // namespace
}  // namespace vgashow

int main(int argc, char** argv) {
  using namespace vgashow;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  StopSignal stop;
  StdioConsole notes;
  SdlHost host(stop, ReadSettings(SettingsReader::kLive, notes).window);
  return host.Run([&] {
    Display display(host.Backend());
    const char* x_display = std::getenv("DISPLAY");
    const bool window_open =
        x_display != nullptr && *x_display != '\0' && display.SetVbeMode() == kVbeStatusOk;
    benchmark::RegisterBenchmark(
        "PublishStall",
        [&](benchmark::State& state) { BM_PublishStall(state, host, window_open, false); })
        ->Arg(320)
        ->Arg(640);
    benchmark::RegisterBenchmark(
        "PublishStill",
        [&](benchmark::State& state) { BM_PublishStall(state, host, window_open, true); })
        ->Arg(320)
        ->Arg(640);
    if (window_open) {
      benchmark::RegisterBenchmark("PresentCost",
                                   [&](benchmark::State& state) { BM_PresentCost(state, host); })
          ->Arg(320)
          ->Arg(640)
          ->Iterations(500);
      benchmark::RegisterBenchmark("ScreenDelay", [&](benchmark::State& state) {
        BM_ScreenDelay(state, host);
      })->Iterations(500);
    }
    benchmark::RegisterBenchmark("Delay5", [&](benchmark::State& state) {
      BM_Delay5(state, display);
    })->Iterations(400);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    display.SetBiosMode(0x03);
    return 0;
  });
}
