// Decoding speed of the picture readers, reading byte by byte from files as
// the show does: one 320x200 record of each type, and one 640x480 title.
// Goals on the show's machine: a record under 0.3 ms, a title under 2 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "formats/pcx_writer.h"
#include "formats/picture_encoder.h"
#include "pictures/picture_stream.h"
#include "pictures/title_picture.h"
#include "support/headless_backend.h"

namespace vgashow {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each file holds this many copies of its picture, decoded one after
// another; the file is opened again when they are used up.
constexpr int kCopies = 64;

std::uint32_t NextNoise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

// The kind of picture the show decodes: smooth bands in runs, a patch of
// detail with short runs, and noise in one corner, where runs do not help.
FrameBuffer ShowLikePicture() {
  FrameBuffer picture{};
  std::uint32_t state = 99;
  for (std::size_t n = 0; n < picture.size(); ++n) {
    const std::size_t x = n % kScreenWidth;
    const std::size_t y = n / kScreenWidth;
    if (y < 120) {
      picture[n] = static_cast<std::uint8_t>(y + x / 40);
    } else if (x < 200) {
      picture[n] = static_cast<std::uint8_t>((x / 3 + y / 2) % 64 + 64);
    } else {
      picture[n] = static_cast<std::uint8_t>(NextNoise(state));
    }
  }
  return picture;
}

FrameBuffer NoisePicture() {
  FrameBuffer picture{};
  std::uint32_t state = 5;
  for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>(NextNoise(state));
  return picture;
}

struct Files {
  testing::ScratchFolder folder;
  std::string Write(const std::string& name, const Bytes& one) {
    Bytes many;
    for (int n = 0; n < kCopies; ++n) many.insert(many.end(), one.begin(), one.end());
    return folder.Write(name, many);
  }
};

Files& SharedFiles() {
  static Files files;
  return files;
}

Palette RampPalette() {
  Palette palette{};
  for (std::size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<std::uint8_t>(k % 64);
  return palette;
}

void DecodeRecords(benchmark::State& state, const FrameBuffer& source, std::uint8_t type) {
  const PictureRecordChoice choice = SmallestRecordOfType(source, type);
  const Bytes record = EncodePictureRecord(source, RampPalette(), type, choice.marker);
  const std::string path = SharedFiles().Write("type" + std::to_string(type) + ".dat", record);
  FrameBuffer picture{};
  Palette palette{};
  DataFile file;
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      file.Open(path);
      left = kCopies;
      state.ResumeTiming();
    }
    DecodePicture(picture, file, palette);
    --left;
    benchmark::DoNotOptimize(picture.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.size()));
  state.counters["record_bytes"] = static_cast<double>(record.size());
  state.counters["marker"] = choice.marker;
}

void BM_DecodeRecordShowLike(benchmark::State& state) {
  static const FrameBuffer source = ShowLikePicture();
  DecodeRecords(state, source, static_cast<std::uint8_t>(state.range(0)));
}
BENCHMARK(BM_DecodeRecordShowLike)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// Noise: every pixel a byte of its own, the most bytes a coded record reads.
void BM_DecodeRecordNoise(benchmark::State& state) {
  static const FrameBuffer source = NoisePicture();
  DecodeRecords(state, source, static_cast<std::uint8_t>(state.range(0)));
}
BENCHMARK(BM_DecodeRecordNoise)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

Bytes TitlePixels(bool noise) {
  Bytes pixels(kTitleBytes);
  std::uint32_t state = 17;
  for (std::size_t n = 0; n < pixels.size(); ++n) {
    const std::size_t x = n % kTitleWidth;
    const std::size_t y = n / kTitleWidth;
    pixels[n] = noise ? static_cast<std::uint8_t>(NextNoise(state))
                      : static_cast<std::uint8_t>(y / 3 + (x / 80) * 8 + (x * y % 7 == 0));
  }
  return pixels;
}

// A title written as a standard PCX file; noise takes two bytes for every
// pixel of 0xC0 and above.
void BM_LoadTitle(benchmark::State& state) {
  const bool noise = state.range(0) == 1;
  PcxPalette colours{};
  for (std::size_t k = 0; k < colours.size(); ++k) colours[k] = static_cast<std::uint8_t>(k);
  const Bytes title = WritePcx(kTitleWidth, kTitleHeight, TitlePixels(noise), colours);
  const std::string path =
      SharedFiles().Write(noise ? "title-noise.dat" : "title-smooth.dat", title);
  HeadlessBackend backend;
  Display display(backend);
  display.SetVbeMode();
  Palettes palettes;
  DataFile file;
  int left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (left == 0) {
      file.Open(path);
      left = kCopies;
    }
    // The show sets the mode before each title, which puts the window at 0.
    display.SetVbeMode();
    state.ResumeTiming();
    std::uint16_t title_bank = 0;
    LoadTitlePicture(file, display, title_bank, palettes);
    --left;
    benchmark::DoNotOptimize(display.TitleMemory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(title.size()));
  state.counters["file_bytes"] = static_cast<double>(title.size());
}
BENCHMARK(BM_LoadTitle)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vgashow

BENCHMARK_MAIN();
