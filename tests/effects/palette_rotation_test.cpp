#include "effects/palette_rotation.h"

#include <gtest/gtest.h>

#include "effect_fixtures.h"
#include "effects/rotation_kernel.h"

namespace vgashow {
namespace {

using testing::AsDac;
using testing::DistinctPalette;
using testing::PublishLog;
using testing::TestMachine;

// Entry e of `palette`.
std::array<std::uint8_t, 3> Entry(const Palette& palette, int e) {
  const auto i = static_cast<std::size_t>(3 * e);
  return {palette[i], palette[i + 1], palette[i + 2]};
}

TEST(RotatePaletteTest, RingOfEntriesOneTo255) {
  const Palette start = DistinctPalette();
  for (int steps : {1, 2, 254, 255, 256, 510}) {
    Palette palette = start;
    for (int step = 0; step < steps; ++step) RotatePalette(palette);
    EXPECT_EQ(Entry(palette, 0), Entry(start, 0)) << steps;
    for (int e = 1; e <= 255; ++e) {
      // A colour moves one index down per step, entry 1 round to 255.
      const int from = 1 + (e - 1 + steps) % 255;
      ASSERT_EQ(Entry(palette, e), Entry(start, from)) << steps << " steps, entry " << e;
    }
  }
}

TEST(RotatePaletteTest, EqualEntriesDoNotChange) {
  Palette palette;
  palette.fill(21);
  palette[0] = 1;
  const Palette start = palette;
  RotatePalette(palette);
  EXPECT_EQ(palette, start);
}

TEST(RotatePaletteTest, StepUploadsTheTurnedPicturePalette) {
  TestMachine test;
  test.machine.palettes.picture_palette = DistinctPalette();
  test.machine.palettes.current_palette.fill(5);
  RotatePalette(test.machine);
  EXPECT_EQ(test.machine.palettes.picture_palette, testing::TurnedBy(DistinctPalette(), 1));
  EXPECT_EQ(test.display.Dac(), AsDac(test.machine.palettes.picture_palette));
  EXPECT_EQ(test.machine.palettes.current_palette[0], 5);  // not touched
}

struct SceneCase {
  std::vector<MusicInfo> answers;  // the wait's, then one per step
  int steps;
};

class PaletteRotationSceneTest : public ::testing::TestWithParam<SceneCase> {};

TEST_P(PaletteRotationSceneTest, TurnsUntilPositionEightThenRestores) {
  const SceneCase& c = GetParam();
  TestMachine test(c.answers);
  test.display.SetBiosMode(0x13);
  const Palette picture = DistinctPalette();
  test.machine.palettes.picture_palette = picture;
  test.machine.WorkBuffer(1) = testing::PatternPicture();
  PublishLog log(test);

  PaletteRotationScene(test.machine);

  EXPECT_EQ(test.music_system.query_count, static_cast<long>(c.answers.size()));
  EXPECT_EQ(test.clock.Now(), Milliseconds(10 * c.steps));
  EXPECT_EQ(test.machine.Screen(), test.machine.WorkBuffer(1));
  // Each step's query shows the palette turned that many times.
  ASSERT_FALSE(log.dacs.empty());
  EXPECT_EQ(log.dacs[log.dacs.size() - 1], AsDac(testing::TurnedBy(picture, c.steps)));
  // Afterwards all three palettes and the DAC hold the unturned colours.
  EXPECT_EQ(test.machine.palettes.picture_palette, picture);
  EXPECT_EQ(test.machine.palettes.saved_palette, picture);
  EXPECT_EQ(test.machine.palettes.current_palette, picture);
  EXPECT_EQ(test.display.Dac(), AsDac(picture));
}

INSTANTIATE_TEST_SUITE_P(Ends, PaletteRotationSceneTest,
                         ::testing::Values(
                             // Position 8 at the first step: one delay, one step, then the restore.
                             SceneCase{{{7, 0}, {8, 0}}, 1},
                             // The wait polls until 7; only equality with 8 ends, 9 goes on.
                             SceneCase{{{6, 63}, {7, 0}, {7, 1}, {9, 0}, {7, 60}, {8, 3}}, 4}));

}  // namespace
}  // namespace vgashow
