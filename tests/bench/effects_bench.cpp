// Costs of the effects: each kernel on a whole buffer and each loop's frame,
// against the 1/70 s a frame is given on screen.
//
// The blur's instructions per pixel come from callgrind over a run of known
// length:
//   valgrind --tool=callgrind --toggle-collect='vgashow::SmokeBlur*'
//       effects_bench --benchmark_filter=SmokeBlurCounted
// then the Ir total divided by 1,000 passes of 64,000 pixels.
#include <benchmark/benchmark.h>

#include <random>

#include "effects/smoke_kernels.h"
#include "effects/zoom_kernel.h"

namespace vgashow {
namespace {

FrameBuffer NoisyPicture() {
  std::mt19937 engine(42);
  std::uniform_int_distribution<int> value(0, 255);
  FrameBuffer buffer;
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(value(engine));
  return buffer;
}

void BM_SmokeBlur(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  for (auto _ : state) {
    SmokeBlur(buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kScreenBytes));
}
BENCHMARK(BM_SmokeBlur);

// A fixed number of passes, for counting instructions under callgrind.
void BM_SmokeBlurCounted(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  for (auto _ : state) {
    SmokeBlur(buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SmokeBlurCounted)->Iterations(1000);

void BM_ScatterBoxes(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  RandomGenerator random;
  for (auto _ : state) {
    ScatterBoxes(buffer, random);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScatterBoxes);

void BM_BlankBands(benchmark::State& state) {
  FrameBuffer buffer = NoisyPicture();
  for (auto _ : state) {
    BlankBands(buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlankBands);

void BM_ZoomResample(benchmark::State& state) {
  const FrameBuffer source = NoisyPicture();
  FrameBuffer destination{};
  const auto zoom_factor = static_cast<std::int16_t>(state.range(0));
  for (auto _ : state) {
    ZoomResample(source, destination, zoom_factor);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ZoomResample)->Arg(1)->Arg(20)->Arg(60)->Arg(200)->Arg(-150);

}  // namespace
}  // namespace vgashow

BENCHMARK_MAIN();
