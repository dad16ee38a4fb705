#include "music/openmpt_music.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <libopenmpt/libopenmpt.hpp>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "music/s3m_layout.h"
#include "platform/fatal.h"
#include "support/music_rig.h"
#include "support/scoped_environment.h"

namespace vgashow {
namespace {

using testing::MusicRig;
using testing::PlainSong;
using testing::RowStart;
using testing::ScopedEnvironment;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kRowFrames = 441;  // speed 1, tempo 250

struct SongCase {
  const char* name;
  S3mModule module;
  // Runs of (order, row) that must follow one another in the played sequence.
  std::vector<std::vector<MusicInfo>> runs;
  std::int64_t frames;
  // Every row start follows from the speed and tempo of the row before.
  bool foreseeable = true;
};

S3mModule WithEffect(S3mModule module, int pattern, int row, int channel, char effect,
                     std::uint8_t parameter) {
  S3mCell& cell = module.patterns[pattern].rows[row][channel];
  cell.effect = effect;
  cell.parameter = parameter;
  return module;
}

std::vector<SongCase> SongCases() {
  S3mModule skip = PlainSong(4);
  skip.orders = {0, kS3mOrderSkip, 1, 2, 3};
  const S3mModule jump_and_break =
      WithEffect(WithEffect(PlainSong(4), 1, 20, 0, 'B', 3), 1, 20, 1, 'C', 5);
  return {
      {"plain 20 orders",
       PlainSong(20),
       {{{18, 63}, {19, 0}}, {{19, 63}, {0, 0}, {0, 1}}},
       21 * 64 * kRowFrames},
      {"+++ skipped, raw index reported",
       skip,
       {{{0, 63}, {2, 0}}, {{2, 63}, {3, 0}}, {{4, 63}, {0, 0}}},
       6 * 64 * kRowFrames},
      {"C break into the next pattern",
       WithEffect(PlainSong(3), 0, 10, 1, 'C', 32),
       {{{0, 9}, {0, 10}, {1, 32}, {1, 33}}},
       3 * 64 * kRowFrames},
      {"B jump",
       WithEffect(PlainSong(4), 1, 20, 0, 'B', 3),
       {{{1, 19}, {1, 20}, {3, 0}}},
       4 * 64 * kRowFrames},
      {"B then C on one row", jump_and_break, {{{1, 20}, {3, 5}}}, 4 * 64 * kRowFrames},
      {"wrap to order 0", PlainSong(2), {{{1, 62}, {1, 63}, {0, 0}, {0, 1}}}, 3 * 64 * kRowFrames},
  };
}

bool HasRun(const std::vector<RowStart>& starts, const std::vector<MusicInfo>& run) {
  for (std::size_t k = 0; k + run.size() <= starts.size(); ++k) {
    bool all = true;
    for (std::size_t j = 0; j < run.size() && all; ++j) {
      all = starts[k + j].order == run[j].Position && starts[k + j].row == run[j].Row;
    }
    if (all) return true;
  }
  return false;
}

TEST(OpenMptMusic, LibOpenMptAndLibXmpPlayTheWrittenSongsAlike) {
  for (const SongCase& song : SongCases()) {
    SCOPED_TRACE(song.name);
    const Bytes bytes = WriteS3m(song.module);
    const std::vector<RowStart> openmpt = testing::OpenMptRowStarts(bytes, song.frames);
    for (const auto& run : song.runs) EXPECT_TRUE(HasRun(openmpt, run)) << run.front().Position;
    EXPECT_EQ(openmpt.front(), (RowStart{0, 0, 0}));
#ifdef VGASHOW_HAVE_XMP
    const std::vector<RowStart> xmp = testing::XmpRowStarts(bytes, song.frames);
    ASSERT_EQ(openmpt.size(), xmp.size());
    for (std::size_t k = 0; k < xmp.size(); ++k) {
      ASSERT_EQ(openmpt[k], xmp[k]) << "start " << k << ": libopenmpt " << openmpt[k].order << "/"
                                    << openmpt[k].row << " at " << openmpt[k].frame << ", libxmp "
                                    << xmp[k].order << "/" << xmp[k].row << " at " << xmp[k].frame;
    }
#endif
  }
}

// Speed and tempo changes, ticks of no whole number of frames, a pattern
// delay: rows whose length the player cannot foresee exactly.
SongCase ChangingTempoSong() {
  S3mModule module = PlainSong(3);
  module.initial_speed = 3;
  module.initial_tempo = 130;
  module = WithEffect(module, 0, 20, 0, 'T', 97);
  module = WithEffect(module, 0, 30, 0, 'A', 5);
  module = WithEffect(module, 1, 5, 0, 'S', 0xE2);  // row 5 lasts three times
  module = WithEffect(module, 1, 9, 0, 'T', 0x05);  // tempo slides down each tick
  return {"tempo and speed changes", module, {}, 2 * 64 * 5 * 1200, false};
}

TEST(OpenMptMusic, OnAVirtualClockEveryQueryIsExact) {
  std::vector<SongCase> songs = SongCases();
  songs.push_back(ChangingTempoSong());
  for (const SongCase& song : songs) {
    SCOPED_TRACE(song.name);
    const Bytes bytes = WriteS3m(song.module);
    const std::vector<RowStart> starts = testing::OpenMptRowStarts(bytes, song.frames);
    ScratchFolder folder;
    const std::string path = folder.Write("song.s3m", bytes);
    VirtualClock clock;
    clock.Advance(Milliseconds(1234));  // play starts at an odd moment of the clock
    StopSignal stop;
    RecordingConsole console;
    OpenMptMusic music(clock, &console);
    music.MusicInit();
    EXPECT_FALSE(music.HasDevice());
    const ModuleHandle module = music.MusicLoadModule(path.c_str());
    music.MusicPlayModule(module);
    const ClockTime start = clock.Now();
    MusicInfo before{};
    for (const RowStart& row : starts) {
      if (row.frame > 0) {
        clock.SleepUntil(start + SpanOf(row.frame) - ClockTime{1}, stop);
        ASSERT_EQ(music.MusicGetInfo(), before) << "just before frame " << row.frame;
        if (song.foreseeable) {
          ASSERT_EQ(music.NextRowChange(), start + SpanOf(row.frame));
        }
      }
      clock.SleepUntil(start + SpanOf(row.frame), stop);
      const MusicInfo info{row.order, row.row};
      ASSERT_EQ(music.MusicGetInfo(), info) << "at frame " << row.frame;
      before = info;
    }
    music.MusicStopModule(module);
    music.MusicFreeModule(module);
    music.MusicClose();
  }
}

// Waits go from row change to row change. A row start the player foresaw is
// exact; one it could not foresee (after the speed, tempo and delay effects)
// comes less than a millisecond late, never early.
TEST(OpenMptMusic, OnAVirtualClockTheNextRowChangeIsEachRowStart) {
  std::vector<SongCase> songs = SongCases();
  songs.push_back(ChangingTempoSong());
  for (const SongCase& song : songs) {
    SCOPED_TRACE(song.name);
    const Bytes bytes = WriteS3m(song.module);
    const std::vector<RowStart> starts = testing::OpenMptRowStarts(bytes, song.frames);
    ScratchFolder folder;
    const std::string path = folder.Write("song.s3m", bytes);
    VirtualClock clock;
    StopSignal stop;
    RecordingConsole console;
    OpenMptMusic music(clock, &console);
    music.MusicInit();
    music.MusicPlayModule(music.MusicLoadModule(path.c_str()));
    int late = 0;
    for (std::size_t k = 1; k < starts.size(); ++k) {
      const ClockTime next = music.NextRowChange();
      const std::int64_t frame = FramesIn(next);
      ASSERT_GE(frame, starts[k].frame) << "start " << k;
      ASSERT_LT(frame, starts[k].frame + (song.foreseeable ? 1 : kMusicRate / 1000))
          << "start " << k;
      if (frame != starts[k].frame) ++late;
      clock.SleepUntil(next, stop);
      ASSERT_EQ(music.MusicGetInfo(), (MusicInfo{starts[k].order, starts[k].row}));
    }
    // Only the rows after a change the player could not foresee.
    EXPECT_LE(late, 8);
  }
}

TEST(OpenMptMusic, KeepsTheRenderedSoundForARendererWhenAsked) {
  const Bytes bytes = WriteS3m(PlainSong(2));
  ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", bytes);
  VirtualClock clock;
  StopSignal stop;
  RecordingConsole console;
  OpenMptMusic music(clock, &console);
  music.KeepRenderedAudio(true);
  music.MusicInit();
  music.MusicPlayModule(music.MusicLoadModule(path.c_str()));
  clock.SleepUntil(SpanOf(10'000), stop);
  music.MusicGetInfo();
  std::vector<std::int16_t> sound = music.TakeRenderedAudio();
  clock.SleepUntil(SpanOf(30'000), stop);
  music.MusicGetInfo();
  const std::vector<std::int16_t> more = music.TakeRenderedAudio();
  sound.insert(sound.end(), more.begin(), more.end());
  ASSERT_EQ(sound.size(), 2u * 30'001);

  // The same frames as one straight render with the same settings.
  std::ostringstream log;
  openmpt::module straight(bytes, log);
  straight.set_repeat_count(-1);
  straight.ctl_set_integer("dither", 0);
  std::vector<std::int16_t> expected(2 * 30'001);
  straight.read_interleaved_stereo(kMusicRate, 30'001, expected.data());
  EXPECT_EQ(sound, expected);
  EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](std::int16_t s) { return s != 0; }));
}

TEST(OpenMptMusic, BadModulesAreMusicErrors) {
  ScratchFolder folder;
  const Bytes song = WriteS3m(PlainSong(20));
  std::mt19937 random(7);
  Bytes noise(4096);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  struct Case {
    std::string name;
    std::optional<Bytes> bytes;  // none: no such file
    std::string report;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "MIDAS Error: Unable to open file"},
      {"empty", Bytes{}, "MIDAS Error: Invalid module file"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "MIDAS Error: Invalid module file"},
      {"random bytes", noise, "MIDAS Error: Invalid module file"},
  };
  VirtualClock clock;
  OpenMptMusic music(clock);
  music.MusicInit();
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.name);
    const std::string path =
        bad.bytes ? folder.Write("bad.dat", *bad.bytes) : (folder.Path() / "no-such.dat").string();
    try {
      music.MusicLoadModule(path.c_str());
      ADD_FAILURE() << "loaded";
    } catch (const MusicError& error) {
      EXPECT_EQ(error.Report(), bad.report);
      EXPECT_EQ(error.ExitCode(), 1);
    }
  }
  try {
    music.MusicLoadModule(folder.Path().c_str());
    ADD_FAILURE() << "loaded a folder";
  } catch (const MusicError& error) {
    EXPECT_EQ(error.Report(), "MIDAS Error: Unable to open file");
  }
  // The whole file still loads.
  EXPECT_NO_THROW(music.MusicLoadModule(folder.Write("good.dat", song).c_str()));
}

// Where the parts of a module lie, read from its header and parapointers.
struct ModuleLayout {
  std::size_t instrument_pointers = 0;
  std::size_t pattern_pointers = 0;
  std::vector<std::size_t> instrument_headers;
  std::vector<std::size_t> patterns;
  std::vector<std::size_t> sample_data;
  std::vector<std::size_t> sample_bytes;
};

std::size_t Field(const Bytes& bytes, std::size_t at, int width) {
  std::size_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = value << 8 | bytes.at(at + k);
  return value;
}

ModuleLayout ReadLayout(const Bytes& bytes) {
  ModuleLayout layout;
  const std::size_t instruments = Field(bytes, s3m::kInstrumentCountAt, 2);
  const std::size_t patterns = Field(bytes, s3m::kPatternCountAt, 2);
  layout.instrument_pointers = s3m::kOrdersAt + Field(bytes, s3m::kOrderCountAt, 2);
  layout.pattern_pointers = layout.instrument_pointers + 2 * instruments;
  for (std::size_t k = 0; k < instruments; ++k) {
    const std::size_t header = 16 * Field(bytes, layout.instrument_pointers + 2 * k, 2);
    layout.instrument_headers.push_back(header);
    layout.sample_data.push_back(16 * (Field(bytes, header + s3m::kSampleDataHighAt, 1) << 16 |
                                       Field(bytes, header + s3m::kSampleDataLowAt, 2)));
    const bool sixteen_bit = (bytes.at(header + s3m::kSampleFlagsAt) & s3m::kSample16Bit) != 0;
    layout.sample_bytes.push_back(Field(bytes, header + s3m::kSampleLengthAt, 4) *
                                  (sixteen_bit ? 2 : 1));
  }
  for (std::size_t k = 0; k < patterns; ++k) {
    layout.patterns.push_back(16 * Field(bytes, layout.pattern_pointers + 2 * k, 2));
  }
  return layout;
}

std::vector<std::int16_t> StraightRender(const Bytes& bytes, std::int64_t frames) {
  std::ostringstream log;
  openmpt::module player(bytes, log);
  player.set_repeat_count(-1);
  player.ctl_set_integer("dither", 0);
  std::vector<std::int16_t> sound(2 * static_cast<std::size_t>(frames));
  player.read_interleaved_stereo(kMusicRate, static_cast<std::size_t>(frames), sound.data());
  return sound;
}

// A file cut short (a download that stopped) plays as far as its sample data
// goes, as libopenmpt plays it; cut inside the parts that say where
// everything lies, it is no module.
TEST(OpenMptMusic, AModuleCutShortPlaysUnlessItsStructureIsCut) {
  const Bytes song = WriteS3m(PlainSong(19));
  const ModuleLayout layout = ReadLayout(song);
  ASSERT_EQ(layout.sample_data.size(), 2u);
  // PlainSong writes its two samples last, the 16-bit one at the very end.
  ASSERT_EQ(layout.sample_data[1] + layout.sample_bytes[1], song.size());
  ASSERT_LT(layout.patterns.back(), layout.sample_data[0]);
  struct Cut {
    const char* name;
    std::size_t size;
    bool plays;
  };
  const std::vector<Cut> cuts = {
      {"inside the last sample's data", layout.sample_data[1] + layout.sample_bytes[1] / 2, true},
      {"the last byte of the last sample", song.size() - 1, true},
      {"at the start of the last sample's data", layout.sample_data[1], true},
      {"inside the first sample's data", layout.sample_data[0] + 10, true},
      {"inside the last pattern's rows", layout.patterns.back() + 5, true},
      {"inside the last pattern's length word", layout.patterns.back() + 1, false},
      {"before the last pattern", layout.patterns.back(), false},
      {"inside the second instrument header", layout.instrument_headers[1] + 0x20, false},
      {"inside the first instrument header", layout.instrument_headers[0] + 1, false},
      {"inside the pattern parapointers", layout.pattern_pointers + 2 * 18 + 1, false},
      {"inside the instrument parapointers", layout.instrument_pointers + 1, false},
      {"inside the order list", s3m::kOrdersAt + 5, false},
      {"at the end of the header", s3m::kHeaderBytes, false},
      {"inside the header", 0x40, false},
      {"before the signature", 20, false},
  };
  // Two patterns: the 16-bit sample plays from the second.
  constexpr std::int64_t kPlayFrames = 2 * 64 * kRowFrames;
  const std::vector<std::int16_t> whole_sound = StraightRender(song, kPlayFrames);
  ScratchFolder folder;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(std::string(cut.name) + ", " + std::to_string(cut.size) + " bytes");
    const Bytes bytes(song.begin(), song.begin() + static_cast<long>(cut.size));
    const std::string path = folder.Write("cut.s3m", bytes);
    VirtualClock clock;
    StopSignal stop;
    RecordingConsole console;
    OpenMptMusic music(clock, &console);
    music.KeepRenderedAudio(true);
    music.MusicInit();
    ModuleHandle module = kNoModule;
    std::string report;
    try {
      module = music.MusicLoadModule(path.c_str());
    } catch (const MusicError& error) {
      report = error.Report();
    }
    if (!cut.plays) {
      EXPECT_EQ(report, "MIDAS Error: Invalid module file");
      continue;
    }
    if (module == kNoModule) {
      ADD_FAILURE() << report;
      continue;
    }
    music.MusicPlayModule(module);
    EXPECT_TRUE(console.notes.empty());
    clock.SleepUntil(SpanOf(74 * kRowFrames), stop);
    EXPECT_EQ(music.MusicGetInfo(), (MusicInfo{1, 10}));
    clock.SleepUntil(SpanOf(kPlayFrames - 1), stop);
    EXPECT_EQ(music.MusicGetInfo(), (MusicInfo{1, 63}));
    std::vector<std::int16_t> sound = music.TakeRenderedAudio();
    ASSERT_GE(sound.size(), whole_sound.size());
    sound.resize(whole_sound.size());
    EXPECT_EQ(sound, StraightRender(bytes, kPlayFrames));
    EXPECT_NE(sound, whole_sound);
  }
}

// A four-channel ProTracker module of one empty pattern.
Bytes TinyMod() {
  Bytes bytes(20 + 31 * 30, 0);
  bytes.push_back(1);    // song length
  bytes.push_back(127);  // restart
  bytes.resize(bytes.size() + 128, 0);
  for (const char c : std::string("M.K.")) bytes.push_back(static_cast<std::uint8_t>(c));
  bytes.resize(bytes.size() + 64 * 4 * 4, 0);
  return bytes;
}

std::vector<std::uint8_t> Sequence(int from, int to) {
  std::vector<std::uint8_t> orders;
  for (int k = from; k <= to; ++k) orders.push_back(static_cast<std::uint8_t>(k));
  return orders;
}

std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> orders,
                                 const std::vector<std::uint8_t>& more) {
  orders.insert(orders.end(), more.begin(), more.end());
  return orders;
}

// The notes that loading the module at `path` gives on `clock`.
std::vector<std::string> NotesOfTheLoad(Clock& clock, const std::string& path) {
  RecordingConsole console;
  OpenMptMusic music(clock, &console);
  music.MusicInit();
  EXPECT_NO_THROW(music.MusicLoadModule(path.c_str()));
  return console.notes;
}

// The show waits for positions 1 to 4, 6 to 11, 13, 14 and 16 to 18 by
// equality; the player reports the raw order-list index and never a "+++"
// entry. A list that keeps any of them from being reported is named once.
TEST(OpenMptMusic, WarnsOfAnOrderListThatNeverReachesAPositionTheShowWaitsFor) {
  const std::string wait = " and will wait on it for ever";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
    std::string note;  // empty: none
  };
  const std::vector<Case> cases = {
      {"0 to 18", Sequence(0, 18), ""},
      {"18 entries", Sequence(0, 17),
       "vgashow: the module's order list has 18 entries; the show waits for position 18" + wait},
      {"3 entries", Sequence(0, 2),
       "vgashow: the module's order list has 3 entries; the show waits for position 3" + wait},
      {"+++ at 4", Joined(Sequence(0, 3), Joined({kS3mOrderSkip}, Sequence(4, 18))),
       "vgashow: the module's order list has a \"+++\" entry at position 4, which the player "
       "passes over; the show waits for position 4" +
           wait},
      {"+++ at 5, which is not waited on",
       Joined(Sequence(0, 4), Joined({kS3mOrderSkip}, Sequence(5, 18))), ""},
      {"+++ at 12 and 15, +++ at the end",
       Joined(Sequence(0, 11),
              {kS3mOrderSkip, 12, 13, kS3mOrderSkip, 14, 15, 16, 17, 18, kS3mOrderSkip}),
       ""},
      {"end mark at 12", Joined(Sequence(0, 11), Joined({kS3mOrderEnd}, Sequence(12, 17))),
       "vgashow: the module's order list has 12 entries; the show waits for position 13" + wait},
      {"end mark at 18", Joined(Sequence(0, 17), {kS3mOrderEnd}),
       "vgashow: the module's order list has 18 entries; the show waits for position 18" + wait},
  };
  // Live, playing silently; on a virtual clock such a wait ends the show
  // when it comes, and the load says nothing.
  ScratchFolder folder;
  RealClock real_clock;
  VirtualClock virtual_clock;
  for (const Case& song : cases) {
    SCOPED_TRACE(song.name);
    S3mModule module = PlainSong(19);
    module.orders = song.orders;
    const std::string path = folder.Write("song.s3m", WriteS3m(module));
    EXPECT_EQ(NotesOfTheLoad(real_clock, path),
              song.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{song.note});
    EXPECT_TRUE(NotesOfTheLoad(virtual_clock, path).empty());
  }
}

// A module whose order list names a pattern it does not have loads, as the
// player takes it, with one note naming the file and the entry, live and on
// a virtual clock alike.
TEST(OpenMptMusic, NamesAnOrderListEntryPastThePatternCountOnceInBothModes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
    // The entry set to a pattern the module lacks, after writing.
    std::size_t entry;
    std::uint8_t pattern;
    std::string note;  // empty: none
  };
  const std::vector<Case> cases = {
      {"0 to 18", Sequence(0, 18), 0, 0, ""},
      {"pattern 40 at order 2", Sequence(0, 18), 2, 40,
       "vgashow: song.s3m: order list names pattern 40 of 19"},
      {"pattern 19, one past the last", Joined(Sequence(0, 18), {0}), 19, 19,
       "vgashow: song.s3m: order list names pattern 19 of 19"},
      {"pattern 30 after the end mark", Joined(Sequence(0, 18), {kS3mOrderEnd, 0}), 20, 30, ""},
  };
  ScratchFolder folder;
  RealClock real_clock;
  VirtualClock virtual_clock;
  for (const Case& song : cases) {
    SCOPED_TRACE(song.name);
    S3mModule module = PlainSong(19);
    module.orders = song.orders;
    std::vector<std::uint8_t> bytes = WriteS3m(module);
    if (song.pattern != 0) bytes.at(s3m::kOrdersAt + song.entry) = song.pattern;
    const std::string path = folder.Write("song.s3m", bytes);
    const std::vector<std::string> expected =
        song.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{song.note};
    for (Clock* clock : std::initializer_list<Clock*>{&real_clock, &virtual_clock}) {
      SCOPED_TRACE(clock->IsVirtual() ? "virtual clock" : "live");
      EXPECT_EQ(NotesOfTheLoad(*clock, path), expected);
    }
  }
}

TEST(OpenMptMusic, PlaysOtherFormatsAndWarnsOfAShortOrderList) {
  ScratchFolder folder;
  RealClock clock;
  RecordingConsole console;
  OpenMptMusic music(clock, &console);
  music.MusicInit();
  const ModuleHandle mod = music.MusicLoadModule(folder.Write("tiny.mod", TinyMod()).c_str());
  EXPECT_EQ(console.notes,
            std::vector<std::string>{"vgashow: the module's order list has 1 entries; the show "
                                     "waits for position 1 and will wait on it for ever"});
  music.MusicPlayModule(mod);
  StopSignal stop;
  clock.SleepUntil(std::chrono::seconds(1), stop);
  EXPECT_EQ(music.MusicGetInfo().Position, 0);
  EXPECT_GT(music.MusicGetInfo().Row, 0);
}

// On the real clock, through SDL's dummy device or with no device at all:
// the waits end on the row they wait for, never before it can be heard, and
// sleep between queries instead of spinning.
void PlayLiveAndWait(const char* audio_driver, const char* note) {
  const ScopedEnvironment driver("SDL_AUDIODRIVER", audio_driver);
  ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", WriteS3m(PlainSong(3)));
  RealClock clock;
  MusicRig rig(clock);
  rig.system.MusicSetDefaults();
  rig.system.MusicInit();
  EXPECT_FALSE(rig.system.HasDevice());
  // Either way the music plays silently, and the note says so.
  ASSERT_EQ(rig.console.notes.size(), 1u);
  EXPECT_NE(rig.console.notes.at(0).find(note), std::string::npos) << rig.console.notes.at(0);
  const ClockTime start = clock.Now();
  rig.music.StartMusic(path);
  // Play begins when its first frame is heard.
  const std::optional<std::int64_t> first = rig.system.HeardFrameAt(clock.Now());
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(*first, 0);
  rig.music.WaitForPosition(1);
  EXPECT_EQ(rig.music.Info().Position, 1);
  // Never before the row can be heard; how soon after depends on the load
  // of the machine, which the benchmark measures.
  EXPECT_GE(clock.Now(), *rig.system.HeardTimeOf(64 * kRowFrames));
  EXPECT_GE(clock.Now() - start, SpanOf(64 * kRowFrames));
  rig.music.WaitForRow(32);
  EXPECT_EQ(rig.music.Info().Position, 1);
  EXPECT_GE(rig.music.Info().Row, 32);
  // 96 rows of 10 ms: a spinning wait would query millions of times.
  EXPECT_LT(rig.counting.queries, 1000);
  rig.music.StopMusic();
  rig.system.MusicClose();
  EXPECT_FALSE(rig.system.HasDevice());
}

TEST(OpenMptMusic, LiveThroughSdlsDummyDriverPlaysSilentlyOnTheSameTimeline) {
  PlayLiveAndWait("dummy", "dummy audio driver plays nothing");
}

TEST(OpenMptMusic, LiveWithNoSoundDevicePlaysSilentlyOnTheSameTimeline) {
  PlayLiveAndWait("no-such-driver", "no usable sound device");
}

// With a screen delay, the rows are those heard when a picture published now
// is seen: a wait ends that much before its row is heard, and never sooner.
// How much before a wait ends depends on when the scheduler wakes the show,
// so the delay is checked where no scheduler comes in: at one moment, with
// the same buffer the last handed over and that buffer not yet overdue, the
// next row change (a wait's deadline) comes exactly the delay earlier with
// the delay than without it, once the row is in what has been rendered
// (before, both readings say when to look again).
TEST(OpenMptMusic, AScreenDelayEndsTheWaitsThatMuchBeforeTheRowIsHeard) {
  const ScopedEnvironment driver("SDL_AUDIODRIVER", "no-such-driver");
  ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", WriteS3m(PlainSong(3)));
  RealClock clock;
  MusicRig rig(clock);
  constexpr ClockTime kDelay = Milliseconds(200);
  std::atomic<std::int64_t> delay_ns{kDelay.count()};
  rig.system.SetScreenDelay([&delay_ns] { return ClockTime{delay_ns.load()}; });
  rig.system.MusicSetDefaults();
  rig.system.MusicInit();
  const ClockTime start = clock.Now();
  rig.music.StartMusic(path);
  rig.music.WaitForPosition(1);
  EXPECT_EQ(rig.music.Info().Position, 1);
  const ClockTime heard = *rig.system.HeardTimeOf(64 * kRowFrames) - start;
  EXPECT_GE(clock.Now() - start, heard - kDelay);

  // The heard frame never goes back, so the answers given with the long
  // delay hold until the sound itself passes them: until then a reading
  // without delay is the frame answered a long delay ahead, past what has
  // been rendered, and a buffer rendered between two readings changes the
  // second one's answer. The samples begin once the sound is past them.
  std::this_thread::sleep_for(kDelay + std::chrono::milliseconds(50));

  // At one moment, the next row change with a small delay comes exactly that
  // much earlier than without, as long as no reading moved the heard clock
  // in between.
  constexpr ClockTime kSmallDelay = Milliseconds(2);
  int earlier = 0;
  const ClockTime give_up = clock.Now() + Milliseconds(30000);
  while (earlier < 10 && clock.Now() < give_up) {
    const std::optional<ClockTime> line = rig.system.HeardTimeOf(0);
    delay_ns = 0;
    const ClockTime plain = rig.system.NextRowChange();
    delay_ns = kSmallDelay.count();
    const ClockTime early = rig.system.NextRowChange();
    const ClockTime now = clock.Now();
    // The next row begins further away than the delay, so both readings
    // look for the same row.
    if (rig.system.HeardTimeOf(0) == line && plain > now + kSmallDelay * 2) {
      if (plain - early == kSmallDelay) {
        ++earlier;
      } else {
        EXPECT_EQ(plain, early) << "neither the delay earlier nor the same";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_EQ(earlier, 10);
  rig.music.StopMusic();
  rig.system.MusicClose();
}

TEST(OpenMptMusic, CloseReleasesWhatWasSetUpAlsoWithoutPlay) {
  const ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
  const bool audio_before = SDL_WasInit(SDL_INIT_AUDIO) != 0;
  RealClock clock;
  {
    OpenMptMusic music(clock, nullptr, testing::EnvironmentSoundOutput());
    music.MusicInit();
    EXPECT_FALSE(music.HasDevice()) << "the dummy driver plays nothing";
    music.MusicClose();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, audio_before);
    music.MusicClose();  // twice is harmless
  }
  {
    // Destroyed while playing: the destructor closes.
    ScratchFolder folder;
    RecordingConsole console;
    OpenMptMusic music(clock, &console, testing::EnvironmentSoundOutput());
    music.MusicInit();
    music.MusicPlayModule(
        music.MusicLoadModule(folder.Write("song.s3m", WriteS3m(PlainSong(2))).c_str()));
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, audio_before);
}

}  // namespace
}  // namespace vgashow
