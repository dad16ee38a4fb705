/*
 * Drives a Display over a headless backend and checks the state a program would see: DAC levels,
 * mode, display memory, the 4 KB window and the published frame. Mode sets are the centre of it,
 * as they choose which memory is visible, clear it and reload the default colours, unless the
 * backend reports a failure. Tests therefore dirty the state first, set a mode, and then look for
 * leftovers. The window tests write through the window and read the same bytes back from the title
 * memory.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include "support/headless_backend.h"

namespace vgashow {
namespace {

TEST(DisplayTest, WidensEverySixBitLevel) {
  for (int level = 0; level < 64; ++level) {
    // Adding 31, half of 63 rounded down, turns the division into rounding. Level 15 gives 3856 /
    // 63 = 61 where widening by repeated bits gives 60, hence the tolerance of 1 below.
    const int expected = (level * 255 + 31) / 63;  // the nearest 8-bit level
    EXPECT_NEAR(WidenDacLevel(static_cast<std::uint8_t>(level)), expected, 1) << level;
  }
  EXPECT_EQ(WidenDacLevel(0), 0);
  EXPECT_EQ(WidenDacLevel(63), 255);
  EXPECT_EQ(WidenDacLevel(32), 130);
  EXPECT_EQ(WidenDacLevel(15), 60);  // the top bits repeated, not rounded (61)
}

TEST(DisplayTest, DacKeepsSixBits) {
  HeadlessBackend backend;
  Display display(backend);
  // Entry 7 starts at level 7 * 3 = 21. Only the low six bits count, so 64 becomes 0 and 0xFF
  // becomes 63.
  display.SetDacEntry(7, 63, 64, 0xFF);
  EXPECT_EQ(display.Dac()[21], 63);
  EXPECT_EQ(display.Dac()[22], 0);
  EXPECT_EQ(display.Dac()[23], 63);
}

TEST(DisplayTest, ModeSetsClearMemoryAndLoadDefaultColours) {
  HeadlessBackend backend;
  Display display(backend);
  ASSERT_EQ(display.SetVbeMode(), kVbeStatusOk);
  EXPECT_EQ(display.Mode(), VideoMode::kVbe640x480);
  // Entry 0 and a byte of title memory are dirtied here. The colour is checked after the next mode
  // set, the byte only once the 640x480 mode is back.
  display.SetDacEntry(0, 63, 63, 63);
  display.Window()[5] = 9;
  display.SetBiosMode(0x13);
  EXPECT_EQ(display.Mode(), VideoMode::kVga320x200);
  EXPECT_EQ(display.Dac(), DefaultDacLevels());
  EXPECT_EQ(display.Dac()[0] + display.Dac()[1] + display.Dac()[2], 0);  // entry 0 is black
  display.Screen()[100] = 4;
  // Setting the mode that is already active must still clear the screen.
  display.SetBiosMode(0x13);
  EXPECT_EQ(display.Screen()[100], 0);
  ASSERT_EQ(display.SetVbeMode(), kVbeStatusOk);
  EXPECT_EQ(display.TitleMemory()[5], 0);
  display.SetBiosMode(0x03);
  EXPECT_EQ(display.Mode(), VideoMode::kText);
  // The count covers all five mode sets of this test, so only one of them may close the backend.
  EXPECT_EQ(backend.CloseCount(), 1);
}

// Entries of the VGA BIOS's 256-colour default, one or two from each of its
// blocks: text colours, grey ramp, the nine hue wheels, the black tail.
TEST(DisplayTest, DefaultColoursAreThoseOfTheVgaBios) {
  struct Entry {
    int index;
    std::uint8_t red, green, blue;
  };
  // The nine wheels have 24 entries each and begin at 32, so they end at 32 + 9 * 24 = 248, where
  // the black tail starts; entry 247 is the last hue.
  const Entry entries[] = {
      {0, 0, 0, 0},      {1, 0, 0, 42},     {6, 42, 21, 0},    {7, 42, 42, 42},  {8, 21, 21, 21},
      {15, 63, 63, 63},  {16, 0, 0, 0},     {23, 24, 24, 24},  {31, 63, 63, 63}, {32, 0, 0, 63},
      {33, 16, 0, 63},   {37, 63, 0, 47},   {40, 63, 0, 0},    {44, 63, 63, 0},  {48, 0, 63, 0},
      {52, 0, 63, 63},   {55, 0, 16, 63},   {56, 31, 31, 63},  {80, 45, 45, 63}, {83, 58, 45, 63},
      {104, 0, 0, 28},   {128, 14, 14, 28}, {152, 20, 20, 28}, {176, 0, 0, 16},  {200, 8, 8, 16},
      {224, 11, 11, 16}, {247, 11, 12, 16}, {248, 0, 0, 0},    {255, 0, 0, 0},
  };
  const DacLevels& dac = DefaultDacLevels();
  for (const Entry& e : entries) {
    const std::size_t at = static_cast<std::size_t>(e.index) * 3;
    EXPECT_EQ(dac[at], e.red) << "entry " << e.index;
    EXPECT_EQ(dac[at + 1], e.green) << "entry " << e.index;
    EXPECT_EQ(dac[at + 2], e.blue) << "entry " << e.index;
  }
}

// Both graphics mode sets reload the default colours over whatever the DAC
// held, and the 640x480 one starts its window at position 0.
TEST(DisplayTest, EveryGraphicsModeSetReloadsTheDefaultColours) {
  HeadlessBackend backend;
  Display display(backend);
  display.SetBiosMode(0x13);
  for (int index = 0; index < 256; ++index) {
    // Every entry gets 1, 2, 3, so any entry that a mode set failed to reload would stand out.
    display.SetDacEntry(static_cast<std::uint8_t>(index), 1, 2, 3);
  }
  ASSERT_EQ(display.SetVbeMode(), kVbeStatusOk);
  EXPECT_EQ(display.Dac(), DefaultDacLevels());
  // The window and one colour are moved off their defaults while 640x480 is already active, so the
  // second set must reset both without a change of mode.
  display.SetVbeWindow(40);
  display.SetDacEntry(0, 63, 63, 63);
  ASSERT_EQ(display.SetVbeMode(), kVbeStatusOk);
  EXPECT_EQ(display.Dac(), DefaultDacLevels());
  EXPECT_EQ(display.WindowPosition(), 0);
  EXPECT_EQ(display.Window(), display.TitleMemory());
}

TEST(DisplayTest, FailedModeSetLeavesTheDisplayAlone) {
  // VBE reports success as 0x004F, low byte 0x4F and high byte 0. These values break one half or
  // the other, so a check of a single byte would let some of them through.
  for (int status : {0x0000, 0x014F, 0x004E, 0x104F}) {
    HeadlessBackend backend(static_cast<std::uint16_t>(status));
    Display display(backend);
    EXPECT_EQ(display.SetVbeMode(), status);
    // The display starts in text mode, so still being in text means the failed set changed
    // nothing.
    EXPECT_EQ(display.Mode(), VideoMode::kText);
    EXPECT_FALSE(display.FailureReason().empty());
  }
}

TEST(DisplayTest, WindowAddressesFourKilobyteSteps) {
  HeadlessBackend backend;
  Display display(backend);
  ASSERT_EQ(display.SetVbeMode(), kVbeStatusOk);
  // Position 74 is the last full window: it covers bytes 303104 to 307199, the end of the 640x480
  // picture.
  for (int position : {0, 1, 37, 74}) {
    display.SetVbeWindow(static_cast<std::uint16_t>(position));
    ASSERT_EQ(display.WindowBytes(), kWindowBytes);
    // The first and last bytes get different values that also vary with the position, so a window
    // placed at the wrong step is caught. Position 1 puts 2 at byte 4096 and 3 at byte 8191.
    display.Window()[0] = static_cast<std::uint8_t>(position + 1);
    display.Window()[4095] = static_cast<std::uint8_t>(position + 2);
    EXPECT_EQ(display.TitleMemory()[position * 4096u], position + 1);
    EXPECT_EQ(display.TitleMemory()[position * 4096u + 4095], position + 2);
  }
  // 640x480 bytes are exactly 75 windows: any window past them shows nothing.
  for (int position : {75, 76, 0xFFFF}) {
    // For 0xFFFF the start is 268431360. Worked out in 16 bits it would wrap to 61440, which lies
    // inside the picture, so the product needs a wider type.
    display.SetVbeWindow(static_cast<std::uint16_t>(position));
    EXPECT_EQ(display.WindowBytes(), 0u);
    EXPECT_EQ(display.Window(), nullptr);
  }
}

TEST(DisplayTest, PublishesTheVisibleMemoryOfTheMode) {
  HeadlessBackend backend;
  Display display(backend);
  DisplayFrameView seen;
  // The callback keeps the latest view, so each Publish() below replaces what `seen` holds.
  backend.OnPublish([&](const DisplayFrameView& view) { seen = view; });
  display.Publish();
  EXPECT_EQ(seen.mode, VideoMode::kText);
  EXPECT_EQ(seen.pixel_bytes, 0u);
  display.SetVbeMode();
  display.Publish();
  EXPECT_EQ(seen.pixel_bytes, kTitleBytes);
  EXPECT_EQ(seen.width, 640);
  display.SetBiosMode(0x13);
  // The pixel is written after the mode set, which would otherwise clear it.
  display.Screen()[3] = 77;
  display.Publish();
  EXPECT_EQ(seen.pixel_bytes, kScreenBytes);
  EXPECT_EQ(seen.pixels[3], 77);
  EXPECT_EQ(seen.height, 200);
}

}  // namespace
}  // namespace vgashow
