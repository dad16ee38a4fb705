// The native side of the page's row timeline check, a program of the
// native build (target row_starts) that the browser test runs: prints the
// row starts the native player finds in a module, one "frame position row"
// line each, over its first FRAMES frames on the virtual clock; or writes a
// module whose rows are stretched by pattern delays and tempo changes, for
// the same check.
//
//   row_starts MODULE FRAMES
//   row_starts --write-delay-module FILE
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

#include "formats/s3m_writer.h"
#include "music/openmpt_music.h"
#include "music/row_timeline.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/stop_signal.h"

namespace {

using namespace vgashow;

// Three positions of three patterns: a steady one, one with pattern delays
// (SEx) on several rows, one with tempo and speed changes, so that a row's
// length cannot be told from the one before.
S3mModule DelayModule() {
  S3mModule module;
  module.song_name = "pattern delays";
  module.channel_count = 2;
  S3mInstrument tone;
  tone.name = "square";
  std::vector<std::int8_t> pcm(256);
  for (std::size_t n = 0; n < pcm.size(); ++n) pcm[n] = (n / 16) % 2 == 0 ? 48 : -48;
  tone.pcm = pcm;
  tone.looped = true;
  tone.loop_start = 0;
  tone.loop_end = static_cast<std::uint32_t>(pcm.size());
  module.instruments.push_back(tone);
  for (int p = 0; p < 3; ++p) {
    S3mPattern pattern;
    for (int row = 0; row < kS3mRows; row += 4) {
      S3mCell& cell = pattern.rows[row][0];
      cell.note = S3mNote(4, (row / 4) % 12);
      cell.instrument = 1;
      cell.volume = 40;
    }
    if (p == 1) {
      for (int row : {3, 10, 11, 30, 47, 62}) {
        S3mCell& cell = pattern.rows[row][1];
        cell.effect = 'S';
        cell.parameter = static_cast<std::uint8_t>(0xE0 | (1 + row % 5));
      }
    }
    if (p == 2) {
      pattern.rows[5][1].effect = 'T';
      pattern.rows[5][1].parameter = 150;
      pattern.rows[20][1].effect = 'A';
      pattern.rows[20][1].parameter = 4;
      pattern.rows[33][1].effect = 'S';
      pattern.rows[33][1].parameter = 0xE3;
      pattern.rows[40][1].effect = 'T';
      pattern.rows[40][1].parameter = 97;
    }
    module.patterns.push_back(pattern);
  }
  module.orders = {0, 1, 2};
  return module;
}

int WriteDelayModule(const char* path) {
  const std::vector<std::uint8_t> bytes = WriteS3m(DelayModule());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "row_starts: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

int PrintRowStarts(const char* module_path, std::int64_t frames) {
  VirtualClock clock;
  RecordingConsole notes;
  OpenMptMusic music(clock, &notes);
  std::vector<std::int64_t> starts;
  music.ObserveRows([&starts](std::int64_t frame, const MusicInfo& info) {
    starts.insert(starts.end(), {frame, info.Position, info.Row});
  });
  music.MusicSetDefaults();
  music.MusicInit();
  const ModuleHandle module = music.MusicLoadModule(module_path);
  music.MusicPlayModule(module);
  const ClockTime start = music.Play().start;
  StopSignal stop;
  // Each step goes to the next row start, as a wait of the show does.
  while (FramesIn(clock.Now() - start) < frames) {
    clock.SleepUntil(music.NextRowChange(), stop);
    music.MusicGetInfo();
  }
  for (std::size_t n = 0; n + 2 < starts.size(); n += 3) {
    if (starts[n] < frames) {
      std::printf("%lld %lld %lld\n", static_cast<long long>(starts[n]),
                  static_cast<long long>(starts[n + 1]), static_cast<long long>(starts[n + 2]));
    }
  }
  music.MusicClose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--write-delay-module") == 0) {
      return WriteDelayModule(argv[2]);
    }
    long long frames = 0;
    if (argc == 3) {
      const char* end = argv[2] + std::strlen(argv[2]);
      const auto [last, error] = std::from_chars(argv[2], end, frames);
      if (error == std::errc{} && last == end && frames > 0) return PrintRowStarts(argv[1], frames);
    }
    std::fprintf(stderr,
                 "usage: row_starts MODULE FRAMES | row_starts --write-delay-module FILE\n");
    return 2;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "row_starts: %s\n", failure.what());
    return 1;
  }
}
