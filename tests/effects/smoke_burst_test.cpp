/*
 * Runs the whole burst against scripted music answers, then replays it with the bare kernels and
 * compares buffers, palette, clock and random state. The burst asks for the music position once a
 * frame and must stop at the last answer, so the number of answers is also the expected number of
 * frames. The replay's fresh generator has to draw the same boxes as the machine's.
 */
#include "effects/smoke_burst.h"

#include <gtest/gtest.h>

#include "effect_fixtures.h"
#include "effects/smoke_kernels.h"

namespace vgashow {
namespace {

using testing::AsDac;
using testing::PublishLog;
using testing::TestMachine;

// 3200 bytes are ten rows of 320; 63999 - p walks back from the last byte, so rows 190 to 199 are
// covered by the same loop.
bool BandsAreBlack(const FrameBuffer& screen) {
  for (std::size_t p = 0; p < 3200; ++p) {
    if (screen[p] != 0 || screen[63999 - p] != 0) return false;
  }
  return true;
}

struct BurstCase {
  std::vector<MusicInfo> answers;  // one per frame
  bool rotate_palette;
};

class SmokeBurstTest : public ::testing::TestWithParam<BurstCase> {};

TEST_P(SmokeBurstTest, FramesUntilRowFortyEight) {
  const BurstCase& c = GetParam();
  const int frames = static_cast<int>(c.answers.size());
  TestMachine test(c.answers);
  test.display.SetBiosMode(0x13);
  const FrameBuffer picture = testing::PatternPicture();
  const Palette palette = testing::DistinctPalette();
  test.machine.WorkBuffer(1) = picture;
  test.machine.Screen() = picture;  // shown, bands and all, before the burst
  test.machine.palettes.picture_palette = palette;
  UploadPicturePalette(test.display, test.machine.palettes);
  PublishLog log(test);

  SmokeBurst(test.machine, c.rotate_palette);

  // The same frames made from the kernels with a generator of their own.
  FrameBuffer smoke = picture;
  RandomGenerator random;
  for (int frame = 0; frame < frames; ++frame) {
    ScatterBoxes(smoke, random);
    SmokeBlur(smoke);
  }
  // The bands are blanked in a copy: work buffer 1 keeps the smoke in those rows, because the next
  // frame's blur reads it.
  FrameBuffer shown = smoke;
  BlankBands(shown);
  EXPECT_EQ(test.machine.WorkBuffer(1), smoke);
  EXPECT_EQ(test.machine.WorkBuffer(2), shown);
  EXPECT_EQ(test.machine.Screen(), shown);
  EXPECT_EQ(test.machine.random.RandomSeed(), random.RandomSeed());

  EXPECT_EQ(test.music_system.query_count, frames);
  // One frame takes no time, four take three periods.
  EXPECT_EQ(test.clock.Now(), testing::PacedFrames(frames));
  ASSERT_GE(log.screens.size(), static_cast<std::size_t>(frames));
  for (const FrameBuffer& screen : log.screens) EXPECT_TRUE(BandsAreBlack(screen));

  const Palette expected_palette = testing::TurnedBy(palette, c.rotate_palette ? frames : 0);
  EXPECT_EQ(test.machine.palettes.picture_palette, expected_palette);
  EXPECT_EQ(test.display.Dac(), AsDac(expected_palette));
}

// 0xFFFF must end the burst too; taken as signed it would be -1, below 48.
INSTANTIATE_TEST_SUITE_P(
    ExitRule, SmokeBurstTest,
    ::testing::Values(
        // Entered at row 48 or later: still one whole frame, rotation included.
        BurstCase{{{2, 50}}, false}, BurstCase{{{2, 63}}, true},
        // The test is on Row alone, at least 48, unsigned.
        BurstCase{{{2, 16}, {2, 47}, {3, 0}, {2, 48}}, false},
        BurstCase{{{2, 16}, {2, 47}, {3, 0}, {2, 48}}, true},
        BurstCase{{{2, 16}, {2, 0xFFFF}}, false}));

}  // namespace
}  // namespace vgashow
