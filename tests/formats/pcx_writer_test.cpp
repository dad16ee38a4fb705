/*
 * Checks WritePcx from three sides: its bytes against the PCX layout, its output through the title
 * loader, and its output through command-line converters. TestPixels supplies the pixels for all
 * three, and CheckRows undoes the run coding so that the decoded rows can be compared with them.
 * The loader test has to set the display mode before it loads the picture, and the converter test
 * skips itself when neither converter is installed.
 */
#include "formats/pcx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "pictures/title_picture.h"
#include "support/headless_backend.h"

namespace vgashow {
namespace {

using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSentinel = 0x5A;

// Little-endian, low byte first: 0x7F 0x02 gives 0x027F, or 639. Nothing checks the range, so at +
// 1 must lie inside the vector.
int Word(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8;
}

// Long runs that go on across row ends, every value (those of 0xC0 and
// above need a count byte even alone), and single pixels.
Bytes TestPixels(int width, int height) {
  Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t n = 0; n < pixels.size(); ++n) {
    const std::size_t x = n % static_cast<std::size_t>(width);
    const std::size_t y = n / static_cast<std::size_t>(width);
    if (y % 3 == 0) {
      // The % 64 keeps the sum within 0xC0 to 0xFF: row 63 gives 0xFF, row 66 gives 0xC2.
      pixels[n] = static_cast<std::uint8_t>(0xC0 + y % 64);  // whole rows of one value
    } else if (y % 3 == 1) {
      // Neighbours always differ, so nothing here can join into a run. The cast wraps at 256;
      // columns 192 to 255 of a wide picture hold lone values that need a count byte.
      pixels[n] = static_cast<std::uint8_t>(x);
    } else {
      // Steps 100 pixels wide are longer than the 63 a count byte can hold, so a run has to be
      // split. Column 639 gives 6 * 40 + 16 = 256, which wraps to 0.
      pixels[n] = static_cast<std::uint8_t>(x / 100 * 40 + 0x10);
    }
  }
  return pixels;
}

PcxPalette TestColours() {
  PcxPalette colours{};
  // First components lie 21 apart modulo 256, and 21 is odd, so no two of the 256 colours are
  // equal. A reader that mixes up two indices therefore shows a wrong colour.
  for (std::size_t k = 0; k < colours.size(); ++k)
    colours[k] = static_cast<std::uint8_t>(k * 7 + 3);
  return colours;
}

// Decodes each coded row and checks that it holds exactly the bytes of a
// row: no run crosses a row's end. Returns the offset after the image.
std::size_t CheckRows(const Bytes& pcx, int height, int bytes_per_row, Bytes& decoded) {
  // The image starts after the 128-byte header. Reads go through at(), so data that ends too early
  // throws instead of running past the vector.
  std::size_t at = 128;
  for (int y = 0; y < height; ++y) {
    int count = 0;
    while (count < bytes_per_row) {
      const std::uint8_t byte = pcx.at(at++);
      // Two set top bits mark a count byte: 0xC5 0x10 stands for five pixels of 0x10.
      if ((byte & 0xC0) == 0xC0) {
        EXPECT_GT(byte & 0x3F, 0) << "empty run in row " << y;
        decoded.insert(decoded.end(), byte & 0x3F, pcx.at(at++));
        count += byte & 0x3F;
      } else {
        decoded.push_back(byte);
        ++count;
      }
    }
    EXPECT_EQ(count, bytes_per_row) << "a run crosses the end of row " << y;
  }
  return at;
}

TEST(PcxWriterTest, HeaderRowsAndPaletteFollowTheFormat) {
  struct Case {
    int width;
    int height;
  };
  // The odd widths need a pad byte: 3 becomes 4 bytes a row, 129 becomes 130.
  for (const Case& c : {Case{640, 480}, Case{3, 2}, Case{129, 5}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Bytes pixels = TestPixels(c.width, c.height);
    const Bytes pcx = WritePcx(c.width, c.height, pixels, TestColours());
    EXPECT_EQ(pcx[0], 0x0A);
    EXPECT_EQ(pcx[1], 5);
    EXPECT_EQ(pcx[2], 1);
    EXPECT_EQ(pcx[3], 8);
    EXPECT_EQ(Word(pcx, 4), 0);
    EXPECT_EQ(Word(pcx, 6), 0);
    // The header holds the last column and row, not the size: 639 for a width of 640.
    EXPECT_EQ(Word(pcx, 8), c.width - 1);
    EXPECT_EQ(Word(pcx, 10), c.height - 1);
    EXPECT_EQ(pcx[65], 1);
    const int bytes_per_row = Word(pcx, 66);
    EXPECT_EQ(bytes_per_row, c.width + c.width % 2);
    Bytes decoded;
    const std::size_t image_end = CheckRows(pcx, c.height, bytes_per_row, decoded);
    // Fatal, because the lines below index the marker byte and the 768 palette bytes from
    // image_end.
    ASSERT_EQ(pcx.size(), image_end + 1 + 768);
    EXPECT_EQ(pcx[image_end], 0x0C);
    const PcxPalette colours = TestColours();
    EXPECT_TRUE(std::equal(colours.begin(), colours.end(), pcx.begin() + long(image_end) + 1));
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < bytes_per_row; ++x) {
        const std::uint8_t got = decoded[std::size_t(y * bytes_per_row + x)];
        // The pad byte past the last column has to be zero.
        const std::uint8_t want = x < c.width ? pixels[std::size_t(y * c.width + x)] : 0;
        ASSERT_EQ(got, want) << x << "," << y;
      }
    }
  }
}

TEST(PcxWriterTest, SizesThatDoNotFitAreRefused) {
  // In turn: no width, ten pixels where 307200 are needed, and a last column of 69999, which a
  // 16-bit header field cannot hold.
  EXPECT_THROW(WritePcx(0, 480, {}, PcxPalette{}), std::invalid_argument);
  EXPECT_THROW(WritePcx(640, 480, Bytes(10), PcxPalette{}), std::invalid_argument);
  EXPECT_THROW(WritePcx(70000, 1, Bytes(70000), PcxPalette{}), std::invalid_argument);
}

// What the writer makes, the title loader reads back: the pixels in
// display memory, the DAC levels of WidenPalette, the file left right
// after the palette.
TEST(PcxWriterTest, TitleLoaderReadsItBack) {
  ScratchFolder folder;
  const Bytes pixels = TestPixels(kTitleWidth, kTitleHeight);
  Palette levels{};
  // DAC levels have six bits, so they stay within 0 to 63.
  for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = static_cast<std::uint8_t>(k % 64);
  Bytes bytes = WritePcx(kTitleWidth, kTitleHeight, pixels, WidenPalette(levels));
  // The byte after the palette shows whether the loader stopped at exactly the right place.
  bytes.push_back(kSentinel);
  HeadlessBackend backend;
  Display display(backend);
  ASSERT_EQ(display.SetVbeMode(), kVbeStatusOk);
  DataFile file;
  file.Open(folder.Write("kuviaa.dat", bytes));
  std::uint16_t bank = 0;
  Palettes palettes;
  LoadTitlePicture(file, display, bank, palettes);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), display.TitleMemory()));
  EXPECT_EQ(palettes.picture_palette, levels);
  EXPECT_EQ(ReadDataByte(file), kSentinel);
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Readers we did not write take the file for a 256-colour PCX and see the
// same colours at every pixel.
TEST(PcxWriterTest, OutsideReadersSeeTheSamePicture) {
  ScratchFolder folder;
  const int width = 129;
  const int height = 40;
  const Bytes pixels = TestPixels(width, height);
  const PcxPalette colours = TestColours();
  const std::string pcx = folder.Write("picture.pcx", WritePcx(width, height, pixels, colours));
  const std::string dir = folder.Path().string();
  // The command must write to the program's name plus ".ppm", since that is the file read back
  // below.
  struct Reader {
    std::string program;
    std::string command;
  };
  const Reader readers[] = {
      {"pcxtoppm", "pcxtoppm '" + pcx + "' > '" + dir + "/pcxtoppm.ppm' 2>/dev/null"},
      {"convert", "convert '" + pcx + "' -depth 8 '" + dir + "/convert.ppm'"},
  };
  int used = 0;
  for (const Reader& reader : readers) {
    if (!HaveTool(reader.program)) continue;
    SCOPED_TRACE(reader.program);
    ++used;
    ASSERT_EQ(std::system(reader.command.c_str()), 0) << reader.command;
    const Bytes ppm = testing::ReadWholeFile(dir + "/" + reader.program + ".ppm");
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ASSERT_GE(ppm.size(), header.size());
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + long(header.size())), header);
    ASSERT_EQ(ppm.size(), header.size() + pixels.size() * 3);
    for (std::size_t n = 0; n < pixels.size(); ++n) {
      for (std::size_t c = 0; c < 3; ++c) {
        // PPM has no palette, so each index is compared through its three colour bytes.
        ASSERT_EQ(ppm[header.size() + n * 3 + c], colours[std::size_t{pixels[n]} * 3 + c])
            << "pixel " << n;
      }
    }
  }
  if (used == 0) GTEST_SKIP() << "neither pcxtoppm nor convert is installed";
}

}  // namespace
}  // namespace vgashow
