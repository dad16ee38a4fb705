/*
 * Checks how a displayed picture is recorded and compared, and how palette indices become pixel
 * bytes. In the snapshot tests a frame view, which only points at DAC levels and pixels, is taken
 * into a snapshot and then compared through Shows() or equality. The conversion tests go in two
 * steps: DacToWords() builds one word per DAC entry for a pixel layout, and IndicesToWords()
 * writes those words row by row at a given pitch. A slow byte-by-byte reference supplies the
 * expected words for the first step, while the second is held against bytes written out by hand.
 */
#include "platform/display_snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"

namespace vgashow {
namespace {

// Multiplying by 7, which shares no factor with 64, gives neighbouring levels different values, so
// a shifted or swapped level shows up. Level 1 is 7, level 10 is 70 % 64 = 6, and all stay within
// 6 bits.
DacLevels RampDac() {
  DacLevels dac{};
  for (std::size_t n = 0; n < dac.size(); ++n) dac[n] = static_cast<std::uint8_t>((n * 7) % 64);
  return dac;
}

// A view, and a snapshot taken of it, must agree with Shows(); a change of
// any one thing the picture consists of must make them differ.
TEST(DisplaySnapshotTest, ShowsWhatItTookAndNothingElse) {
  DacLevels dac = RampDac();
  std::vector<std::uint8_t> screen(kScreenBytes, 5);
  std::vector<std::uint8_t> title(kTitleBytes, 5);
  const DisplayFrameView picture{VideoMode::kVga320x200, &dac, screen.data(),
                                 screen.size(),          320,  200};
  DisplaySnapshot snapshot;
  // A snapshot that has taken nothing already agrees with a default view, so the mismatch expected
  // next comes from the picture itself.
  EXPECT_TRUE(snapshot.Shows({}));
  EXPECT_FALSE(snapshot.Shows(picture));
  snapshot.Take(picture);
  EXPECT_TRUE(snapshot.Shows(picture));
  EXPECT_EQ(snapshot.pixels.size(), kScreenBytes);

  // A second snapshot of the same view must compare equal although the two were filled separately.
  DisplaySnapshot again;
  again.Take(picture);
  EXPECT_EQ(snapshot, again);

  struct Change {
    const char* what;
    DisplayFrameView view;
  };
  // The altered DAC and screen are copies because `picture` points at the originals; changing
  // those in place would change the reference view too.
  DacLevels other_dac = dac;
  // The last level goes from (767 * 7) % 64 = 57 to 56, a change of one bit that is still a valid
  // 6-bit level. A comparison that stopped short of the end would miss it.
  other_dac[767] ^= 1;
  std::vector<std::uint8_t> other_screen = screen;
  other_screen[kScreenBytes - 1] = 6;
  const Change changes[] = {
      {"the last DAC level",
       {VideoMode::kVga320x200, &other_dac, screen.data(), screen.size(), 320, 200}},
      {"the last pixel",
       {VideoMode::kVga320x200, &dac, other_screen.data(), other_screen.size(), 320, 200}},
      {"the mode", {VideoMode::kVbe640x480, &dac, title.data(), title.size(), 640, 480}},
      {"text", {VideoMode::kText, &dac, nullptr, 0, 0, 0}},
      {"no DAC", {VideoMode::kVga320x200, nullptr, screen.data(), screen.size(), 320, 200}},
  };
  // Each change is checked both ways: the old snapshot must refuse the view, and a new one must
  // accept it. The second check keeps a Shows() that refuses everything from passing.
  for (const Change& change : changes) {
    EXPECT_FALSE(snapshot.Shows(change.view)) << change.what;
    DisplaySnapshot changed;
    changed.Take(change.view);
    EXPECT_TRUE(changed.Shows(change.view)) << change.what;
    EXPECT_FALSE(changed == snapshot) << change.what;
  }
}

TEST(DisplaySnapshotTest, AViewWhoseSizeDoesNotMatchItsPixelsIsBlank) {
  DacLevels dac = RampDac();
  std::vector<std::uint8_t> screen(kScreenBytes, 5);
  DisplaySnapshot snapshot;
  // The view claims 640 * 480 = 307200 pixels but brings only the 64000 of a 320x200 screen, so
  // taking it must store no pixels at all.
  snapshot.Take({VideoMode::kVbe640x480, &dac, screen.data(), screen.size(), 640, 480});
  EXPECT_EQ(snapshot.mode, VideoMode::kText);
  EXPECT_EQ(snapshot.width, 0);
  EXPECT_TRUE(snapshot.pixels.empty());
  EXPECT_EQ(snapshot.dac, dac) << "the DAC is kept, as the hardware keeps it in text mode";

  snapshot.Take({VideoMode::kVga320x200, nullptr, screen.data(), screen.size(), 320, 200});
  EXPECT_EQ(snapshot.dac, DacLevels{}) << "no DAC reads as all black";
}

TEST(DisplaySnapshotTest, TakesAnyViewIntoTheRoomItHasWithoutAllocating) {
  DacLevels dac{};
  std::vector<std::uint8_t> screen(kScreenBytes, 1);
  std::vector<std::uint8_t> title(kTitleBytes, 2);
  DisplaySnapshot snapshot;
  // Room for the larger picture is set aside first, so the buffer address noted below must stay
  // the same through all three takes.
  snapshot.pixels.reserve(kTitleBytes);
  const std::uint8_t* memory = snapshot.pixels.data();
  snapshot.Take({VideoMode::kVbe640x480, &dac, title.data(), title.size(), 640, 480});
  // Text mode has no pixels, so this take shrinks the snapshot to nothing between two pictures;
  // its memory has to survive that for the address check to hold.
  snapshot.Take({VideoMode::kText, &dac, nullptr, 0, 0, 0});
  snapshot.Take({VideoMode::kVga320x200, &dac, screen.data(), screen.size(), 320, 200});
  EXPECT_EQ(snapshot.pixels.data(), memory);
  // The title was filled with 2 and the screen with 1, so a 1 in the last place shows the pixels
  // were really replaced.
  EXPECT_EQ(snapshot.pixels[kScreenBytes - 1], 1);
}

// The reference: each byte of the pixel on its own, the level widened as
// the DAC's 6 bits fill the top of an 8-bit value and repeat in its bottom.
std::vector<std::uint8_t> ReferencePixel(const PixelLayout& layout, std::uint8_t red,
                                         std::uint8_t green, std::uint8_t blue) {
  // Level 63 gives 252 + 3 = 255 and level 32 gives 128 + 2 = 130, while levels below 16 gain
  // nothing from the second term.
  const auto widen = [](std::uint8_t level) {
    return static_cast<std::uint8_t>(level * 4 + level / 16);
  };
  // Four bytes are returned for every layout. With 3 bytes per pixel the last one stays 0, so the
  // word under test must hold 0 there as well.
  std::vector<std::uint8_t> bytes(4, 0);
  for (int at = 0; at < layout.bytes_per_pixel; ++at) {
    switch (layout.bytes[static_cast<std::size_t>(at)]) {
      case PixelByte::kRed:
        bytes[static_cast<std::size_t>(at)] = widen(red);
        break;
      case PixelByte::kGreen:
        bytes[static_cast<std::size_t>(at)] = widen(green);
        break;
      case PixelByte::kBlue:
        bytes[static_cast<std::size_t>(at)] = widen(blue);
        break;
      case PixelByte::kFiller:
        bytes[static_cast<std::size_t>(at)] = layout.filler;
        break;
    }
  }
  return bytes;
}

TEST(DacToWordsTest, EveryLevelInEveryLayoutAgreesWithTheReference) {
  using B = PixelByte;
  struct Case {
    const char* name;
    PixelLayout layout;
  };
  // The two packed layouts name a filler in their fourth place, but the reference stops after
  // bytes_per_pixel and never reads it.
  const Case cases[] = {
      {"packed RGB (files)", {3, {B::kRed, B::kGreen, B::kBlue, B::kFiller}, 0}},
      {"packed BGR", {3, {B::kBlue, B::kGreen, B::kRed, B::kFiller}, 0}},
      {"XRGB8888 in memory (X framebuffer)", {4, {B::kBlue, B::kGreen, B::kRed, B::kFiller}, 0}},
      {"ARGB8888 in memory (texture)", {4, {B::kBlue, B::kGreen, B::kRed, B::kFiller}, 0xFF}},
      {"RGBA in memory (canvas)", {4, {B::kRed, B::kGreen, B::kBlue, B::kFiller}, 0xFF}},
      {"filler first", {4, {B::kFiller, B::kRed, B::kGreen, B::kBlue}, 0x80}},
  };
  for (const Case& c : cases) {
    // Every 6-bit level in every channel: entry n holds level n % 64 in red,
    // (n + 21) % 64 in green and (n + 42) % 64 in blue, so each level is in
    // each channel at least once, with different levels beside it.
    DacLevels dac{};
    for (std::size_t n = 0; n < 256; ++n) {
      // Entry 50, for example, gets red 50, green 71 % 64 = 7 and blue 92 % 64 = 28.
      dac[3 * n] = static_cast<std::uint8_t>(n % 64);
      dac[3 * n + 1] = static_cast<std::uint8_t>((n + 21) % 64);
      dac[3 * n + 2] = static_cast<std::uint8_t>((n + 42) % 64);
    }
    const DacWords words = DacToWords(dac, c.layout);
    for (std::size_t n = 0; n < 256; ++n) {
      std::vector<std::uint8_t> bytes(4);
      // Copying the word out compares its bytes in memory order, so the expectation is the same
      // whichever byte order the machine uses.
      std::memcpy(bytes.data(), &words[n], 4);
      ASSERT_EQ(bytes, ReferencePixel(c.layout, dac[3 * n], dac[3 * n + 1], dac[3 * n + 2]))
          << c.name << ", entry " << n;
    }
  }
}

TEST(DacToWordsTest, IndicesBecomeTheirWordsRowByRow) {
  DacLevels dac{};
  dac[3 * 1] = 63;      // entry 1: red
  dac[3 * 2 + 2] = 63;  // entry 2: blue
  const PixelLayout canvas{
      4, {PixelByte::kRed, PixelByte::kGreen, PixelByte::kBlue, PixelByte::kFiller}, 0xFF};
  const DacWords words = DacToWords(dac, canvas);
  const std::uint8_t indices[] = {1, 2, 0, 2, 1, 1};
  // Two rows of three, the second 4 bytes past the first's end.
  constexpr std::ptrdiff_t kPitch = 16;
  // The 0xAA fill marks bytes that must stay untouched: a row writes 3 * 4 = 12 bytes of its 16,
  // leaving 4 that the expected output still shows as 0xAA.
  std::vector<std::uint8_t> out(2 * kPitch, 0xAA);
  // The fourth index, 2, starts the second row and so lands at byte 16, not at byte 12.
  IndicesToWords(indices, 3, 2, words, out.data(), kPitch);
  // Index 0 comes out as 0, 0, 0, 255: its colour is black, yet the layout's filler byte is still
  // written.
  const std::vector<std::uint8_t> expected = {
      255, 0, 0,   255, 0,   0, 255, 255, 0,   0, 0, 255, 0xAA, 0xAA, 0xAA, 0xAA,
      0,   0, 255, 255, 255, 0, 0,   255, 255, 0, 0, 255, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace vgashow
