#include "effects/lightning_animation.h"

#include <gtest/gtest.h>

#include <string>

#include "effect_fixtures.h"
#include "fixtures/pictures_files.h"
#include "platform/fatal.h"

namespace vgashow {
namespace {

using testing::AsDac;
using testing::Collapsed;
using testing::PublishLog;
using testing::TestMachine;

FrameBuffer FrameOfLightning(int k) {
  FrameBuffer frame;
  frame.fill(static_cast<std::uint8_t>(10 * k));
  frame[static_cast<std::size_t>(k)] = 0xFF;  // a mark at a different place in each
  return frame;
}

// A palette, then seven raw records; the fourth carries a palette of its own.
struct LightningFile {
  LightningFile() {
    std::vector<std::uint8_t> bytes(file_palette.begin(), file_palette.end());
    for (int k = 1; k <= 7; ++k) {
      const bool with_palette = k == 4;
      testing::Append(bytes, {0, 0, 0, static_cast<std::uint8_t>(with_palette ? 8 : 9)});
      if (with_palette) testing::Append(bytes, {record_palette.begin(), record_palette.end()});
      const FrameBuffer frame = FrameOfLightning(k);
      testing::Append(bytes, {frame.begin(), frame.end()});
    }
    path = folder.Write("salama.dat", bytes);
  }

  Palette file_palette = testing::DistinctPalette();
  Palette record_palette = testing::TurnedBy(testing::DistinctPalette(), 40);
  testing::ScratchFolder folder;
  std::string path;
};

struct LightningCase {
  std::vector<MusicInfo> answers;  // the wait's, then one per cycle
  int cycles;
};

class LightningAnimationTest : public ::testing::TestWithParam<LightningCase> {};

TEST_P(LightningAnimationTest, WholeCyclesUntilPositionSixteen) {
  const LightningCase& c = GetParam();
  const LightningFile file;
  TestMachine test(c.answers);
  test.display.SetBiosMode(0x13);
  FrameBuffer before;
  before.fill(0x77);
  test.machine.Screen() = before;
  test.machine.palettes.current_palette.fill(3);
  PublishLog log(test);

  LightningAnimation(test.machine, file.path);

  for (int k = 1; k <= 7; ++k) EXPECT_EQ(test.machine.WorkBuffer(k), FrameOfLightning(k)) << k;
  EXPECT_FALSE(test.machine.channels.Channel(2).IsOpen());
  // The last palette read is the one shown; CurrentPalette is left alone.
  EXPECT_EQ(test.machine.palettes.picture_palette, file.record_palette);
  EXPECT_EQ(test.display.Dac(), AsDac(file.record_palette));
  EXPECT_EQ(test.machine.palettes.current_palette[0], 3);

  std::vector<FrameBuffer> expected = {before};
  for (int cycle = 0; cycle < c.cycles; ++cycle) {
    for (int k : {1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2}) expected.push_back(FrameOfLightning(k));
  }
  EXPECT_EQ(Collapsed(log.screens), Collapsed(expected));
  EXPECT_EQ(test.machine.Screen(), test.machine.WorkBuffer(2));
  EXPECT_EQ(test.music_system.query_count, static_cast<long>(c.answers.size()));
  // Twelve frames of 20 ms a cycle; the copies' pacing hides in the delays.
  EXPECT_EQ(test.clock.Now(), Milliseconds(240 * c.cycles));
}

INSTANTIATE_TEST_SUITE_P(ExitRule, LightningAnimationTest,
                         ::testing::Values(
                             // Position 16 at the first query: one whole cycle still.
                             LightningCase{{{14, 0}, {16, 0}}, 1},
                             // The wait polls until 14; only equality with 16 ends, 17 goes on.
                             LightningCase{{{13, 50}, {14, 0}, {15, 3}, {17, 0}, {16, 9}}, 3}));

TEST(LightningAnimationFailureTest, MissingFileIsFatal) {
  const testing::ScratchFolder folder;
  TestMachine test;
  EXPECT_THROW(LightningAnimation(test.machine, (folder.Path() / "salama.dat").string()),
               RuntimeError);
  EXPECT_EQ(test.music_system.query_count, 0);
}

}  // namespace
}  // namespace vgashow
