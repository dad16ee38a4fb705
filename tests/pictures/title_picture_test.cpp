#include "pictures/title_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "formats/pcx_writer.h"
#include "support/headless_backend.h"

namespace vgashow {
namespace {

using testing::Append;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSentinel = 0x5A;

// A title file as the loader reads it: 128 header bytes (whatever they
// hold), the coded image, the marker byte and 768 palette bytes.
Bytes TitleBytes(const Bytes& image, std::uint8_t marker, const PcxPalette& palette) {
  Bytes bytes(128, 0xC7);
  Append(bytes, image);
  bytes.push_back(marker);
  bytes.insert(bytes.end(), palette.begin(), palette.end());
  return bytes;
}

// Pixel n of a test picture: never 0 (display memory starts at 0) and
// never a count byte.
std::uint8_t PatternPixel(std::size_t n) {
  return static_cast<std::uint8_t>(1 + (n * 7 + n / 640) % 0xBF);
}

Bytes PatternImage() {
  Bytes image(kTitleBytes);
  for (std::size_t n = 0; n < image.size(); ++n) image[n] = PatternPixel(n);
  return image;
}

// Records every window move, and whether at that moment the bank before is
// written to its last byte and the new one not yet begun.
class RecordingWindow final : public TitleWindow {
 public:
  explicit RecordingWindow(Display& display) : display_(display), inner_(display) {}
  void MoveTo(std::uint16_t position) override {
    positions.push_back(position);
    const std::size_t start = std::size_t{position} * kWindowBytes;
    if (start <= kTitleBytes && start > 0) {
      const std::uint8_t* memory = display_.TitleMemory();
      if (memory[start - 1] == 0 || (start < kTitleBytes && memory[start] != 0)) ++early_or_late;
    }
    inner_.MoveTo(position);
  }
  std::uint8_t* Bytes() override { return inner_.Bytes(); }
  std::size_t ByteCount() const override { return inner_.ByteCount(); }

  std::vector<std::uint16_t> positions;
  int early_or_late = 0;

 private:
  Display& display_;
  DisplayTitleWindow inner_;
};

class TitlePictureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(display_.SetVbeMode(), kVbeStatusOk); }

  DataFile& Open(const Bytes& bytes) {
    file_.Open(folder_.Write("kuviaa.dat", bytes));
    return file_;
  }
  void Load(TitleWindow& window) {
    bank_ = 0;
    LoadTitlePicture(file_, window, bank_, palettes_);
  }
  void Load() {
    bank_ = 0;
    LoadTitlePicture(file_, display_, bank_, palettes_);
  }
  const std::uint8_t* Memory() const { return display_.TitleMemory(); }

  ScratchFolder folder_;
  HeadlessBackend backend_;
  Display display_{backend_};
  DataFile file_;
  std::uint16_t bank_ = 0;
  Palettes palettes_;
};

TEST_F(TitlePictureTest, FillsDisplayMemoryMovingTheWindowOnlyWhenDue) {
  const Bytes image = PatternImage();
  Bytes bytes = TitleBytes(image, 0x0C, PcxPalette{});
  bytes.push_back(kSentinel);
  Open(bytes);
  RecordingWindow window(display_);
  Load(window);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Memory()));
  std::vector<std::uint16_t> expected(74);
  for (std::size_t n = 0; n < expected.size(); ++n) expected[n] = static_cast<std::uint16_t>(n + 1);
  EXPECT_EQ(window.positions, expected);
  EXPECT_EQ(window.early_or_late, 0);
  EXPECT_EQ(bank_, 74);
  EXPECT_EQ(display_.WindowPosition(), 74);
  EXPECT_EQ(ReadDataByte(file_), kSentinel);
}

TEST_F(TitlePictureTest, EmptyRunStoresNothingAndCrossingRunPushesTheNextRow) {
  // Row 0: a 0xC0 run, 630 pixels, then a run of 20 that crosses the end.
  // Row 1 and on: 640 pixels each.
  Bytes image{0xC0, 0xD5};
  for (int x = 0; x < 630; ++x) image.push_back(PatternPixel(static_cast<std::size_t>(x)));
  Append(image, {0xC0 | 20, 0xEE});
  for (std::size_t n = 640; n < kTitleBytes; ++n) image.push_back(PatternPixel(n));
  Open(TitleBytes(image, 0x0C, PcxPalette{}));
  Load();
  for (std::size_t x = 0; x < 630; ++x) ASSERT_EQ(Memory()[x], PatternPixel(x)) << x;
  for (std::size_t x = 630; x < 650; ++x) ASSERT_EQ(Memory()[x], 0xEE) << x;
  // Everything after lies 10 bytes further along; the last 10 fall past the
  // visible picture.
  for (std::size_t n = 640; n < kTitleBytes - 10; ++n)
    ASSERT_EQ(Memory()[n + 10], PatternPixel(n)) << n;
  EXPECT_EQ(std::count(Memory(), Memory() + kTitleBytes, 0xD5), 0);
}

TEST_F(TitlePictureTest, PaletteIsShiftedToSixBitsAndTheMarkerIgnored) {
  PcxPalette palette{};
  palette[0] = 0xFF;
  palette[1] = 0x80;
  palette[2] = 0x03;
  palette[767] = 0xFC;
  Open(TitleBytes(PatternImage(), 0x99, palette));
  Load();
  EXPECT_EQ(palettes_.picture_palette[0], 63);
  EXPECT_EQ(palettes_.picture_palette[1], 32);
  EXPECT_EQ(palettes_.picture_palette[2], 0);
  EXPECT_EQ(palettes_.picture_palette[767], 63);
  EXPECT_EQ(palettes_.current_palette, Palette{});
}

TEST_F(TitlePictureTest, TwoPicturesBackToBack) {
  // Each row: ten runs of 63 and one of 10, never crossing the row's end.
  Bytes first;
  for (int row = 0; row < kTitleHeight; ++row) {
    for (int run = 0; run < 10; ++run) Append(first, {0xFF, 0x11});
    Append(first, {0xC0 | 10, 0x11});
  }
  PcxPalette red{};
  red[0] = 0xFC;
  const Bytes second = PatternImage();
  PcxPalette blue{};
  blue[2] = 0xFC;
  Bytes bytes = TitleBytes(first, 0x0C, red);
  Append(bytes, TitleBytes(second, 0x0C, blue));
  bytes.push_back(kSentinel);
  Open(bytes);
  Load();
  EXPECT_EQ(std::count(Memory(), Memory() + kTitleBytes, 0x11), static_cast<long>(kTitleBytes));
  EXPECT_EQ(palettes_.picture_palette[0], 63);
  ASSERT_EQ(display_.SetVbeMode(), kVbeStatusOk);
  Load();
  EXPECT_TRUE(std::equal(second.begin(), second.end(), Memory()));
  EXPECT_EQ(palettes_.picture_palette[0], 0);
  EXPECT_EQ(palettes_.picture_palette[2], 63);
  EXPECT_EQ(ReadDataByte(file_), kSentinel);
}

// Every row crosses its end by 62: 33,760 pixels fall past display memory
// and are dropped, ending with a run of 63 at the last pixel.
TEST_F(TitlePictureTest, PixelsPastDisplayMemoryAreDropped) {
  Bytes image;
  for (int row = 0; row < kTitleHeight; ++row) {
    image.insert(image.end(), 639, 0x21);
    Append(image, {0xFF, 0x42});
  }
  Bytes bytes = TitleBytes(image, 0x0C, PcxPalette{});
  bytes.push_back(kSentinel);
  Open(bytes);
  RecordingWindow window(display_);
  Load(window);
  EXPECT_EQ(window.positions.size(), 82u);  // 480 * 702 pixels reach into bank 82
  EXPECT_EQ(Memory()[0], 0x21);
  EXPECT_EQ(Memory()[639], 0x42);
  EXPECT_EQ(Memory()[702], 0x21);
  EXPECT_EQ(ReadDataByte(file_), kSentinel);
}

TEST_F(TitlePictureTest, ShortFileFillsWithEndOfFileBytes) {
  Bytes bytes(128, 0);
  Append(bytes, {0x05, 0xC3, 0x06});
  Open(bytes);
  Load();
  EXPECT_EQ(Memory()[0], 0x05);
  EXPECT_EQ(Memory()[3], 0x06);
  EXPECT_EQ(std::count(Memory(), Memory() + kTitleBytes, kEndOfFileByte),
            static_cast<long>(kTitleBytes - 4));
  EXPECT_TRUE(std::all_of(palettes_.picture_palette.begin(), palettes_.picture_palette.end(),
                          [](std::uint8_t level) { return level == 6; }));
}

// A 640x480 picture of 256 colours in runs, stripes and noise, and its
// colours, for the outside tools to write.
struct SourcePicture {
  Bytes indices = Bytes(kTitleBytes);
  PcxPalette colours{};
};

SourcePicture MakeSourcePicture() {
  SourcePicture picture;
  for (int i = 0; i < 256; ++i) {
    picture.colours[std::size_t(i) * 3] = static_cast<std::uint8_t>(i);
    picture.colours[std::size_t(i) * 3 + 1] = static_cast<std::uint8_t>((i * 97 + 13) & 0xFF);
    picture.colours[std::size_t(i) * 3 + 2] = static_cast<std::uint8_t>(255 - (i * 5 & 0xFF));
  }
  std::uint32_t noise = 12345;
  for (int y = 0; y < kTitleHeight; ++y) {
    for (int x = 0; x < kTitleWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      int index = 0;
      if (y < 160) {
        index = (x / 90 + y / 20) * 17;  // long runs, across row ends too
      } else if (y < 320) {
        index = x % 256;  // every colour, runs of one
      } else {
        index = static_cast<int>(noise >> 24);
      }
      picture.indices[std::size_t(y) * kTitleWidth + std::size_t(x)] =
          static_cast<std::uint8_t>(index & 0xFF);
    }
  }
  return picture;
}

Bytes AsPpm(const SourcePicture& picture) {
  const std::string header = "P6\n640 480\n255\n";
  Bytes bytes(header.begin(), header.end());
  for (std::uint8_t index : picture.indices) {
    for (int c = 0; c < 3; ++c)
      bytes.push_back(picture.colours[std::size_t{index} * 3 + std::size_t(c)]);
  }
  return bytes;
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class OutsidePcxTest : public TitlePictureTest,
                       public ::testing::WithParamInterface<std::string> {};

// The colour of every pixel, at the DAC's 6 bits, must match the source:
// a tool may order the palette its own way.
TEST_P(OutsidePcxTest, DecodesToTheWritersPixelsAndPalette) {
  const std::string tool = GetParam();
  const std::string program = tool == "imagemagick" ? "convert" : "ppmtopcx";
  if (!HaveTool(program)) GTEST_SKIP() << program << " is not installed";
  const SourcePicture source = MakeSourcePicture();
  const std::string ppm = folder_.Write("source.ppm", AsPpm(source));
  const std::string dir = folder_.Path().string();
  const std::string pcx = dir + "/out.pcx";
  const std::string command =
      tool == "imagemagick" ? "convert '" + ppm + "' 'PNG8:" + dir + "/eight.png' && convert '" +
                                  dir + "/eight.png' '" + pcx + "'"
                            : "ppmtopcx -8bit '" + ppm + "' > '" + pcx + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  file_.Open(pcx);
  Load();
  const Palette& palette = palettes_.picture_palette;
  for (std::size_t n = 0; n < kTitleBytes; ++n) {
    const std::size_t got = std::size_t{Memory()[n]} * 3;
    const std::size_t want = std::size_t{source.indices[n]} * 3;
    for (std::size_t c = 0; c < 3; ++c) {
      ASSERT_EQ(palette[got + c], source.colours[want + c] >> 2)
          << "pixel " << n << " component " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, OutsidePcxTest, ::testing::Values("imagemagick", "netpbm"));

}  // namespace
}  // namespace vgashow
