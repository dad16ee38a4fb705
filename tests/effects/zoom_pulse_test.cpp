/*
 * Plays two zoom effects, ZoomPulse and ScatterZoom, against a scripted list of music positions
 * and checks what they leave in the machine. The script stands in for the music, so its answers
 * decide how many frames an effect draws and which zoom factors it uses. Each test builds the
 * expected pictures itself with the kernels ZoomResample and ScatterBoxes, then compares work
 * buffers, screen, zoom factor, query count and clock.
 */
#include "effects/zoom_pulse.h"

#include <gtest/gtest.h>

#include "effect_fixtures.h"
#include "effects/smoke_kernels.h"
#include "effects/zoom_kernel.h"

namespace vgashow {
namespace {

using testing::Collapsed;
using testing::PublishLog;
using testing::TestMachine;

// Relies on ZoomResample to write every byte of the frame, with 0 for samples past the picture.
FrameBuffer Zoomed(const FrameBuffer& source, int zoom_factor) {
  FrameBuffer frame;
  ZoomResample(source, frame, static_cast<std::int16_t>(zoom_factor));
  return frame;
}

// zoom_factors needs at least one entry, because the test reads its last one as the final factor.
struct PulseCase {
  std::vector<MusicInfo> answers;  // the wait's, then one per frame
  std::vector<int> zoom_factors;   // of the frames drawn
};

class ZoomPulseTest : public ::testing::TestWithParam<PulseCase> {};

TEST_P(ZoomPulseTest, FactorFollowsThePositionUntilThirteen) {
  const PulseCase& c = GetParam();
  TestMachine test(c.answers);
  test.display.SetBiosMode(0x13);
  const FrameBuffer picture = testing::PatternPicture();
  test.machine.WorkBuffer(1) = picture;
  test.machine.Screen() = picture;
  test.machine.zoom_factor = 99;  // set to 0 by the pulse
  // The log has to exist before the effect runs: its first expected screen is the untouched
  // picture.
  PublishLog log(test);

  ZoomPulse(test.machine);

  std::vector<FrameBuffer> expected = {picture};
  for (int z : c.zoom_factors) expected.push_back(Zoomed(picture, z));
  EXPECT_EQ(Collapsed(log.screens), Collapsed(expected));
  EXPECT_EQ(test.machine.zoom_factor, c.zoom_factors.back());
  EXPECT_EQ(test.machine.WorkBuffer(1), picture);  // only read
  EXPECT_EQ(test.machine.WorkBuffer(2), test.machine.Screen());
  EXPECT_EQ(test.music_system.query_count, static_cast<long>(c.answers.size()));
  // The expected time depends on the frame count alone, so a wait that takes two answers may add
  // nothing to it.
  EXPECT_EQ(test.clock.Now(), testing::PacedFrames(static_cast<int>(c.zoom_factors.size())));
}

// In the second case the wait uses up {10, 63} and the first {11, 0}. Ten frames follow: position
// 11 adds 1, position 12 takes 1 away and other positions hold, which gives 1, 2, 3, 3, 2, 1, 1,
// 0, -1, -1.
INSTANTIATE_TEST_SUITE_P(Positions, ZoomPulseTest,
                         ::testing::Values(
                             // Position 13 already in the first frame: drawn once at 0.
                             PulseCase{{{11, 0}, {13, 0}}, {0}},
                             // The first frame sees 11 and shows 1; the frame that sees 13 keeps
                             // the factor; only equality with 13 ends, 14 and 10 hold it still.
                             PulseCase{{{10, 63},
                                        {11, 0},
                                        {11, 0},
                                        {11, 9},
                                        {11, 20},
                                        {14, 0},
                                        {12, 0},
                                        {12, 1},
                                        {10, 4},
                                        {12, 2},
                                        {12, 3},
                                        {13, 0}},
                                       {1, 2, 3, 3, 2, 1, 1, 0, -1, -1}}));

struct ScatterCase {
  std::int16_t zoom_factor_before;
  std::vector<MusicInfo> answers;  // one per frame
};

class ScatterZoomTest : public ::testing::TestWithParam<ScatterCase> {};

TEST_P(ScatterZoomTest, BoxesAndOneMoreStepAFrameUntilRowFortyEight) {
  const ScatterCase& c = GetParam();
  const int frames = static_cast<int>(c.answers.size());
  TestMachine test(c.answers);
  test.display.SetBiosMode(0x13);
  const FrameBuffer picture = testing::PatternPicture();
  test.machine.WorkBuffer(1) = picture;
  test.machine.zoom_factor = c.zoom_factor_before;

  ScatterZoom(test.machine);

  // Boxes pile up in work buffer 1 from frame to frame, so the replay keeps one picture and one
  // generator throughout. Equal seeds at the end show that the effect drew as many random numbers
  // as the replay.
  FrameBuffer boxed = picture;
  RandomGenerator random;
  for (int frame = 0; frame < frames; ++frame) ScatterBoxes(boxed, random);
  const auto zoom_factor = static_cast<std::int16_t>(c.zoom_factor_before + frames);
  EXPECT_EQ(test.machine.zoom_factor, zoom_factor);
  EXPECT_EQ(test.machine.WorkBuffer(1), boxed);
  EXPECT_EQ(test.machine.WorkBuffer(2), Zoomed(boxed, zoom_factor));
  EXPECT_EQ(test.machine.Screen(), test.machine.WorkBuffer(2));
  EXPECT_EQ(test.machine.random.RandomSeed(), random.RandomSeed());
  // Unlike the pulse, this effect asks for no position before its first frame.
  EXPECT_EQ(test.music_system.query_count, frames);
  EXPECT_EQ(test.clock.Now(), testing::PacedFrames(frames));
}

// The last case starts at 5 and draws four frames, ending at 9: {14, 1} does not stop it, as the
// row decides and not the position. From 32767 one step leads to -32768.
INSTANTIATE_TEST_SUITE_P(ExitRule, ScatterZoomTest,
                         ::testing::Values(
                             // Row 48 or more already: one frame, ten boxes, z + 1.
                             ScatterCase{-1, {{13, 48}}},
                             // The factor wraps in 16 bits.
                             ScatterCase{32767, {{13, 63}}},
                             ScatterCase{5, {{13, 0}, {13, 47}, {14, 1}, {13, 48}}}));

}  // namespace
}  // namespace vgashow
