// Costs of the effects: each kernel on a whole buffer, and each loop's frame
// with its copy to the Screen, palette upload and music query, on a machine
// of headless seams (a virtual clock, so pacing and delays cost nothing and
// what is measured is the frame's own work). A frame has 1/70 s on screen.
//
// The blur's instructions per pixel come from callgrind over a run of known
// length:
//   valgrind --tool=callgrind --toggle-collect='vgashow::SmokeBlur*'
//       effects_bench --benchmark_filter=SmokeBlurCounted
// then the Ir total divided by 1,000 passes of 64,000 pixels.
#include <benchmark/benchmark.h>

#include <random>

#include "effects/palette_rotation.h"
#include "effects/rotation_kernel.h"
#include "effects/scroller_kernels.h"
#include "effects/smoke_burst.h"
#include "effects/smoke_kernels.h"
#include "effects/zoom_kernel.h"
#include "effects/zoom_pulse.h"
#include "support/test_machine.h"

namespace vgashow {
namespace {

FrameBuffer NoisyPicture() {
  std::mt19937 engine(42);
  std::uniform_int_distribution<int> value(0, 255);
  FrameBuffer buffer;
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(value(engine));
  return buffer;
}

template <typename Kernel>
void RunKernel(benchmark::State& state, FrameBuffer& buffer, Kernel kernel) {
  for (auto _ : state) {
    kernel();
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void BM_SmokeBlur(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  RunKernel(state, buffer, [&] { SmokeBlur(buffer); });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kScreenBytes));
}
BENCHMARK(BM_SmokeBlur);

// A fixed number of passes, for counting instructions under callgrind.
void BM_SmokeBlurCounted(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  RunKernel(state, buffer, [&] { SmokeBlur(buffer); });
}
BENCHMARK(BM_SmokeBlurCounted)->Iterations(1000);

void BM_ScatterBoxes(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  RandomGenerator random;
  RunKernel(state, buffer, [&] { ScatterBoxes(buffer, random); });
}
BENCHMARK(BM_ScatterBoxes);

void BM_BlankBands(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  RunKernel(state, buffer, [&] { BlankBands(buffer); });
}
BENCHMARK(BM_BlankBands);

void BM_ScrollerResample(benchmark::State& state) {
  const FrameBuffer source = NoisyPicture();
  FrameBuffer destination{};
  std::uint16_t scroll_offset = 0;
  RunKernel(state, destination, [&] { ScrollerResample(source, destination, scroll_offset++); });
}
BENCHMARK(BM_ScrollerResample);

void BM_OverlayPicture(benchmark::State& state) {
  FrameBuffer overlay = NoisyPicture();
  for (std::size_t p = 0; p < overlay.size(); p += 2) overlay[p] = 0;
  FrameBuffer destination{};
  RunKernel(state, destination, [&] { OverlayPicture(overlay, destination); });
}
BENCHMARK(BM_OverlayPicture);

void BM_RotatePalette(benchmark::State& state) {
  Palette palette{};
  for (auto _ : state) {
    RotatePalette(palette);
    benchmark::DoNotOptimize(palette.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RotatePalette);

void BM_ZoomResample(benchmark::State& state) {
  const FrameBuffer source = NoisyPicture();
  FrameBuffer destination{};
  const auto zoom_factor = static_cast<std::int16_t>(state.range(0));
  RunKernel(state, destination, [&] { ZoomResample(source, destination, zoom_factor); });
}
BENCHMARK(BM_ZoomResample)->Arg(1)->Arg(20)->Arg(60)->Arg(400)->Arg(-150);

// A machine whose music answers every query with `answer`, showing the
// 320x200 mode, with a picture in every work buffer.
struct FrameMachine {
  explicit FrameMachine(MusicInfo answer) : test({answer}) {
    test.display.SetBiosMode(0x13);
    for (int n = 1; n <= kWorkBufferCount; ++n) test.machine.WorkBuffer(n) = NoisyPicture();
  }
  Machine& machine() { return test.machine; }
  testing::TestMachine test;
};

// Row 48 ends the burst and the scatter zoom after each frame: one call, one
// frame of the real loop.
void BM_SmokeBurstFrame(benchmark::State& state) {
  FrameMachine host({2, 48});
  const bool rotate_palette = state.range(0) != 0;
  for (auto _ : state) SmokeBurst(host.machine(), rotate_palette);
}
BENCHMARK(BM_SmokeBurstFrame)->Arg(0)->Arg(1);

void BM_ScatterZoomFrame(benchmark::State& state) {
  FrameMachine host({13, 48});
  host.machine().zoom_factor = 20;
  for (auto _ : state) ScatterZoom(host.machine());
}
BENCHMARK(BM_ScatterZoomFrame);

// The other loops wait for one position and end on another, so their frames
// are put together here from the same steps, in the same order.
void BM_ZoomScrollerFrame(benchmark::State& state) {
  FrameMachine host({5, 0});
  Machine& machine = host.machine();
  for (auto _ : state) {
    ScrollerResample(machine.WorkBuffer(2), machine.WorkBuffer(1), machine.scroll_offset);
    if (machine.music.Info().Position == 5)
      OverlayPicture(machine.WorkBuffer(4), machine.WorkBuffer(1));
    CopyBuffer(machine.platform, machine.WorkBuffer(1), machine.Screen());
    ++machine.scroll_offset;
    RotatePalette(machine);
    machine.music.QueryMusicInfo();
  }
}
BENCHMARK(BM_ZoomScrollerFrame);

void BM_PaletteRotationStep(benchmark::State& state) {
  FrameMachine host({7, 0});
  Machine& machine = host.machine();
  for (auto _ : state) {
    RotatePalette(machine);
    machine.music.QueryMusicInfo();
  }
}
BENCHMARK(BM_PaletteRotationStep);

void BM_ZoomPulseFrame(benchmark::State& state) {
  FrameMachine host({11, 0});
  Machine& machine = host.machine();
  machine.zoom_factor = 0;
  for (auto _ : state) {
    machine.music.QueryMusicInfo();
    machine.zoom_factor = static_cast<std::int16_t>(machine.zoom_factor + 1);
    ZoomResample(machine.WorkBuffer(1), machine.WorkBuffer(2), machine.zoom_factor);
    CopyBuffer(machine.platform, machine.WorkBuffer(2), machine.Screen());
  }
}
BENCHMARK(BM_ZoomPulseFrame);

// Twelve copies to the Screen and one query: a whole cycle of the lightning.
void BM_LightningCycle(benchmark::State& state) {
  FrameMachine host({15, 0});
  Machine& machine = host.machine();
  for (auto _ : state) {
    for (int n : {1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2}) {
      CopyBuffer(machine.platform, machine.WorkBuffer(n), machine.Screen());
    }
    machine.music.QueryMusicInfo();
  }
}
BENCHMARK(BM_LightningCycle);

}  // namespace
}  // namespace vgashow

BENCHMARK_MAIN();
