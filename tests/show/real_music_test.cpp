// The main routine with the real music system on a virtual clock: the whole
// placeholder show against a real module, and the module file's own faults,
// which the music system reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "music/openmpt_music.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "support/headless_backend.h"
#include "support/headless_host.h"
#include "support/show_files.h"

namespace vgashow {
namespace {

class CountingKeyboard final : public KeyboardCapture {
 public:
  void Capture() override {
    held = true;
    ++captures;
  }
  void Release() override { held = false; }
  bool held = false;
  int captures = 0;
};

struct RealMusicRig : testing::HeadlessHost {
  RealMusicRig() { testing::WriteShowFiles(folder); }
  int Run() { return RunShow(platform, music, keyboard, testing::PlayToLastPosition); }

  testing::ScratchFolder folder;
  testing::WorkingDirectory here{folder.Path()};
  OpenMptMusic music{clock};
  CountingKeyboard keyboard;
};

TEST(RealMusicShowTest, PlaysToPosition18AndEndsWithTheClosingLine) {
  RealMusicRig rig;
  EXPECT_EQ(rig.Run(), 0);
  ASSERT_FALSE(rig.console.lines.empty());
  EXPECT_EQ(rig.console.lines.back(), kClosingLine);
  EXPECT_EQ(rig.console.lines.size(), 6u);
  // The pauses, then 18 patterns of 64 rows of 30 ms to the start of
  // position 18; a wait ends within a millisecond of its row.
  const ClockTime expected = Milliseconds(2650 + 18 * 64 * 30);
  EXPECT_GE(rig.clock.Now(), expected);
  EXPECT_LE(rig.clock.Now(), expected + Milliseconds(2));
  EXPECT_EQ(rig.keyboard.captures, 1);
  EXPECT_FALSE(rig.keyboard.held);
  EXPECT_EQ(rig.display.Mode(), VideoMode::kText);
}

TEST(RealMusicShowTest, BadModuleFileIsAMusicSystemErrorAtExitCode1) {
  struct Case {
    const char* what;
    void (*make)(const testing::ScratchFolder&);
    const char* report;
    // The start-up lines before the report: a file that cannot be opened is
    // found before the check line, bad bytes when the music starts.
    std::size_t lines_before;
    // The note on standard error after the report, naming file and cause.
    const char* note;
  };
  const Case cases[] = {
      {"missing",
       [](const testing::ScratchFolder& f) { std::filesystem::remove(f.Path() / "soitanto.dat"); },
       "MIDAS Error: Unable to open file", 4, "vgashow: soitanto.dat: no such file in "},
      {"a directory",
       [](const testing::ScratchFolder& f) {
         std::filesystem::remove(f.Path() / "soitanto.dat");
         std::filesystem::create_directory(f.Path() / "soitanto.dat");
       },
       "MIDAS Error: Unable to open file", 4, "vgashow: soitanto.dat is a directory, not a file"},
      {"empty", [](const testing::ScratchFolder& f) { f.Write("soitanto.dat", {}); },
       "MIDAS Error: Invalid module file", 5, "vgashow: soitanto.dat: an empty file"},
      {"not a module",
       [](const testing::ScratchFolder& f) {
         f.Write("soitanto.dat", std::vector<std::uint8_t>(300, 0x41));
       },
       "MIDAS Error: Invalid module file", 5,
       "vgashow: soitanto.dat: not an S3M module (no SCRM mark)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealMusicRig rig;
    c.make(rig.folder);
    EXPECT_EQ(rig.Run(), 1);
    ASSERT_EQ(rig.console.lines.size(), c.lines_before + 1);
    EXPECT_EQ(rig.console.lines.back(), c.report);
    ASSERT_EQ(rig.console.notes.size(), 1u);
    EXPECT_TRUE(rig.console.notes[0].starts_with(c.note)) << rig.console.notes[0];
    EXPECT_FALSE(rig.keyboard.held);
    EXPECT_EQ(rig.display.Mode(), VideoMode::kText);
  }
}

}  // namespace
}  // namespace vgashow
