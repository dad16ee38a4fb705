// Music on which the script can never get past a wait: on the virtual
// clock the render knows it once the song has played to its end or round
// again, and ends with one line instead of running for ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "fixtures/show_fixture.h"
#include "formats/s3m_writer.h"
#include "music/s3m_layout.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "render/render_options.h"
#include "render/show_renderer.h"
#include "show/start_point.h"

namespace vgashow {
namespace {

using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// The fixture show's module: 19 patterns in order, 30 ms a row.
S3mModule FixtureModule() {
  // A tick lasts 2.5 s divided by the tempo, here 10 ms, and speed 3 makes a row three ticks long.
  S3mModule module = testing::PlainSong(19);
  module.initial_speed = 3;
  module.initial_tempo = 250;
  return module;
}

// Works on a copy and returns it, so calls can be chained. The effect goes into the first channel;
// pattern and row must exist, as they are not checked.
S3mModule WithEffect(S3mModule module, int pattern, int row, char effect, std::uint8_t parameter) {
  S3mCell& cell = module.patterns[pattern].rows[row][0];
  cell.effect = effect;
  cell.parameter = parameter;
  return module;
}

Bytes OnlyEndMarks() {
  S3mModule module = FixtureModule();
  module.orders.assign(4, kS3mOrderEnd);
  return WriteS3m(module);
}

// The header's pattern count set to 0: the orders name patterns that are
// not there.
Bytes NoPatterns() {
  Bytes bytes = WriteS3m(FixtureModule());
  // The count is two bytes wide, so both are cleared. The patch is made in the finished file,
  // which leaves the order list as it was written.
  bytes[s3m::kPatternCountAt] = 0;
  bytes[s3m::kPatternCountAt + 1] = 0;
  return bytes;
}

// Order 2 names pattern 40 of 19.
Bytes MissingPattern() {
  Bytes bytes = WriteS3m(FixtureModule());
  bytes[s3m::kOrdersAt + 2] = 40;
  return bytes;
}

// B00 jumps to order 0, so the song circles through orders 0 to 3 and position 4 is not reached.
Bytes JumpBackAtOrder3() {
  return WriteS3m(WithEffect(FixtureModule(), 3, 10, 'B', 0));
}

// C00 goes on to row 0 of the next order. Each pattern thus plays just its first row, and a wait
// for a later row cannot end.
Bytes BreakAtRow0OfEveryPattern() {
  S3mModule module = FixtureModule();
  for (int pattern = 0; pattern < 19; ++pattern) module = WithEffect(module, pattern, 0, 'C', 0);
  return WriteS3m(module);
}

// One run of the renderer on the fixture show with its module replaced by the given bytes. The
// constructor writes the show's files, Run renders them, and the folders and console stay
// available for the checks afterwards.
struct Render {
  explicit Render(const Bytes& module) {
    testing::FixtureShow show = testing::MakeFixtureShow();
    show.module_file = module;
    show.WriteTo(data_folder);
  }

  // Takes the options by value and overwrites the data folder, quiet and the WAV path; anything
  // else the caller set, such as the start point, is kept.
  int Run(RenderOptions options) {
    options.data_dir = data_folder.Path();
    options.quiet = true;
    options.wav = out_folder.Path() / "show.wav";
    return RenderShow(options, console, stop);
  }

  ScratchFolder data_folder;
  ScratchFolder out_folder;
  RecordingConsole console;
  StopSignal stop;
};

struct EndlessCase {
  const char* name;
  Bytes module;
  // The part of the final note that names the stuck wait; the last case leaves out the row number.
  const char* wait;
  // The note at load that names what the order list lacks; empty: none.
  std::string order_list_note;
};

TEST(EndlessMusicTest, AWaitTheMusicCanNeverEndIsOneLineAndCode1) {
  const std::vector<EndlessCase> cases = {
      {"an order list of only end marks", OnlyEndMarks(), "WaitForRow 48", ""},
      {"no patterns", NoPatterns(), "WaitForRow 48",
       "vgashow-render: soitanto.dat: order list names pattern 0 of 0"},
      {"an order naming a missing pattern", MissingPattern(), "WaitForPosition 2",
       "vgashow-render: soitanto.dat: order list names pattern 40 of 19"},
      {"B00 at order 3", JumpBackAtOrder3(), "WaitForPosition 4", ""},
      {"a break at row 0 of every pattern", BreakAtRow0OfEveryPattern(), "WaitForRow", ""},
  };
  for (const EndlessCase& run : cases) {
    SCOPED_TRACE(run.name);
    Render render(run.module);
    const int code = render.Run({});
    EXPECT_EQ(code, 1);
    const std::vector<std::string>& notes = render.console.notes;
    // A faulty order list adds its own note at load, ahead of the one that ends the render. That
    // is why the first note is compared with the load message and the last one with the wait.
    ASSERT_EQ(notes.size(), run.order_list_note.empty() ? 1u : 2u)
        << ::testing::PrintToString(notes);
    if (!run.order_list_note.empty()) {
      EXPECT_EQ(notes.front(), run.order_list_note);
    }
    const std::string& note = notes.back();
    EXPECT_NE(note.find("step "), std::string::npos) << note;
    EXPECT_NE(note.find(run.wait), std::string::npos) << note;
    EXPECT_NE(note.find("soitanto.dat"), std::string::npos) << note;
    EXPECT_NE(note.find("can never end"), std::string::npos) << note;
    // A render that ends this way must not leave a WAV behind.
    EXPECT_FALSE(std::filesystem::exists(render.out_folder.Path() / "show.wav"));
  }
}

TEST(EndlessMusicTest, AStartPointPastABreakOrALoopIsCode2BeforeTheShow) {
  struct FromCase {
    const char* name;
    Bytes module;
    StartPoint from;
  };
  // Row 40 is out of reach when patterns break off at row 0, and order 5 is out of reach when
  // order 3 jumps back to 0.
  const std::vector<FromCase> cases = {
      {"5:40 with a break at row 0 of every pattern", BreakAtRow0OfEveryPattern(), {5, 40}},
      {"5 with B00 at order 3", JumpBackAtOrder3(), {5, 0}},
  };
  for (const FromCase& run : cases) {
    SCOPED_TRACE(run.name);
    Render render(run.module);
    RenderOptions options;
    options.from = run.from;
    // Code 2 sets a start point that cannot be reached apart from code 1, which a wait stuck
    // during the show gives.
    EXPECT_EQ(render.Run(options), 2);
    EXPECT_TRUE(render.console.lines.empty()) << "nothing of the show ran";
    ASSERT_EQ(render.console.notes.size(), 1u);
    EXPECT_NE(render.console.notes.front().find("never reaches"), std::string::npos);
  }
}

}  // namespace
}  // namespace vgashow
