// Costs of the renderer's pure kernels: the window's sharp scaling done on
// the CPU (DAC conversion, nearest enlargement and linear filtering) for the
// two picture sizes into the renderer's 1280x960 frames. A video frame at 70
// frames a second has about 14 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/display.h"
#include "screen/sharp_scale.h"

namespace vgashow {
namespace {

std::vector<std::uint8_t> NoisyIndices(int width, int height) {
  std::mt19937 engine(42);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (auto& index : indices) index = static_cast<std::uint8_t>(engine() & 0xFF);
  return indices;
}

DacLevels NoisyDac() {
  std::mt19937 engine(7);
  DacLevels dac{};
  for (auto& level : dac) level = static_cast<std::uint8_t>(engine() % 64);
  return dac;
}

// A scaler and a noisy picture for the sizes the benchmark's arguments give:
// source width, source height, target width, target height.
struct ScaleSetUp {
  explicit ScaleSetUp(const benchmark::State& state)
      : target_width(static_cast<int>(state.range(2))),
        target_height(static_cast<int>(state.range(3))),
        scaler(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), target_width,
               target_height),
        indices(NoisyIndices(scaler.SourceWidth(), scaler.SourceHeight())) {}

  std::int64_t Pixels() const { return std::int64_t{target_width} * target_height; }

  int target_width = 0;
  int target_height = 0;
  SharpScaler scaler;
  std::vector<std::uint8_t> indices;
  DacLevels dac = NoisyDac();
};

void BM_SharpScale(benchmark::State& state) {
  const ScaleSetUp set_up(state);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(set_up.Pixels()) * 3);
  for (auto _ : state) {
    set_up.scaler.Scale(set_up.indices.data(), set_up.dac, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * set_up.Pixels());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rgb.size()));
}
BENCHMARK(BM_SharpScale)
    ->Args({320, 200, 1280, 960})
    ->Args({640, 480, 1280, 960})
    ->Unit(benchmark::kMillisecond);

// The window's software presenter: straight into a 32-bit framebuffer
// (XRGB8888 in memory order), the layout X and Wayland give.
void BM_SharpScaleToFramebuffer(benchmark::State& state) {
  const ScaleSetUp set_up(state);
  const PixelLayout layout{
      4, {PixelByte::kBlue, PixelByte::kGreen, PixelByte::kRed, PixelByte::kFiller}, 0};
  std::vector<std::uint8_t> words(static_cast<std::size_t>(set_up.Pixels()) * 4);
  for (auto _ : state) {
    set_up.scaler.Scale(set_up.indices.data(), set_up.dac, layout, words.data(),
                        std::ptrdiff_t{set_up.target_width} * 4);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * set_up.Pixels());
}
BENCHMARK(BM_SharpScaleToFramebuffer)
    ->Args({320, 200, 640, 480})
    ->Args({640, 480, 640, 480})
    ->Args({320, 200, 1280, 960})
    ->Args({320, 200, 1920, 1080})
    ->Unit(benchmark::kMillisecond);

// Working out the sampling positions and weights, done once per size.
void BM_SharpScalerSetUp(benchmark::State& state) {
  for (auto _ : state) {
    SharpScaler scaler(320, 200, 1280, 960);
    benchmark::DoNotOptimize(&scaler);
  }
}
BENCHMARK(BM_SharpScalerSetUp)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vgashow

BENCHMARK_MAIN();
