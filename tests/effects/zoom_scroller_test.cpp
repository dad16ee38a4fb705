#include "effects/zoom_scroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "effect_fixtures.h"
#include "effects/scroller_kernels.h"
#include "screen/palette.h"

namespace vgashow {
namespace {

using testing::PublishLog;
using testing::TestMachine;

constexpr std::size_t At(int x, int y) {
  return static_cast<std::size_t>(y * 320 + x);
}

// A source whose every byte is non-zero and tells its offset apart from its
// neighbours', so a 0 in the destination means "past the picture".
FrameBuffer OffsetPicture() {
  FrameBuffer picture;
  for (std::size_t p = 0; p < picture.size(); ++p) {
    picture[p] = static_cast<std::uint8_t>(1 + p % 251);
  }
  return picture;
}

constexpr int kPast = -1;  // the sample lies past the picture: 0

TEST(ScrollerResampleTest, SourceOffsetsOfStatedSamples) {
  struct Case {
    int row, column;
    std::uint16_t scroll_offset;
    int source_offset;
  };
  const Case cases[] = {
      {0, 0, 0, 321},         // row 1, column 1
      {0, 318, 0, 639},       // 321 + 318
      {1, 0, 0, 959},         // 638 + 321
      {103, 0, 0, 499},       // 66,035 wraps past 65,536
      {100, 0, 0, kPast},     // 64,121
      {100, 318, 0, kPast},   // 64,439
      {101, 160, 0, kPast},   // 64,919 + 160
      {102, 138, 0, kPast},   // the 70th sample of row 102: 65,535
      {102, 140, 0, 1},       // the 71st: 65,537 wraps to 1
      {0, 0, 1000, 1321},     // after 1,000 frames
      {0, 0, 65535, 320},     // the offset wraps too
      {99, 318, 0, 63801},    // the last sample above the seam
      {99, 318, 200, kPast},  // which creeps up as the offset grows
  };
  const FrameBuffer source = OffsetPicture();
  for (const Case& c : cases) {
    FrameBuffer destination{};
    ScrollerResample(source, destination, c.scroll_offset);
    const int expected = c.source_offset == kPast ? 0 : source[c.source_offset];
    EXPECT_EQ(destination[At(c.column, c.row)], expected)
        << "row " << c.row << " column " << c.column << " offset " << c.scroll_offset;
  }
}

TEST(ScrollerResampleTest, SeamRowsAndOddColumns) {
  const FrameBuffer source = OffsetPicture();
  FrameBuffer destination;
  destination.fill(0xCC);
  ScrollerResample(source, destination, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int value = destination[At(x, y)];
      if (x % 2 == 1) {
        ASSERT_EQ(value, 0xCC) << x << "," << y;  // odd columns untouched
      } else if (y == 100 || y == 101 || (y == 102 && x < 140)) {
        ASSERT_EQ(value, 0) << x << "," << y;  // the seam
      } else {
        ASSERT_NE(value, 0) << x << "," << y;
      }
    }
  }
}

TEST(ScrollerResampleTest, EverySampleFollowsTheRule) {
  const FrameBuffer source = OffsetPicture();
  for (int scroll_offset : {0, 1, 637, 1000, 30000, 65000, 65535}) {
    FrameBuffer destination = testing::PatternPicture(), expected = destination;
    ScrollerResample(source, destination, static_cast<std::uint16_t>(scroll_offset));
    for (int i = 0; i < 200; ++i) {
      for (int j = 0; j < 160; ++j) {
        const unsigned offset = (638u * i + 2u * j + 321u + scroll_offset) % 65536u;
        expected[At(2 * j, i)] = offset < 64000 ? source[offset] : 0;
      }
    }
    EXPECT_TRUE(destination == expected) << scroll_offset;
  }
}

TEST(OverlayPictureTest, ZeroIsTransparent) {
  FrameBuffer overlay = testing::PatternPicture(3);
  for (std::size_t p = 0; p < overlay.size(); p += 3) overlay[p] = 0;
  overlay[63999] = 255;
  const FrameBuffer under = OffsetPicture();
  FrameBuffer destination = under;
  OverlayPicture(overlay, destination);
  for (std::size_t p = 0; p < destination.size(); ++p) {
    ASSERT_EQ(destination[p], overlay[p] != 0 ? overlay[p] : under[p]) << p;
  }
}

struct ScrollerRun {
  // Keeping the screens costs a copy of the Screen at every hand-over.
  explicit ScrollerRun(std::vector<MusicInfo> answers, bool keep_screens = true)
      : test(std::move(answers)) {
    if (keep_screens) log.emplace(test);
    test.display.SetBiosMode(0x13);
    test.machine.WorkBuffer(2) = testing::PatternPicture();
    test.machine.WorkBuffer(1) = test.machine.WorkBuffer(2);
    FrameBuffer& overlay = test.machine.WorkBuffer(4);
    overlay.fill(0);
    overlay[kEvenPixel] = 0xEE;
    overlay[kOddPixel] = 0xEF;
    test.machine.palettes.picture_palette = testing::DistinctPalette();
    test.machine.scroll_offset = 777;  // set to 0 by the effect
    ZoomScroller(test.machine);
  }

  // The screens of the frames shown, one each: every frame differs from the
  // one before, as the picture drifts.
  std::vector<FrameBuffer> Frames() const {
    std::vector<FrameBuffer> frames;
    for (const FrameBuffer& screen : log->screens) {
      if (screen == FrameBuffer{}) continue;  // the clear screen of the wait
      if (frames.empty() || frames.back() != screen) frames.push_back(screen);
    }
    return frames;
  }

  static constexpr std::size_t kEvenPixel = At(40, 150);
  static constexpr std::size_t kOddPixel = At(41, 150);
  TestMachine test;
  std::optional<PublishLog> log;
};

struct ExitCase {
  std::vector<MusicInfo> answers;  // the wait's, then one per frame
  int frames;
};

class ZoomScrollerExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ZoomScrollerExitTest, EndsOnRowFiftySixInPositionFiveOrLater) {
  const ExitCase& c = GetParam();
  ScrollerRun run(c.answers);
  EXPECT_EQ(run.Frames().size(), static_cast<std::size_t>(c.frames));
  EXPECT_EQ(run.test.machine.scroll_offset, c.frames);
  EXPECT_EQ(run.test.machine.palettes.picture_palette,
            testing::TurnedBy(testing::DistinctPalette(), c.frames));
  EXPECT_EQ(run.test.clock.Now(), testing::PacedFrames(c.frames) + Milliseconds(10));
  EXPECT_EQ(run.test.machine.Screen(), run.test.machine.WorkBuffer(1));
}

INSTANTIATE_TEST_SUITE_P(ExitRule, ZoomScrollerExitTest,
                         ::testing::Values(
                             // The end already reported: one frame all the same.
                             ExitCase{{{4, 0}, {5, 56}}, 1}, ExitCase{{{4, 0}, {6, 56}}, 1},
                             // Row 56 and later in position 4 goes on, as does row 55 in 5.
                             ExitCase{{{3, 0}, {4, 0}, {4, 60}, {4, 63}, {5, 55}, {5, 0}, {7, 57}},
                                      5}));

TEST(ZoomScrollerTest, OverlayFromTheFrameAfterPositionFiveIsFirstReported) {
  // Frames 1 and 2 follow reports of position 4, frames 3 and 4 of 5.
  ScrollerRun run({{4, 0}, {4, 30}, {5, 0}, {5, 10}, {5, 56}});
  const std::vector<FrameBuffer> frames = run.Frames();
  ASSERT_EQ(frames.size(), 4u);
  const FrameBuffer& picture = run.test.machine.WorkBuffer(2);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const bool overlaid = k >= 2;
    EXPECT_EQ(frames[k][ScrollerRun::kEvenPixel] == 0xEE, overlaid) << "frame " << k + 1;
    EXPECT_EQ(frames[k][ScrollerRun::kOddPixel], overlaid ? 0xEF : picture[ScrollerRun::kOddPixel])
        << "frame " << k + 1;
  }
  // Odd columns elsewhere keep the copy of the picture throughout.
  for (std::size_t p = 1; p < kScreenBytes; p += 2) {
    if (p == ScrollerRun::kOddPixel) continue;
    ASSERT_EQ(frames.back()[p], picture[p]) << p;
  }
}

// What is shown at each moment it changes (the last picture handed over then): a
// frame 10 ms after the paced copy of the one before (the first at once),
// each with the palette turned once more than the frame before; after the
// last frame's delay, the palette's next step for the scene that follows.
TEST(ZoomScrollerTest, EachFrameComesTenMillisecondsAfterThePacedCopyWithItsPaletteStep) {
  testing::TestMachine test({{4, 0}, {4, 10}, {4, 20}, {5, 0}, {5, 10}, {5, 56}});
  struct Shown {
    ClockTime at{0};
    FrameBuffer screen{};
    DacLevels dac{};
  };
  std::vector<Shown> shown;
  test.backend.OnPublish([&](const DisplayFrameView& view) {
    if (view.pixel_bytes != kScreenBytes) return;
    Shown now{test.clock.Now(), {}, *view.dac};
    std::copy(view.pixels, view.pixels + kScreenBytes, now.screen.begin());
    if (now.screen == FrameBuffer{}) return;  // the clear screen of the wait
    if (!shown.empty() && shown.back().screen == now.screen && shown.back().dac == now.dac) return;
    if (!shown.empty() && shown.back().at == now.at) shown.pop_back();
    shown.push_back(now);
  });
  test.display.SetBiosMode(0x13);
  test.machine.WorkBuffer(2) = testing::PatternPicture();
  test.machine.palettes.picture_palette = testing::DistinctPalette();
  UploadPicturePalette(test.display, test.machine.palettes);
  ZoomScroller(test.machine);

  constexpr int kFrames = 5;
  ASSERT_EQ(shown.size(), kFrames + 1u);
  for (int frame = 1; frame <= kFrames + 1; ++frame) {
    SCOPED_TRACE("moment " + std::to_string(frame));
    const Shown& moment = shown[static_cast<std::size_t>(frame - 1)];
    const ClockTime due =
        frame == 1 ? ClockTime{0} : testing::PacedFrames(frame - 1) + Milliseconds(10);
    EXPECT_EQ(moment.at, due);
    EXPECT_EQ(moment.dac, testing::AsDac(testing::TurnedBy(testing::DistinctPalette(), frame - 1)));
    if (frame > 1) {
      EXPECT_EQ(moment.screen != shown[static_cast<std::size_t>(frame - 2)].screen,
                frame <= kFrames)
          << "a new frame at each moment but the last";
    }
  }
}

TEST(ZoomScrollerTest, AThousandFrames) {
  std::vector<MusicInfo> answers(1000, MusicInfo{4, 0});
  answers.push_back({5, 56});
  ScrollerRun run(answers, false);
  EXPECT_EQ(run.test.machine.scroll_offset, 1000);
  // The last frame was drawn with offset 999: row 0, column 0 from 1,320.
  EXPECT_EQ(run.test.machine.WorkBuffer(1)[0], run.test.machine.WorkBuffer(2)[1320]);
}

}  // namespace
}  // namespace vgashow
