// Plays a whole song live through SDL's dummy audio driver and prints how
// closely the music status follows the sound: the sync error (from a query
// first reporting a row to that row's first frame being heard, that is
// handed to the device plus the device latency), the CPU time the process
// spends per second of music while the show waits, and whether a 1 kHz
// poller sees every (order, row). Usage: music_sync_bench [module]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <libopenmpt/libopenmpt.hpp>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "formats/s3m_writer.h"
#include "music/openmpt_music.h"
#include "support/music_rig.h"

namespace vgashow {
namespace {

using testing::RowStart;

// A looped tone of 32 cycles, as long as instruments of the day.
S3mInstrument Tone(bool sixteen_bit, int cycle_frames) {
  constexpr int kFrames = 8192;
  constexpr double kTurn = 6.283185307179586;
  S3mInstrument instrument;
  instrument.name = sixteen_bit ? "tone 16" : "tone 8";
  if (sixteen_bit) {
    std::vector<std::int16_t> pcm(kFrames);
    for (int k = 0; k < kFrames; ++k) {
      pcm[k] = static_cast<std::int16_t>(12000 * std::sin(kTurn * k / cycle_frames));
    }
    instrument.pcm = pcm;
  } else {
    std::vector<std::int8_t> pcm(kFrames);
    for (int k = 0; k < kFrames; ++k) {
      pcm[k] = static_cast<std::int8_t>(60 * std::sin(kTurn * k / cycle_frames));
    }
    instrument.pcm = pcm;
  }
  instrument.looped = true;
  instrument.loop_end = kFrames;
  return instrument;
}

// Eight orders (one of them "+++", one pattern breaking early) of eight
// channels at speed 2, tempo 125: 40 ms rows, about 16 s in all.
S3mModule BenchSong() {
  S3mModule module;
  module.song_name = "sync bench";
  module.initial_speed = 2;
  module.initial_tempo = 125;
  module.channel_count = 8;
  module.instruments = {Tone(false, 256), Tone(true, 128)};
  module.patterns.resize(7);
  for (int p = 0; p < 7; ++p) {
    for (int row = 0; row < kS3mRows; row += 2) {
      for (int channel = 0; channel < 8; ++channel) {
        S3mCell& cell = module.patterns[p].rows[row][channel];
        cell.note = S3mNote(3 + channel % 3, (row / 2 + channel * 3 + p) % 12);
        cell.instrument = static_cast<std::uint8_t>(1 + channel % 2);
        cell.volume = 24;
      }
    }
  }
  module.patterns[3].rows[40][0].effect = 'C';
  module.patterns[3].rows[40][0].parameter = 16;
  module.orders = {0, 1, kS3mOrderSkip, 2, 3, 4, 5, 6};
  return module;
}

double ThreadCpuSeconds() {
  timespec time{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double Ms(ClockTime t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

// A row as a query first reported it, and when its first frame is heard by
// the output's heard position at that moment (the model of SDL's dummy
// driver: one device buffer after each hand-over).
struct Seen {
  RowStart row;
  double reported_ms = 0;
  double heard_ms = NAN;
};

Seen SeenNow(OpenMptMusic& system, const RowStart& row, ClockTime now) {
  const std::optional<ClockTime> heard = system.HeardTimeOf(row.frame);
  return {row, Ms(now), heard ? Ms(*heard) : NAN};
}

void PrintErrors(const char* what, const std::vector<Seen>& seen) {
  std::vector<double> errors;
  int outliers = 0;
  for (const Seen& s : seen) {
    if (std::isnan(s.heard_ms)) continue;
    errors.push_back(s.reported_ms - s.heard_ms);
    if (std::fabs(errors.back()) > 5 && ++outliers <= 5) {
      std::printf("  %s: %d/%d reported %.3f ms after it is heard\n", what, s.row.order, s.row.row,
                  errors.back());
    }
  }
  if (errors.empty()) {
    std::printf("%s: no rows measured\n", what);
    return;
  }
  std::vector<double> magnitudes;
  for (const double e : errors) magnitudes.push_back(std::fabs(e));
  std::sort(magnitudes.begin(), magnitudes.end());
  const auto [low, high] = std::minmax_element(errors.begin(), errors.end());
  std::printf(
      "%s: sync error median %.3f ms, max %.3f ms over %zu rows (signed: %.3f to %.3f ms, + is "
      "late)\n",
      what, magnitudes[magnitudes.size() / 2], magnitudes.back(), errors.size(), *low, *high);
}

// The machine's load, which the waits and the poller share the processors with.
void PrintLoad(const char* when) {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return;
  double one_minute = 0;
  if (std::fscanf(file, "%lf", &one_minute) == 1) {
    std::printf("load average %s: %.2f\n", when, one_minute);
  }
  std::fclose(file);
}

int Run(int argc, char** argv) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  testing::ScratchFolder folder;
  std::string path;
  std::vector<std::uint8_t> bytes;
  if (argc > 1) {
    path = argv[1];
    bytes = testing::ReadWholeFile(path);
  } else {
    bytes = WriteS3m(BenchSong());
    path = folder.Write("bench.s3m", bytes);
  }
  std::ostringstream openmpt_log;
  const double song_seconds = openmpt::module(bytes, openmpt_log).get_duration_seconds();
  const auto song_frames = static_cast<std::int64_t>(song_seconds * kMusicRate);
  // One pass, and the first row of the next.
  std::vector<RowStart> expected = testing::OpenMptRowStarts(bytes, song_frames + 4096);
  // The duration is rounded: the row starting within a few frames of it is the
  // first of the next pass.
  constexpr std::int64_t kRounding = 64;
  while (expected.size() > 1 && expected.back().frame > song_frames + kRounding) {
    expected.pop_back();
  }
  if (expected.back().frame < song_frames - kRounding) {
    std::printf("the song does not come back to its start after %.1f s\n", song_seconds);
  }
  std::printf("song: %.2f s, %zu row starts in one pass\n", song_seconds, expected.size());

  RealClock clock;
  PrintLoad("before");

  // The show waits on every row in turn, as tightly as it ever does.
  {
    testing::MusicRig rig(clock);
    rig.system.MusicInit();
    if (!rig.system.HasDevice()) std::printf("no dummy device: the figures are of silent play\n");
    rig.music.StartMusic(path);
    const double cpu_before = CpuSeconds();
    const double show_cpu_before = ThreadCpuSeconds();
    const ClockTime start = clock.Now();
    std::vector<Seen> seen;
    std::uint16_t order = 0;
    for (std::size_t k = 1; k < expected.size(); ++k) {
      const RowStart& row = expected[k];
      if (row.order != order) rig.music.WaitForPosition(static_cast<std::int16_t>(row.order));
      order = row.order;
      rig.music.WaitForRow(static_cast<std::int16_t>(row.row));
      seen.push_back(SeenNow(rig.system, row, clock.Now()));
    }
    const double music_seconds = std::chrono::duration<double>(clock.Now() - start).count();
    const double cpu = CpuSeconds() - cpu_before;
    const double show_cpu = ThreadCpuSeconds() - show_cpu_before;
    rig.music.StopMusic();
    std::printf(
        "waits: %.4f CPU seconds per second of music in all, %.4f of them on the waiting show "
        "thread, the rest rendering (%.2f s of music, %ld queries)\n",
        cpu / music_seconds, show_cpu / music_seconds, music_seconds, rig.counting.queries);
    PrintErrors("waits", seen);
    rig.system.MusicClose();
  }

  // A poller at 1 kHz.
  {
    testing::MusicRig rig(clock);
    rig.system.MusicInit();
    rig.music.StartMusic(path);
    // The device sets the pace (SDL's dummy one runs a little slow): poll
    // until the song is heard back at its start, or long past its length.
    const ClockTime give_up = clock.Now() + 2 * SpanOf(expected.back().frame) + Milliseconds(500);
    const MusicInfo wrapped{expected.back().order, expected.back().row};
    std::vector<MusicInfo> reported;
    std::vector<double> reported_ms;
    // The frame heard when each change was reported.
    std::vector<std::optional<std::int64_t>> heard_frames;
    ClockTime next = clock.Now();
    StopSignal stop;
    while (clock.Now() < give_up &&
           !(reported.size() >= expected.size() - 1 && reported.back() == wrapped)) {
      next += Milliseconds(1);
      clock.SleepUntil(next, stop);
      rig.music.QueryMusicInfo();
      if (reported.empty() || reported.back() != rig.music.Info()) {
        reported.push_back(rig.music.Info());
        const ClockTime now = clock.Now();
        reported_ms.push_back(Ms(now));
        heard_frames.push_back(rig.system.HeardFrameAt(now));
      }
    }
    rig.music.StopMusic();
    std::vector<Seen> seen;
    std::size_t at = 0;
    std::size_t missed = 0;
    for (std::size_t k = 1; k < expected.size(); ++k) {
      const MusicInfo want{expected[k].order, expected[k].row};
      std::size_t found = at;
      while (found < reported.size() && reported[found] != want) ++found;
      if (found == reported.size()) {
        if (missed < 5) {
          std::printf("  missed %d/%d at %.1f s\n", want.Position, want.Row,
                      static_cast<double>(expected[k].frame) / kMusicRate);
        }
        ++missed;
        continue;
      }
      const std::optional<std::int64_t> heard = heard_frames[found];
      seen.push_back({expected[k], reported_ms[found],
                      heard ? reported_ms[found] - Ms(SpanOf(*heard - expected[k].frame)) : NAN});
      at = found + 1;
    }
    std::printf("1 kHz poller: saw %zu of %zu rows, missed %zu, %zu changes reported\n",
                expected.size() - 1 - missed, expected.size() - 1, missed, reported.size());
    PrintErrors("1 kHz poller", seen);
    rig.system.MusicClose();
  }
  PrintLoad("after");
  return 0;
}

}  // namespace
}  // namespace vgashow

int main(int argc, char** argv) {
  return vgashow::Run(argc, argv);
}
