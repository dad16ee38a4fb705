/*
 * Checks how long waits on a playing song last, which calls reach the music system, and how file
 * names are copied with a closing zero. The wait test plays a small built song on a virtual clock,
 * so the end of each wait is compared as an exact frame count. The start and stop test swaps in a
 * scripted music system that records its calls. The copy test reuses one buffer throughout, so
 * text left by an earlier copy would show.
 */
#include "music/show_music.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "support/music_rig.h"
#include "support/scripted_music.h"

namespace vgashow {
namespace {

using testing::MusicRig;
using testing::PlainSong;
using testing::ScratchFolder;

// At speed 1 a row is one tick, 2.5 / 250 s = 10 ms, so 100 rows make 44,100 frames.
constexpr std::int64_t kRowFrames = 441;  // speed 1, tempo 250

// Four patterns in order; pattern 1 breaks at row 10 into row 0 of pattern 2.
// One pass: 64 + 11 + 64 + 64 rows.
S3mModule BreakingSong() {
  S3mModule module = PlainSong(4);
  module.patterns[1].rows[10][0].effect = 'C';
  module.patterns[1].rows[10][0].parameter = 0;
  return module;
}
// The 11 is rows 0 to 10, since the row holding the break is itself played; a pass is 203 rows.
constexpr std::int64_t kPassRows = 64 + 11 + 64 + 64;

struct WaitCase {
  const char* name;
  // Brings the song to where the wait begins.
  std::function<void(ShowMusic&)> reach;
  std::function<void(ShowMusic&)> wait;
  // Position first, then row: {2, 32} is row 32 at position 2.
  MusicInfo ends_on;
  // Rows from the start of play to where the wait ends.
  std::int64_t ends_after_rows;
  bool one_query;
};

TEST(ShowMusicWaits, EdgeCasesOnTheRenderedSong) {
  const auto at_row_50 = [](ShowMusic& m) { m.WaitForRow(50); };
  const std::vector<WaitCase> cases = {
      {"a row already passed returns after one query",
       at_row_50,
       [](ShowMusic& m) { m.WaitForRow(48); },
       {0, 50},
       50,
       true},
      {"row 0 returns after one query",
       at_row_50,
       [](ShowMusic& m) { m.WaitForRow(0); },
       {0, 50},
       50,
       true},
      {"a negative row is below every row (signed compare)",
       at_row_50,
       [](ShowMusic& m) { m.WaitForRow(-5); },
       {0, 50},
       50,
       true},
      {"the position playing returns after one query",
       at_row_50,
       [](ShowMusic& m) { m.WaitForPosition(0); },
       {0, 50},
       50,
       true},
      {"a passed position lasts to the next pass",
       [](ShowMusic& m) { m.WaitForPosition(2); },
       [](ShowMusic& m) { m.WaitForPosition(1); },
       {1, 0},
       kPassRows + 64,
       false},
      {"a break before row n carries the wait into the next pattern",
       [](ShowMusic& m) {
         // The order matters: waiting for row 5 first would already be met in pattern 0. Pattern 1
         // then ends after row 10, so row 32 first comes up in pattern 2, 107 rows from the start.
         m.WaitForPosition(1);
         m.WaitForRow(5);
       },
       [](ShowMusic& m) { m.WaitForRow(32); },
       {2, 32},
       64 + 11 + 32,
       false},
      {"a later row of this pattern",
       [](ShowMusic&) {},
       [](ShowMusic& m) { m.WaitForRow(16); },
       {0, 16},
       16,
       false},
      {"position 3 after the break",
       [](ShowMusic&) {},
       [](ShowMusic& m) { m.WaitForPosition(3); },
       {3, 0},
       64 + 11 + 64,
       false},
  };
  ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", WriteS3m(BreakingSong()));
  for (const WaitCase& wait : cases) {
    SCOPED_TRACE(wait.name);
    // A new clock and rig for each case make play start at time zero, so the clock can be compared
    // directly with a span of rows.
    VirtualClock clock;
    MusicRig rig(clock);
    rig.system.MusicInit();
    rig.music.StartMusic(path);
    wait.reach(rig.music);
    // Read after the lead-in, so its queries don't count towards the wait.
    const long queries_before = rig.counting.queries;
    const ClockTime time_before = clock.Now();
    wait.wait(rig.music);
    EXPECT_EQ(rig.music.Info(), wait.ends_on);
    // On the virtual clock a wait ends at the very first frame of its row.
    EXPECT_EQ(clock.Now(), SpanOf(wait.ends_after_rows * kRowFrames));
    if (wait.one_query) {
      EXPECT_EQ(rig.counting.queries - queries_before, 1);
      EXPECT_EQ(clock.Now(), time_before);
    } else {
      // It sleeps from row change to row change: about one query per row.
      EXPECT_LE(rig.counting.queries - queries_before, wait.ends_after_rows + 2);
    }
    rig.music.StopMusic();
    rig.system.MusicClose();
  }
}

TEST(ShowMusic, StartsAndStopsThroughTheMusicSystem) {
  testing::ScriptedMusic scripted({{0, 0}});
  VirtualClock clock;
  HeadlessBackend backend;
  Display display{backend};
  RecordingConsole console;
  StopSignal stop;
  Platform platform{display, clock, console, stop};
  ShowMusic music(platform, scripted);
  music.StartMusic(std::string(5000, 'a'));  // cut to 4095 characters
  EXPECT_TRUE(music.Playing());
  music.StopMusic();
  music.StopMusic();  // once only
  EXPECT_FALSE(music.Playing());
  const std::vector<std::string> calls = {"MusicLoadModule " + std::string(4095, 'a'),
                                          "MusicPlayModule", "MusicStopModule", "MusicFreeModule"};
  EXPECT_EQ(scripted.calls, calls);
}

TEST(ToZeroTerminated, CopiesAndEndsWithAZero) {
  ModuleFileName name;
  // Without the filler, a missing closing zero could go unnoticed.
  name.fill('x');
  EXPECT_STREQ(ToZeroTerminated("soitanto.dat", name), "soitanto.dat");
  // The buffer still holds the previous name, so the zero must replace its first letter.
  EXPECT_STREQ(ToZeroTerminated("", name), "");
  EXPECT_EQ(std::string(ToZeroTerminated(std::string(255, 'b'), name)), std::string(255, 'b'));
}

}  // namespace
}  // namespace vgashow
