// Costs of the renderer's pure kernels: the window's sharp scaling done on
// the CPU (DAC conversion, nearest enlargement and linear filtering) for the
// two picture sizes into the renderer's 1280x960 frames. A video frame at 70
// frames a second has about 14 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/display.h"
#include "platform/sharp_scale.h"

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

// Arguments: source width, source height, target width, target height.
void BM_SharpScale(benchmark::State& state) {
  const int source_width = static_cast<int>(state.range(0));
  const int source_height = static_cast<int>(state.range(1));
  const int target_width = static_cast<int>(state.range(2));
  const int target_height = static_cast<int>(state.range(3));
  const SharpScaler scaler(source_width, source_height, target_width, target_height);
  const std::vector<std::uint8_t> indices = NoisyIndices(source_width, source_height);
  const DacLevels dac = NoisyDac();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(target_width) * target_height * 3);
  for (auto _ : state) {
    scaler.Scale(indices.data(), dac, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{target_width} * target_height);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rgb.size()));
}
BENCHMARK(BM_SharpScale)
    ->Args({320, 200, 1280, 960})
    ->Args({640, 480, 1280, 960})
    ->Unit(benchmark::kMillisecond);

// The window's software presenter: straight into a 32-bit framebuffer
// (XRGB8888 in memory order), the layout X and Wayland give.
void BM_SharpScaleToFramebuffer(benchmark::State& state) {
  const int source_width = static_cast<int>(state.range(0));
  const int source_height = static_cast<int>(state.range(1));
  const int target_width = static_cast<int>(state.range(2));
  const int target_height = static_cast<int>(state.range(3));
  const SharpScaler scaler(source_width, source_height, target_width, target_height);
  const std::vector<std::uint8_t> indices = NoisyIndices(source_width, source_height);
  const DacLevels dac = NoisyDac();
  const PixelLayout layout{
      4, {PixelByte::kBlue, PixelByte::kGreen, PixelByte::kRed, PixelByte::kFiller}, 0};
  std::vector<std::uint8_t> words(static_cast<std::size_t>(target_width) * target_height * 4);
  for (auto _ : state) {
    scaler.Scale(indices.data(), dac, layout, words.data(), std::ptrdiff_t{target_width} * 4);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{target_width} * target_height);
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
