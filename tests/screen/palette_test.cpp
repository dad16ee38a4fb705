/*
 * Runs the palette fades, the picture palette upload and the frame buffer copies on a headless
 * host with its own clock, so timing is checked exactly and without real waiting. A fade changes
 * current_palette one level at a time, shows each of its 64 steps and then delays. FadeHost notes
 * the DAC and the clock at each publish, and the tests compare those records with levels and times
 * worked out by hand. The single-step functions are tested first, without a host.
 */
#include "screen/palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/frame_buffer.h"
#include "platform/platform.h"
#include "support/headless_backend.h"
#include "support/headless_host.h"

namespace vgashow {
namespace {

Palette Filled(std::uint8_t level) {
  Palette palette;
  palette.fill(level);
  return palette;
}

Palette Ramp() {
  Palette palette;
  // The remainder keeps levels in the 0 to 63 range of the DAC, and the 768 components run through
  // that range twelve times, so a fade meets each starting level.
  for (std::size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<std::uint8_t>(k % 64);
  return palette;
}

// A headless host that records the DAC at every published moment.
struct FadeHost : testing::HeadlessHost {
  // The callback holds this, so a FadeHost must stay where it was built. It stores a copy of the
  // DAC, since later steps change the levels.
  FadeHost() {
    backend.OnPublish([this](const DisplayFrameView& view) {
      dac_per_step.push_back(*view.dac);
      time_per_step.push_back(clock.Now());
    });
  }
  std::vector<DacLevels> dac_per_step;
  std::vector<ClockTime> time_per_step;
};

// Copies level for level with no widening, so a DAC record can be compared directly with a
// palette.
DacLevels AsDac(const Palette& palette) {
  DacLevels dac;
  std::copy(palette.begin(), palette.end(), dac.begin());
  return dac;
}

TEST(FadeStepTest, RulesPerComponent) {
  struct Case {
    std::uint8_t current, target;
    std::uint8_t after_in, after_out, after_down;
  };
  // The pairs sit below, at and above the target and at the ends of the byte range. From 50
  // towards 40, fading in holds 50 while the other two give 49. A 0 must not wrap to 255 when
  // lowered, nor a 255 to 0 when raised.
  const Case cases[] = {
      {0, 40, 1, 0, 0},    {40, 40, 40, 39, 40}, {50, 40, 50, 49, 49},
      {63, 0, 63, 62, 62}, {0, 0, 0, 0, 0},      {255, 254, 255, 254, 254},
  };
  for (const Case& c : cases) {
    Palette in = Filled(c.current), out = Filled(c.current), down = Filled(c.current);
    const Palette target = Filled(c.target);
    FadeInStep(in, target);
    FadeOutStep(out);
    FadeDownToStep(down, target);
    EXPECT_EQ(in, Filled(c.after_in)) << int(c.current) << "->" << int(c.target);
    EXPECT_EQ(out, Filled(c.after_out)) << int(c.current);
    EXPECT_EQ(down, Filled(c.after_down)) << int(c.current) << "->" << int(c.target);
  }
}

TEST(FadeTest, FadeOutEndsBlackAfterSixtyFourUploadsAndDelays) {
  FadeHost host;
  Palettes palettes;
  palettes.current_palette = Ramp();
  palettes.picture_palette = Filled(9);
  FadeOut(host.platform, palettes, 5);
  EXPECT_EQ(palettes.current_palette, Filled(0));
  EXPECT_EQ(palettes.picture_palette, Filled(9));  // never read nor changed
  EXPECT_EQ(host.display.Dac(), AsDac(Filled(0)));
  ASSERT_EQ(host.dac_per_step.size(), 64u);
  EXPECT_EQ(host.clock.Now(), Milliseconds(64 * 5));
  for (int step = 0; step < 64; ++step) {  // each step shown, then its own delay
    // Step 0 is shown at 0 ms and step 63 at 315 ms; the delay after the last one brings the clock
    // to 320.
    EXPECT_EQ(host.time_per_step[static_cast<std::size_t>(step)], Milliseconds(step * 5));
  }
}

TEST(FadeTest, FadeInWithNothingToChangeStillTakesSixtyFourSteps) {
  FadeHost host;
  Palettes palettes;
  palettes.current_palette = Ramp();
  palettes.picture_palette = Ramp();
  FadeIn(host.platform, palettes, 10);
  EXPECT_EQ(palettes.current_palette, Ramp());
  EXPECT_EQ(host.dac_per_step.size(), 64u);
  EXPECT_EQ(host.clock.Now(), Milliseconds(640));
}

TEST(FadeTest, ComponentReachesFortyAtStepFortyAndHolds) {
  FadeHost host;
  Palettes palettes;
  // The expected levels rely on current_palette starting at zero in a new Palettes.
  palettes.picture_palette[0] = 40;
  palettes.picture_palette[1] = 63;
  FadeIn(host.platform, palettes, 3);
  ASSERT_EQ(host.dac_per_step.size(), 64u);
  for (int step = 1; step <= 64; ++step) {
    // The first publish already shows one step, so step 1 is at index 0. Component 0 shows 40 at
    // step 40 and stays there through step 64.
    EXPECT_EQ(host.dac_per_step[step - 1][0], std::min(step, 40)) << step;
    EXPECT_EQ(host.dac_per_step[step - 1][1], std::min(step, 63)) << step;
  }
}

TEST(FadeTest, FadesNeverMoveAComponentAgainstTheirDirection) {
  FadeHost host;
  Palettes palettes;
  palettes.current_palette = Ramp();
  palettes.picture_palette = Filled(31);
  palettes.saved_palette = Filled(7);
  // Copied before FadeIn changes current_palette, so both fades start from the same ramp.
  Palettes down = palettes;
  FadeIn(host.platform, palettes, 1);
  FadeDownTo(host.platform, down, 1);
  for (const Palettes* after : {&palettes, &down}) {  // only CurrentPalette moves
    EXPECT_EQ(after->picture_palette, Filled(31));
    EXPECT_EQ(after->saved_palette, Filled(7));
  }
  EXPECT_EQ(host.display.Dac(), AsDac(down.current_palette));
  for (std::size_t k = 0; k < 768; ++k) {
    // With target 31, a level of 10 rises to 31 but stays 10 on the way down, while 50 stays 50 on
    // the way up and drops to 31.
    EXPECT_EQ(palettes.current_palette[k], std::max<std::uint8_t>(Ramp()[k], 31));
    EXPECT_EQ(down.current_palette[k], std::min<std::uint8_t>(Ramp()[k], 31));
  }
}

TEST(FadeTest, WhiteDownToBlackArrivesAtStepSixtyThree) {
  FadeHost host;
  Palettes palettes;
  palettes.current_palette = Filled(63);
  FadeDownTo(host.platform, palettes, 10);
  ASSERT_EQ(host.dac_per_step.size(), 64u);
  // Index 61 is the 62nd step: 63 - 62 = 1. The picture palette, left at its default, is the black
  // target.
  EXPECT_EQ(host.dac_per_step[61], AsDac(Filled(1)));
  EXPECT_EQ(host.dac_per_step[62], AsDac(Filled(0)));
  EXPECT_EQ(host.dac_per_step[63], AsDac(Filled(0)));
}

TEST(UploadTest, UploadShowsPicturePaletteAndLeavesCurrentAlone) {
  FadeHost host;
  Palettes palettes;
  palettes.current_palette = Filled(20);
  palettes.picture_palette = Ramp();
  UploadPicturePalette(host.display, palettes);
  EXPECT_EQ(host.display.Dac(), AsDac(Ramp()));
  EXPECT_EQ(palettes.current_palette, Filled(20));
  // The fade that follows starts from CurrentPalette, not from the DAC.
  FadeOut(host.platform, palettes, 1);
  // 20 less one step is 19. As this is the first record, the upload itself published nothing.
  EXPECT_EQ(host.dac_per_step.front(), AsDac(Filled(19)));
}

TEST(FrameBufferTest, CopyToTheScreenIsPacedAndPublished) {
  FadeHost host;
  host.display.SetVbeMode();
  host.display.SetBiosMode(0x13);
  FrameBuffer picture;
  for (std::size_t n = 0; n < picture.size(); ++n) picture[n] = static_cast<std::uint8_t>(n * 7);
  CopyBuffer(host.platform, picture, host.display.Screen());
  CopyBuffer(host.platform, picture, host.display.Screen());
  EXPECT_EQ(host.display.Screen(), picture);
  EXPECT_EQ(host.backend.PublishCount(), 2);
  EXPECT_GT(host.clock.Now(), ClockTime{0});
  // Copies between work buffers are neither paced nor published.
  FrameBuffer other{};
  const ClockTime before = host.clock.Now();
  CopyBuffer(host.platform, picture, other);
  EXPECT_EQ(other, picture);
  EXPECT_EQ(host.clock.Now(), before);
  EXPECT_EQ(host.backend.PublishCount(), 2);
  // Changing the source afterwards must not show in the copy, which still holds 0 here.
  picture[0] = 1;
  EXPECT_NE(other[0], 1);
  ClearBuffer(other);
  EXPECT_EQ(other, FrameBuffer{});
}

}  // namespace
}  // namespace vgashow
