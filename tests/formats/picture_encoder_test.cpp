/*
 * Round-trips pictures through EncodePictureRecord and DecodePicture, and holds the size functions
 * and the smallest-record pick to the lengths really encoded. StressPictures supplies pictures
 * that are hard or easy to code, and the fixture's Decode writes a record to a scratch file and
 * reads it back. LayoutOfType tells the tests what to expect of a type: its coding, its pixel
 * order and whether it carries a palette.
 */
#include "formats/picture_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "pictures/picture_stream.h"

namespace vgashow {
namespace {

using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSentinel = 0x5A;

struct NamedPicture {
  std::string name;
  FrameBuffer pixels{};
};

FrameBuffer Flat(std::uint8_t value) {
  FrameBuffer picture{};
  picture.fill(value);
  return picture;
}

// The fixed seed makes the same picture on every run, so a failure can be repeated. The pixel
// comes from the top byte because the low bits of such a generator repeat after short periods; the
// unsigned arithmetic wraps by design.
FrameBuffer Noise() {
  FrameBuffer picture{};
  std::uint32_t state = 2024;
  for (std::uint8_t& pixel : picture) {
    state = state * 1664525u + 1013904223u;
    pixel = static_cast<std::uint8_t>(state >> 24);
  }
  return picture;
}

// Every value 0 to 255, first alone, then in runs of 1 to 8 and of 255 to
// 262 (around the longest runs of both codings), in rows and so across row
// ends; the rest in stripes one column wide, long runs in column order.
FrameBuffer EveryValue() {
  FrameBuffer picture{};
  std::size_t n = 0;
  for (int value = 0; value < 256; ++value) picture[n++] = static_cast<std::uint8_t>(value);
  for (std::size_t length : {1, 2, 3, 4, 5, 6, 7, 8, 255, 256, 257, 258, 259, 260, 261, 262}) {
    // Short runs step through all 256 values; long ones step by 37 and so take seven values, 255
    // down to 33. The runs end at pixel 23948, well below the 40'000 bound that keeps room for the
    // stripes. Each pass ends on a value other than 255, so its last run cannot merge with the
    // first run of the next pass.
    for (int step = 0; step < 256 && n + length <= 40'000; step += length > 8 ? 37 : 1) {
      const auto value = static_cast<std::uint8_t>(255 - step);
      for (std::size_t k = 0; k < length; ++k) picture[n++] = value;
    }
  }
  for (; n < picture.size(); ++n) picture[n] = static_cast<std::uint8_t>(n % kScreenWidth);
  return picture;
}

// Long runs in both orders: bands of rows, one of them longer than 258 in
// rows but broken every pixel in columns, and a last row that ends in 255.
FrameBuffer LongRuns() {
  FrameBuffer picture{};
  for (std::size_t n = 0; n < picture.size(); ++n) {
    const std::size_t row = n / kScreenWidth;
    const std::size_t column = n % kScreenWidth;
    if (row < 50) {
      picture[n] = 0xC0;
    } else if (row < 100) {
      // Each row is one run, but going down a column the value changes at every step.
      picture[n] = row % 2 == 0 ? 0xFF : 0x1A;
    } else if (row < 150) {
      picture[n] = column < 160 ? 0x00 : 0xFE;
    } else {
      picture[n] = static_cast<std::uint8_t>(row);
    }
  }
  // The last pixel comes last in both row and column order, so either way the data ends in a lone
  // 255 after another value.
  picture[picture.size() - 1] = 0xFF;
  return picture;
}

std::vector<NamedPicture> StressPictures() {
  return {{"flat 0", Flat(0)}, {"flat 0x41", Flat(0x41)},     {"flat 0xff", Flat(0xFF)},
          {"noise", Noise()},  {"every value", EveryValue()}, {"long runs", LongRuns()}};
}

Palette TestPalette() {
  Palette palette{};
  // The % 64 keeps the levels in the DAC's range of 0 to 63: entry 12 is 61, entry 13 wraps to 2.
  for (std::size_t k = 0; k < palette.size(); ++k)
    palette[k] = static_cast<std::uint8_t>((k * 5 + 1) % 64);
  return palette;
}

class PictureEncoderTest : public ::testing::Test {
 protected:
  // Decodes one record of `record`, checks that exactly its bytes were
  // consumed and returns the picture.
  FrameBuffer Decode(const Bytes& record, Palette& palette) {
    Bytes bytes = record;
    bytes.push_back(kSentinel);
    DataFile file;
    file.Open(folder_.Write("record.dat", bytes));
    FrameBuffer picture{};
    // Pixels the decoder does not write stay 0x77. The test of types 10 and above relies on this
    // value to see that nothing was drawn.
    picture.fill(0x77);
    DecodePicture(picture, file, palette);
    EXPECT_EQ(ReadDataByte(file), kSentinel) << "record not consumed exactly";
    return picture;
  }

  // One folder per test; each Decode call writes record.dat in it again.
  ScratchFolder folder_;
};

// Markers that sit on the edges of both codings, and values the pictures
// hold.
const std::vector<std::uint8_t> kMarkers{0x00, 0x01, 0x1A, 0x41, 0xC0, 0xFE, 0xFF};

TEST_F(PictureEncoderTest, EveryTypeRoundTrips) {
  const Palette palette = TestPalette();
  for (const NamedPicture& picture : StressPictures()) {
    for (std::uint8_t type = 0; type <= kLastPictureType; ++type) {
      const RecordLayout layout = LayoutOfType(type);
      const bool coded = layout.coding != PictureCoding::kRaw;
      // The marker makes no difference to the raw types' layout, so one pass is enough for them.
      // The conditional yields a temporary vector, which the range-for keeps alive for the whole
      // loop.
      for (std::uint8_t marker : coded ? kMarkers : std::vector<std::uint8_t>{0}) {
        SCOPED_TRACE(picture.name + ", type " + std::to_string(type) + ", marker " +
                     std::to_string(marker));
        const bool holds_255 =
            std::find(picture.pixels.begin(), picture.pixels.end(), 0xFF) != picture.pixels.end();
        // A threshold of 255 cannot code a picture that holds 255. The encoder reports that by
        // throwing, the size function by returning 0, and both answers are checked.
        if (layout.coding == PictureCoding::kThreshold && marker == 0xFF && holds_255) {
          EXPECT_THROW(EncodePictureRecord(picture.pixels, palette, type, marker),
                       std::invalid_argument);
          EXPECT_EQ(PictureRecordBytes(picture.pixels, type, marker), 0u);
          continue;
        }
        const Bytes record = EncodePictureRecord(picture.pixels, palette, type, marker);
        EXPECT_EQ(record.size(), PictureRecordBytes(picture.pixels, type, marker));
        Palette decoded_palette{};
        // A fill that differs from TestPalette shows whether the decoder wrote the palette:
        // records without one must leave every entry at 0x3F.
        decoded_palette.fill(0x3F);
        ASSERT_EQ(Decode(record, decoded_palette), picture.pixels);
        Palette untouched{};
        untouched.fill(0x3F);
        EXPECT_EQ(decoded_palette, layout.carries_palette ? palette : untouched);
      }
    }
  }
}

TEST_F(PictureEncoderTest, ThresholdOf255CodesPicturesWithout255) {
  FrameBuffer picture = EveryValue();
  // With 255 turned into 254, the marker that EveryTypeRoundTrips expects to be refused has to
  // work for the threshold types.
  for (std::uint8_t& pixel : picture) pixel = pixel == 0xFF ? 0xFE : pixel;
  Palette palette{};
  for (int type = 4; type <= 7; ++type) {
    const Bytes record =
        EncodePictureRecord(picture, TestPalette(), static_cast<std::uint8_t>(type), 0xFF);
    EXPECT_EQ(Decode(record, palette), picture) << type;
  }
}

TEST_F(PictureEncoderTest, TypesTenAndAboveAreTheFourByteRecord) {
  const FrameBuffer picture = Noise();
  for (int type : {10, 12, 255}) {
    const Bytes record =
        EncodePictureRecord(picture, TestPalette(), static_cast<std::uint8_t>(type), 0x33);
    // The record is three zero bytes and the type; the marker 0x33 leaves no trace in it. Decoding
    // it must change neither picture nor palette.
    EXPECT_EQ(record, (Bytes{0, 0, 0, static_cast<std::uint8_t>(type)}));
    EXPECT_EQ(PictureRecordBytes(picture, static_cast<std::uint8_t>(type)), 4u);
    Palette palette{};
    EXPECT_EQ(Decode(record, palette), Flat(0x77));
    EXPECT_EQ(palette, Palette{});
  }
}

// The pick round-trips, is as long as it says, and is never longer than
// the same picture in any type of its kind with any marker.
TEST_F(PictureEncoderTest, SmallestPickIsNeverLargerThanAnyType) {
  const Palette palette = TestPalette();
  for (const NamedPicture& picture : StressPictures()) {
    for (bool with_palette : {true, false}) {
      SCOPED_TRACE(picture.name + (with_palette ? ", palette" : ", no palette"));
      const PictureRecordChoice choice = SmallestPictureRecord(picture.pixels, with_palette);
      EXPECT_EQ(LayoutOfType(choice.type).carries_palette, with_palette);
      // A null palette asks for a record of a type that carries none.
      const Bytes record =
          EncodeSmallestPictureRecord(picture.pixels, with_palette ? &palette : nullptr);
      EXPECT_EQ(record.size(), choice.bytes);
      EXPECT_EQ(record[3], choice.type);
      Palette decoded_palette{};
      ASSERT_EQ(Decode(record, decoded_palette), picture.pixels);
      if (with_palette) {
        EXPECT_EQ(decoded_palette, palette);
      }
      for (std::uint8_t type = 0; type <= kLastPictureType; ++type) {
        // Types of the other kind differ by the palette bytes, so comparing lengths with them
        // would say nothing about the coding.
        if (LayoutOfType(type).carries_palette != with_palette) continue;
        const PictureRecordChoice of_type = SmallestRecordOfType(picture.pixels, type);
        EXPECT_LE(choice.bytes, of_type.bytes) << int{type};
        EXPECT_EQ(of_type.bytes, PictureRecordBytes(picture.pixels, type, of_type.marker));
        for (std::uint8_t marker : kMarkers) {
          const std::size_t bytes = PictureRecordBytes(picture.pixels, type, marker);
          // Zero means that this marker cannot code the picture, not that the record is empty, so
          // it must stay out of the comparison.
          if (bytes > 0) {
            EXPECT_LE(of_type.bytes, bytes) << int{type} << " " << int{marker};
          }
        }
      }
    }
  }
}

TEST_F(PictureEncoderTest, SmallestPickSuitsThePicture) {
  // One colour codes to a few hundred bytes; noise has nothing to gain
  // over the raw record; stripes down the columns code best in columns.
  EXPECT_LT(SmallestPictureRecord(Flat(0x41), false).bytes, 600u);
  const PictureRecordChoice noise = SmallestPictureRecord(Noise(), true);
  EXPECT_EQ(noise.type, 8);
  // Four bytes of header, 768 of palette and 64000 pixels make 64772.
  EXPECT_EQ(noise.bytes, 4u + 768u + 64000u);
  FrameBuffer stripes{};
  // Neighbours in a row differ, while a column holds a single value from top to bottom.
  for (std::size_t n = 0; n < stripes.size(); ++n)
    stripes[n] = static_cast<std::uint8_t>(n % kScreenWidth);
  EXPECT_EQ(LayoutOfType(SmallestPictureRecord(stripes, false).type).order, PixelOrder::kColumns);
}

TEST(PictureLayoutTest, TypesAndLayoutsMatch) {
  for (std::uint8_t type = 0; type <= kLastPictureType; ++type)
    EXPECT_EQ(TypeOfLayout(LayoutOfType(type)), type);
  EXPECT_EQ(LayoutOfType(5).coding, PictureCoding::kThreshold);
  EXPECT_EQ(LayoutOfType(5).order, PixelOrder::kColumns);
  EXPECT_TRUE(LayoutOfType(5).carries_palette);
  EXPECT_FALSE(LayoutOfType(2).carries_palette);
  // Type 10 has no layout, although EncodePictureRecord accepts it and writes the bare four-byte
  // record.
  EXPECT_THROW(LayoutOfType(10), std::invalid_argument);
}

}  // namespace
}  // namespace vgashow
