// The whole show on the virtual clock, over small data files made in the
// test: the 97 steps in order, every wait ending where the music says it
// should, the records in their buffers, the state between the three
// stretches and at the end, and the edge cases of the scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/s3m_songs.h"
#include "fixtures/show_fixture.h"
#include "music/openmpt_music.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "show/step_log.h"
#include "support/headless_backend.h"
#include "support/headless_host.h"
#include "support/show_files.h"
#include "support/step_log_lines.h"
#include "support/timeline_music.h"

namespace vgashow {
namespace {

using testing::FixtureOptions;
using testing::FixtureShow;
using testing::LogLine;
using testing::MakeFixtureShow;
using testing::ParseLogLine;

// Keeps every line and hands each, as it comes, to a watcher that may look
// into the machine at that moment of the show.
class WatchedLog final : public StepLogSink {
 public:
  void Take(std::string text) override {
    raw.push_back(text);
    lines.push_back(ParseLogLine(text));
    if (watcher) watcher(lines.back());
  }
  std::vector<std::string> raw;
  std::vector<LogLine> lines;
  std::function<void(const LogLine&)> watcher;
};

using MusicFactory = std::function<std::unique_ptr<MusicSystem>(Clock&, Console&)>;

std::unique_ptr<MusicSystem> RealMusic(Clock& clock, Console& console) {
  return std::make_unique<OpenMptMusic>(clock, &console);
}

// The whole show over headless seams and the real music system, in a
// scratch folder holding the fixture's files.
struct WholeShow : testing::HeadlessHost {
  explicit WholeShow(const FixtureShow& data, const MusicFactory& make_music = RealMusic)
      : fixture(data), music_system(make_music(clock, console)) {
    fixture.WriteTo(folder);
  }

  int Run() {
    return routine.Run([this](Machine& m) { ShowScript(m, &log); });
  }

  // The lines that begin steps, and those that end waits and effects.
  std::vector<LogLine> StepLines() const {
    std::vector<LogLine> steps;
    for (const LogLine& line : watch.lines) {
      if (!line.Ends()) steps.push_back(line);
    }
    return steps;
  }
  const LogLine* Find(int step, const std::string& words) const {
    for (const LogLine& line : watch.lines) {
      if (line.step == step && line.words == words) return &line;
    }
    return nullptr;
  }

  const FixtureShow& fixture;
  testing::ScratchFolder folder;
  testing::WorkingDirectory here{folder.Path()};
  std::unique_ptr<MusicSystem> music_system;
  Machine machine{platform, *music_system};
  NoKeyboard keyboard;
  MainRoutine routine{machine, keyboard};
  WatchedLog watch;
  StepLog log{watch};
};

bool AllBlack(const DacLevels& dac) {
  return std::all_of(dac.begin(), dac.end(), [](std::uint8_t level) { return level == 0; });
}
bool AllZero(const FrameBuffer& buffer) {
  return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t v) { return v == 0; });
}
bool AllAt(const Palette& palette, std::uint8_t level) {
  return std::all_of(palette.begin(), palette.end(), [=](std::uint8_t v) { return v == level; });
}

const FixtureShow& PlainFixture() {
  static const FixtureShow show = MakeFixtureShow();
  return show;
}

// The destination named in a decode line ("... -> WorkBuffer4").
FrameBuffer& Destination(Machine& machine, const std::string& words) {
  const std::string name = words.substr(words.find("-> ") + 3);
  if (name == "Screen") return machine.Screen();
  return machine.WorkBuffer(name.back() - '0');
}

// Where a waits ends and an effect run stops: the step, the words of its
// line, and the position and row the music reports then (-1: any row).
struct Ending {
  int step;
  const char* words;
  int position;
  int row;
};

// With rows of 60 ms every wait of the script but the last begins before
// its row, so each ends at the first moment of the row it names; the last
// two fades take 21 rows from row 48, so position 18 is already playing.
const std::vector<Ending>& PlainEndings() {
  static const std::vector<Ending> endings = {
      {6, "WaitForRow 48 done", 0, 48},       {10, "WaitForPosition 1 done", 1, 0},
      {14, "WaitForRow 48 done", 1, 48},      {20, "WaitForPosition 2 done", 2, 0},
      {22, "WaitForRow 16 done", 2, 16},      {23, "SmokeBurst end", 2, 48},
      {29, "WaitForPosition 3 done", 3, 0},   {31, "WaitForRow 48 done", 3, 48},
      {39, "WaitForPosition 4 done", 4, 0},   {39, "ZoomScroller end", 5, 56},
      {43, "WaitForPosition 6 done", 6, 0},   {47, "WaitForRow 24 done", 6, 24},
      {51, "WaitForRow 32 done", 6, 32},      {55, "WaitForRow 56 done", 6, 56},
      {60, "WaitForPosition 7 done", 7, 0},   {60, "PaletteRotationScene end", 8, 0},
      {61, "SmokeBurst end", 8, 48},          {67, "WaitForPosition 9 done", 9, 0},
      {69, "WaitForRow 16 done", 9, 16},      {70, "SmokeBurst end", 9, 48},
      {78, "WaitForPosition 10 done", 10, 0}, {80, "WaitForPosition 11 done", 11, 0},
      {80, "ZoomPulse end", 13, 0},           {81, "ScatterZoom end", 13, 48},
      {82, "WaitForPosition 14 done", 14, 0}, {82, "LightningAnimation end", 16, -1},
      {86, "WaitForRow 24 done", 16, 24},     {89, "WaitForPosition 17 done", 17, 0},
      {94, "WaitForRow 48 done", 17, 48},     {97, "WaitForPosition 18 done", 18, -1},
  };
  return endings;
}

TEST(WholeShowTest, RunsEveryStepInOrderAndEndsEachWaitOnItsRow) {
  WholeShow show(PlainFixture());
  ASSERT_EQ(show.Run(), 0);

  const std::vector<std::string> expected_console = {
      std::string(kEmptyLine), std::string(kWaitLine),      std::string(kMemoryLine),
      std::string(kEmsLine),   std::string(kSvgaCheckLine), std::string(kClosingLine)};
  EXPECT_EQ(show.console.lines, expected_console);

  const std::vector<LogLine> steps = show.StepLines();
  ASSERT_EQ(steps.size(), static_cast<std::size_t>(kScriptSteps));
  for (int n = 0; n < kScriptSteps; ++n) EXPECT_EQ(steps[n].step, n + 1) << steps[n].words;
  for (std::size_t n = 1; n < show.watch.lines.size(); ++n) {
    EXPECT_LE(show.watch.lines[n - 1].ms, show.watch.lines[n].ms) << show.watch.raw[n];
  }

  std::vector<LogLine> endings;
  for (const LogLine& line : show.watch.lines) {
    if (line.Ends()) endings.push_back(line);
  }
  const std::vector<Ending>& expected = PlainEndings();
  ASSERT_EQ(endings.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(expected[n].words);
    EXPECT_EQ(endings[n].step, expected[n].step);
    EXPECT_EQ(endings[n].words, expected[n].words);
    EXPECT_EQ(endings[n].position, expected[n].position);
    if (expected[n].row >= 0) {
      EXPECT_EQ(endings[n].row, expected[n].row);
    }
  }
  EXPECT_LE(show.Find(82, "LightningAnimation end")->row, 8) << "one cycle is four rows";
}

// Each wait ends within a millisecond of the start of its row as an
// independent reading of the module places it, or at once when that row
// was already playing.
TEST(WholeShowTest, WaitsEndWithinAMillisecondOfTheirRowsStart) {
  WholeShow show(PlainFixture());
  ASSERT_EQ(show.Run(), 0);
  const LogLine* start = show.Find(4, "StartMusic");
  ASSERT_NE(start, nullptr);
  const auto rows = testing::OpenMptRowStarts(PlainFixture().module_file, 19 * 64 * 2700);
  std::map<std::pair<int, int>, double> row_start_ms;
  for (const auto& row : rows) {
    row_start_ms.emplace(std::make_pair(row.order, row.row),
                         start->ms + static_cast<double>(row.frame) / 44.1);
  }
  int at_once = 0;
  for (std::size_t n = 1; n < show.watch.lines.size(); ++n) {
    const LogLine& line = show.watch.lines[n];
    if (!line.words.ends_with(" done")) continue;
    SCOPED_TRACE(line.words);
    const double due = row_start_ms.at({line.position, line.row});
    EXPECT_GE(line.ms, due - 0.001);
    if (line.ms > due + 1.0) {
      EXPECT_EQ(line.ms, show.watch.lines[n - 1].ms) << "a wait that did not end at once";
      ++at_once;
    }
  }
  EXPECT_EQ(at_once, 1) << "only the last wait";
}

TEST(WholeShowTest, RecordsGoToTheirBuffersAndTheStretchesLeaveTheStateTheyShould) {
  const FixtureShow& data = PlainFixture();
  WholeShow show(data);
  Machine& machine = show.machine;
  std::optional<LogLine> decoded;
  int decodes = 0;
  int checked_stretches = 0;
  bool music_before_title = false;
  show.watch.watcher = [&](const LogLine& line) {
    // The line after a decode sees the record in place.
    if (decoded) {
      const int record =
          std::stoi(decoded->words.substr(std::string("DecodePicture record ").size()));
      SCOPED_TRACE(decoded->words);
      EXPECT_TRUE(Destination(machine, decoded->words) == data.pictures[record - 1]);
      if (data.CarriesPalette(record)) {
        EXPECT_EQ(machine.palettes.picture_palette, data.palettes[record - 1]);
      }
      decoded.reset();
    }
    if (line.words.starts_with("DecodePicture record ")) {
      ++decodes;
      decoded = line;
    }
    if (line.step == 3 && static_cast<OpenMptMusic&>(*show.music_system).Play().playing) {
      music_before_title = true;
    }
    if (line.step == 4) {
      EXPECT_TRUE(std::equal(data.title_pixels[0].begin(), data.title_pixels[0].end(),
                             machine.display().TitleMemory()))
          << "the first title is drawn before the music starts";
    }
    const bool opening_done = line.step == 17 && line.words.starts_with("DecodePicture");
    const bool middle_done = line.step == 76 && line.words.starts_with("DecodePicture");
    if (opening_done || middle_done) {
      SCOPED_TRACE(opening_done ? "after the opening" : "after the middle");
      ++checked_stretches;
      EXPECT_EQ(machine.display().Mode(), VideoMode::kVga320x200);
      EXPECT_TRUE(AllZero(machine.Screen()));
      EXPECT_TRUE(AllBlack(machine.display().Dac()));
      EXPECT_TRUE(AllAt(machine.palettes.current_palette, 0));
      EXPECT_GE(line.row, 48);
      if (opening_done) {
        EXPECT_EQ(machine.palettes.picture_palette, data.palettes[0]);
        EXPECT_EQ(line.position, 1);
      } else {
        EXPECT_TRUE(AllAt(machine.palettes.picture_palette, 0));
        EXPECT_EQ(line.position, 9);
        EXPECT_FALSE(machine.WorkBuffer(1) == data.pictures[7]) << "the smoke of the third burst";
        EXPECT_FALSE(AllZero(machine.WorkBuffer(1)));
      }
    }
    if (line.step == 97 && line.Ends()) {
      ++checked_stretches;
      EXPECT_EQ(machine.display().Mode(), VideoMode::kVga320x200);
      EXPECT_TRUE(machine.Screen() == data.pictures[10]);
      EXPECT_TRUE(AllBlack(machine.display().Dac()));
      EXPECT_TRUE(AllAt(machine.palettes.current_palette, 0));
      EXPECT_EQ(machine.palettes.picture_palette, data.palettes[10]);
    }
  };
  ASSERT_EQ(show.Run(), 0);
  EXPECT_EQ(decodes, 11);
  EXPECT_EQ(checked_stretches, 3);
  EXPECT_FALSE(music_before_title);
  // After the release: text mode, the last picture still in display memory
  // and every colour black.
  EXPECT_EQ(show.display.Mode(), VideoMode::kText);
  EXPECT_TRUE(show.display.Screen() == data.pictures[10]);
  EXPECT_TRUE(AllBlack(show.display.Dac()));
}

// Records 1, 5, 6, 10 and 11 without a palette: each fade after them aims
// at what PicturePalette already held.
TEST(WholeShowTest, RecordsWithoutAPaletteLeavePicturePaletteForTheFadeAfterThem) {
  static const FixtureShow data = MakeFixtureShow({.own_palettes_on_screen_records = false});
  WholeShow show(data);
  Machine& machine = show.machine;
  std::map<int, Palette> picture_palette_at;  // at the start of a step
  std::map<int, Palette> current_palette_at;
  show.watch.watcher = [&](const LogLine& line) {
    if (line.Ends()) return;
    picture_palette_at.emplace(line.step, machine.palettes.picture_palette);
    current_palette_at.emplace(line.step, machine.palettes.current_palette);
  };
  ASSERT_EQ(show.Run(), 0);
  struct Case {
    int decode_step;
    int fade_step;
    const char* what;
  };
  const Case cases[] = {
      {12, 13, "record 1: down from white to the first title's colours"},
      {45, 46, "record 5: down to the scroller's turned palette"},
      {53, 54, "record 6: down to the palette record 5 left"},
      {84, 85, "record 10: in to the lightning's colours"},
      {91, 95, "record 11: from white straight to black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Palette& before = picture_palette_at.at(c.decode_step);
    EXPECT_EQ(picture_palette_at.at(c.decode_step + 1), before) << "the record kept it";
    EXPECT_EQ(current_palette_at.at(c.fade_step + 1), before) << "the fade ended on it";
  }
  EXPECT_EQ(picture_palette_at.at(13), data.title_palettes[0]);
  EXPECT_EQ(picture_palette_at.at(85), data.lightning_palette);
  EXPECT_TRUE(AllAt(picture_palette_at.at(92), 0));
}

// With rows of 30 ms the fade of step 48 lasts past row 32, so the wait of
// step 51 ends at once, and the show still reaches its end.
TEST(WholeShowTest, AWaitWhoseRowHasPassedEndsAtOnce) {
  static const FixtureShow data = MakeFixtureShow({.row_ms = 30});
  WholeShow show(data);
  ASSERT_EQ(show.Run(), 0);
  const LogLine* begins = show.Find(51, "WaitForRow 32");
  const LogLine* ends = show.Find(51, "WaitForRow 32 done");
  ASSERT_NE(begins, nullptr);
  ASSERT_NE(ends, nullptr);
  EXPECT_GT(ends->row, 32);
  EXPECT_EQ(ends->position, 6);
  EXPECT_EQ(ends->ms, begins->ms);
  EXPECT_EQ(show.Find(97, "WaitForPosition 18 done")->position, 18);
  EXPECT_EQ(show.console.lines.back(), kClosingLine);
}

// A made-up timeline in which rows 16 to 49 of positions 2 and 9 and rows 0
// to 49 of position 8 never play: every smoke burst is entered at row 50,
// and each still shows exactly one frame.
TEST(WholeShowTest, ASmokeBurstEnteredAtRow48OrLaterShowsOneFrame) {
  std::vector<std::vector<std::uint16_t>> rows = testing::TimelineMusic::PlainRows();
  for (int position : {2, 8, 9}) {
    auto& played = rows[static_cast<std::size_t>(position)];
    const std::uint16_t first_skipped = position == 8 ? 0 : 16;
    played.erase(std::remove_if(played.begin(), played.end(),
                                [&](std::uint16_t r) { return r >= first_skipped && r < 50; }),
                 played.end());
  }
  WholeShow show(PlainFixture(), [&](Clock& clock, Console&) {
    return std::make_unique<testing::TimelineMusic>(clock, rows, Milliseconds(60));
  });
  std::map<int, FrameBuffer> screen_at_begin;
  std::map<int, FrameBuffer> screen_at_end;
  show.watch.watcher = [&](const LogLine& line) {
    if (line.words == "SmokeBurst begin") screen_at_begin[line.step] = show.machine.Screen();
    if (line.words == "SmokeBurst end") screen_at_end[line.step] = show.machine.Screen();
  };
  ASSERT_EQ(show.Run(), 0);
  for (int step : {23, 61, 70}) {
    SCOPED_TRACE(step);
    const LogLine* begins = show.Find(step, "SmokeBurst begin");
    const LogLine* ends = show.Find(step, "SmokeBurst end");
    ASSERT_NE(begins, nullptr);
    ASSERT_NE(ends, nullptr);
    EXPECT_EQ(begins->row, 50);
    EXPECT_EQ(ends->row, 50);
    // One paced frame, and the Screen shows it.
    EXPECT_LE(ends->ms - begins->ms, 1000.0 / 70 + 0.001);
    EXPECT_FALSE(screen_at_begin.at(step) == screen_at_end.at(step));
  }
}

// Within a frame of the zoom scroller and of the turning smoke, the copy to
// the Screen is shown with the colours before the turn: no published
// picture brings new pixels and new colours at once, and the colours do
// turn.
TEST(WholeShowTest, ThePaletteTurnsOnlyAfterTheCopyToTheScreen) {
  WholeShow show(PlainFixture());
  int step = 0;
  show.watch.watcher = [&](const LogLine& line) { step = line.step; };
  struct Seen {
    int step = 0;
    DacLevels dac{};
    FrameBuffer screen{};
  };
  std::optional<Seen> last;
  std::map<int, int> pixel_changes;
  std::map<int, int> turns;
  std::map<int, int> both;
  show.backend.OnPublish([&](const DisplayFrameView& frame) {
    if (frame.mode != VideoMode::kVga320x200 || (step != 39 && step != 61)) {
      last.reset();
      return;
    }
    Seen now;
    now.step = step;
    now.dac = *frame.dac;
    std::copy(frame.pixels, frame.pixels + kScreenBytes, now.screen.begin());
    if (last && last->step == step) {
      const bool new_pixels = now.screen != last->screen;
      const bool new_colours = now.dac != last->dac;
      pixel_changes[step] += new_pixels;
      turns[step] += new_colours;
      both[step] += new_pixels && new_colours;
    }
    last = now;
  });
  ASSERT_EQ(show.Run(), 0);
  for (int s : {39, 61}) {
    SCOPED_TRACE(s);
    EXPECT_GT(pixel_changes[s], 50);
    EXPECT_GT(turns[s], 50);
    EXPECT_EQ(both[s], 0);
  }
}

}  // namespace
}  // namespace vgashow
