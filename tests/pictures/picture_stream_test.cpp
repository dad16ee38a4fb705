#include "pictures/picture_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "support/record_types.h"

namespace vgashow {
namespace {

using testing::Append;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;
using testing::kEscapeColumns;
using testing::kEscapeColumnsWithPalette;
using testing::kEscapeRows;
using testing::kEscapeRowsWithPalette;
using testing::kRaw;
using testing::kRawWithPalette;
using testing::kThresholdColumns;
using testing::kThresholdColumnsWithPalette;
using testing::kThresholdRows;
using testing::kThresholdRowsWithPalette;

constexpr std::uint8_t kSentinel = 0x5A;

// The three ignored bytes, the type, the marker (types 0 to 7) and a
// palette when `palette` is given.
Bytes RecordStart(std::uint8_t type, std::uint8_t marker, const Palette* palette = nullptr) {
  Bytes bytes{0xDE, 0xAD, 0x99, type};
  if (type <= kThresholdColumns) bytes.push_back(marker);
  if (palette) bytes.insert(bytes.end(), palette->begin(), palette->end());
  return bytes;
}

Palette Ramp(std::uint8_t start) {
  Palette palette{};
  for (std::size_t k = 0; k < palette.size(); ++k)
    palette[k] = static_cast<std::uint8_t>((start + k) % 64);
  return palette;
}

class PictureStreamTest : public ::testing::Test {
 protected:
  // Opens a file of `bytes` for decoding.
  DataFile& Open(const Bytes& bytes) {
    file_.Open(folder_.Write("stream.dat", bytes));
    return file_;
  }
  void Decode() { DecodePicture(picture_, file_, palette_); }

  ScratchFolder folder_;
  DataFile file_;
  FrameBuffer picture_{};
  Palette palette_{};
};

struct WorkedExample {
  std::uint8_t type;
  std::uint8_t marker;
  Bytes data;
};

// Each example's pixels, then a file end: the rest of the picture is 0x1A.
TEST_F(PictureStreamTest, WorkedExamplesDecodeInRowOrder) {
  const Bytes escape{0x05, 0xC0, 0x03, 0x07, 0xC0, 0x01, 0xC0, 0xC0, 0xC0, 0x10, 0x09};
  const Bytes threshold{0x12, 0xF5, 0x07, 0xF1, 0xF8, 0xF0, 0xF8, 0xFF, 0x00};
  Bytes escape_pixels{0x05};
  escape_pixels.insert(escape_pixels.end(), 7, 0x07);
  escape_pixels.push_back(0xC0);
  escape_pixels.insert(escape_pixels.end(), 212, 0x09);
  Bytes threshold_pixels{0x12};
  threshold_pixels.insert(threshold_pixels.end(), 8, 0x07);
  threshold_pixels.push_back(0xF8);
  threshold_pixels.insert(threshold_pixels.end(), 18, 0x00);

  const Palette palette = Ramp(3);
  for (const WorkedExample& example : {WorkedExample{kEscapeRowsWithPalette, 0xC0, escape},
                                       WorkedExample{kEscapeRows, 0xC0, escape},
                                       WorkedExample{kThresholdRowsWithPalette, 0xF0, threshold},
                                       WorkedExample{kThresholdRows, 0xF0, threshold}}) {
    SCOPED_TRACE(static_cast<int>(example.type));
    const bool with_palette = testing::CarriesPalette(example.type);
    Bytes bytes = RecordStart(example.type, example.marker, with_palette ? &palette : nullptr);
    Append(bytes, example.data);
    palette_.fill(0x3F);
    Open(bytes);
    Decode();
    const Bytes& expected =
        testing::UsesEscapeCoding(example.type) ? escape_pixels : threshold_pixels;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture_.begin()));
    EXPECT_TRUE(std::all_of(picture_.begin() + static_cast<long>(expected.size()), picture_.end(),
                            [](std::uint8_t p) { return p == kEndOfFileByte; }));
    Palette unchanged;
    unchanged.fill(0x3F);
    EXPECT_EQ(palette_, with_palette ? palette : unchanged);
  }
}

TEST_F(PictureStreamTest, ColumnOrderRunsDownEachColumnFirst) {
  // Type 3 with escape 0xFF: every byte is a literal, pixel n marked at
  // n = 199, 200 and 63,999.
  Bytes bytes = RecordStart(kEscapeColumns, 0xFF);
  Bytes pixels(kScreenBytes, 0);
  pixels[199] = 1;
  pixels[200] = 2;
  pixels[63999] = 3;
  Append(bytes, pixels);
  bytes.push_back(kSentinel);
  Open(bytes);
  Decode();
  EXPECT_EQ(picture_[63680], 1);
  EXPECT_EQ(picture_[1], 2);
  EXPECT_EQ(picture_[63999], 3);
  EXPECT_EQ(std::count(picture_.begin(), picture_.end(), 0), 64000 - 3);
  EXPECT_EQ(ReadDataByte(file_), kSentinel);
}

TEST_F(PictureStreamTest, RawRecordsConsumeExactlyTheirBytes) {
  const Palette palette = Ramp(9);
  Bytes pixels(kScreenBytes);
  for (std::size_t n = 0; n < pixels.size(); ++n) pixels[n] = static_cast<std::uint8_t>(n * 7 / 3);
  for (std::uint8_t type : {kRawWithPalette, kRaw}) {
    SCOPED_TRACE(static_cast<int>(type));
    Bytes bytes = RecordStart(type, 0, type == kRawWithPalette ? &palette : nullptr);
    Append(bytes, pixels);
    EXPECT_EQ(bytes.size(), type == kRawWithPalette ? 4u + 768u + 64000u : 4u + 64000u);
    bytes.push_back(kSentinel);
    palette_.fill(1);
    picture_.fill(0xEE);
    Open(bytes);
    Decode();
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture_.begin()));
    Palette ones;
    ones.fill(1);
    EXPECT_EQ(palette_, type == kRawWithPalette ? palette : ones);
    EXPECT_EQ(ReadDataByte(file_), kSentinel);
  }
}

TEST_F(PictureStreamTest, TypesTenAndAboveAreFourBytesThatChangeNothing) {
  for (int type : {10, 12, 255}) {
    Bytes bytes = RecordStart(static_cast<std::uint8_t>(type), 0);
    bytes.push_back(kSentinel);
    picture_.fill(0x44);
    palette_.fill(0x22);
    Open(bytes);
    Decode();
    EXPECT_TRUE(
        std::all_of(picture_.begin(), picture_.end(), [](std::uint8_t p) { return p == 0x44; }));
    EXPECT_TRUE(
        std::all_of(palette_.begin(), palette_.end(), [](std::uint8_t l) { return l == 0x22; }));
    EXPECT_EQ(ReadDataByte(file_), kSentinel) << type;
  }
}

TEST_F(PictureStreamTest, EmptyRunsStoreNothing) {
  // Escape E, 0, E and threshold T, V >= T: then the pixels start at 0.
  Bytes escape = RecordStart(kEscapeRows, 0xC0);
  Append(escape, {0xC0, 0x00, 0xC0, 0x11});
  Bytes threshold = RecordStart(kThresholdRows, 0xF0);
  Append(threshold, {0xF0, 0xF3, 0x11});
  for (const Bytes& bytes : {escape, threshold}) {
    Open(bytes);
    Decode();
    EXPECT_EQ(picture_[0], 0x11);
    EXPECT_EQ(picture_[1], kEndOfFileByte);
  }
}

TEST_F(PictureStreamTest, RecordsBackToBackKeepTheLastPalette) {
  const Palette first = Ramp(1);
  Bytes bytes = RecordStart(kThresholdRowsWithPalette, 0x08, &first);
  // 64,000 pixels of 0x05 in runs of 250 (B - T + 3 = 250).
  for (int n = 0; n < 256; ++n) Append(bytes, {0x08 + 247, 0x05});
  Append(bytes, RecordStart(kEscapeRows, 0x80));
  Bytes literals(kScreenBytes, 0x06);
  Append(bytes, literals);
  bytes.push_back(kSentinel);
  Open(bytes);
  Decode();
  EXPECT_EQ(palette_, first);
  EXPECT_EQ(std::count(picture_.begin(), picture_.end(), 0x05), 64000);
  Decode();
  EXPECT_EQ(palette_, first);
  EXPECT_EQ(std::count(picture_.begin(), picture_.end(), 0x06), 64000);
  EXPECT_EQ(ReadDataByte(file_), kSentinel);
}

TEST_F(PictureStreamTest, FileEndingAfterThePaletteGivesEndOfFileBytesThroughout) {
  const Palette palette = Ramp(0);
  picture_.fill(0);
  Open(RecordStart(kEscapeRowsWithPalette, 0x41, &palette));
  Decode();
  EXPECT_EQ(palette_, palette);
  EXPECT_EQ(std::count(picture_.begin(), picture_.end(), kEndOfFileByte), 64000);
}

TEST_F(PictureStreamTest, ShortPaletteIsCompletedWithEndOfFileBytes) {
  Bytes bytes = RecordStart(kThresholdColumnsWithPalette, 0x30);
  Append(bytes, {1, 2, 3});
  Open(bytes);
  Decode();
  EXPECT_EQ(palette_[2], 3);
  EXPECT_TRUE(
      std::all_of(palette_.begin() + 3, palette_.end(), [](std::uint8_t l) { return l == 0x1A; }));
  EXPECT_EQ(std::count(picture_.begin(), picture_.end(), kEndOfFileByte), 64000);
}

// A raw record cut short, into a buffer that held another picture: the
// pixels the file has, then 0x1A to the end, and nothing of the picture
// before; type 8 cut inside its palette gets 0x1A for the rest of it too.
TEST_F(PictureStreamTest, RawRecordCutShortCompletesWithEndOfFileBytes) {
  struct Case {
    std::uint8_t type;
    std::size_t palette_bytes;  // of the record's palette in the file
    std::size_t pixel_bytes;    // of its pixels in the file
  };
  const Case cases[] = {{9, 0, 0},     {9, 0, 1},      {9, 0, 40000},
                        {9, 0, 63999}, {8, 768, 1000}, {8, 100, 0}};
  const Palette palette = Ramp(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int{c.type} << ", " << c.palette_bytes
                                      << " palette bytes, " << c.pixel_bytes << " pixels");
    Bytes bytes = RecordStart(c.type, 0);
    bytes.insert(bytes.end(), palette.begin(),
                 palette.begin() + static_cast<std::ptrdiff_t>(c.palette_bytes));
    for (std::size_t n = 0; n < c.pixel_bytes; ++n) {
      bytes.push_back(static_cast<std::uint8_t>(n % 251));
    }
    picture_.fill(kSentinel);
    palette_.fill(kSentinel);
    Open(bytes);
    Decode();
    for (std::size_t n = 0; n < kScreenBytes; ++n) {
      const std::uint8_t expected =
          n < c.pixel_bytes ? static_cast<std::uint8_t>(n % 251) : kEndOfFileByte;
      ASSERT_EQ(picture_[n], expected) << "pixel " << n;
    }
    for (std::size_t k = 0; k < palette_.size(); ++k) {
      const std::uint8_t expected =
          c.type == kRaw ? kSentinel : (k < c.palette_bytes ? palette[k] : kEndOfFileByte);
      ASSERT_EQ(palette_[k], expected) << "palette byte " << k;
    }
    file_.Close();
  }
}

// Runs that reach past the last pixel store nothing outside the picture,
// consume all their bytes and end the record.
TEST_F(PictureStreamTest, RunPastTheLastPixelEndsTheRecord) {
  struct Case {
    std::uint8_t type;
    std::uint8_t marker;
    Bytes run;
  };
  const Case cases[] = {
      {kEscapeRows, 0xC0, {0xC0, 0xC0, 0xC0, 0xC0, 0x20, 0x07}},  // escape run of 612
      {kEscapeColumns, 0xC0, {0xC0, 0xC0, 0xC0, 0xC0, 0x20, 0x07}},
      {kThresholdRows, 0x10, {0xFF, 0x07}},  // threshold run of 242
      {kThresholdColumns, 0x10, {0xFF, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Bytes bytes = RecordStart(c.type, c.marker);
    bytes.insert(bytes.end(), kScreenBytes - 1, 0x03);  // 63,999 literals
    Append(bytes, c.run);
    bytes.push_back(kSentinel);
    Open(bytes);
    Decode();
    EXPECT_EQ(picture_[63999], 0x07);
    EXPECT_EQ(std::count(picture_.begin(), picture_.end(), 0x03), 63999);
    EXPECT_EQ(ReadDataByte(file_), kSentinel);
  }
}

// A hostile record: one escape run of a million extra escape bytes.
TEST_F(PictureStreamTest, MaximalEscapeRunIsReadWholeAndClipped) {
  Bytes bytes = RecordStart(kEscapeColumnsWithPalette, 0xFF);
  bytes.push_back(0xFF);
  bytes.insert(bytes.end(), 1'000'000, 0xFF);
  Append(bytes, {0xFE, 0x44, kSentinel});
  Open(bytes);
  Decode();
  EXPECT_EQ(std::count(picture_.begin(), picture_.end(), 0x44), 64000);
  EXPECT_EQ(ReadDataByte(file_), kSentinel);
}

// With a marker of 0x1A the bytes past the file's end would extend an
// escape run for ever or make empty threshold runs: the record ends at the
// file's end, its pixels so far kept and the rest 0x1A.
TEST_F(PictureStreamTest, MarkerOfEndOfFileByteEndsAtTheFilesEnd) {
  struct Case {
    std::uint8_t type;
    Bytes data;
  };
  const Case cases[] = {
      {kEscapeRows, {0x01, 0x02, 0x1A, 0x1A}},  // in the middle of the escape bytes
      {kEscapeColumns, {0x01, 0x02, 0x1A}},
      {kEscapeRows, {0x01, 0x02, 0x1A, 0x05}},  // before the run's value
      {kThresholdRows, {0x01, 0x02, 0x1A}},     // before a threshold run's value
      {kThresholdColumns, {0x01, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data));
    Bytes bytes = RecordStart(c.type, 0x1A);
    Append(bytes, c.data);
    Open(bytes);
    picture_.fill(0);
    Decode();
    const std::size_t second = testing::RunsInColumns(c.type) ? 320 : 1;
    EXPECT_EQ(picture_[0], 0x01);
    EXPECT_EQ(picture_[second], 0x02);
    EXPECT_EQ(std::count(picture_.begin(), picture_.end(), kEndOfFileByte), 64000 - 2);
  }
}

TEST_F(PictureStreamTest, ThresholdBelowEndOfFileByteFillsWithRunsOfIt) {
  // T = 0x10: every missing byte pair is a run of 0x1A - 0x10 = 10 pixels.
  Bytes bytes = RecordStart(kThresholdColumns, 0x10);
  Append(bytes, {0x01});
  Open(bytes);
  Decode();
  EXPECT_EQ(picture_[0], 0x01);
  EXPECT_EQ(std::count(picture_.begin(), picture_.end(), kEndOfFileByte), 63999);
}

// A file read record by record: the first record the file ends in is one
// note naming the file, the record and the byte where the file ended, and
// so is the first record of a type no decoder reads; whole records say
// nothing, and a file says at most one thing.
TEST_F(PictureStreamTest, ARecordCutShortOrOfNoTypeIsOneNoteNamingFileRecordAndByte) {
  const Bytes raw_start = RecordStart(kRaw, 0);
  Bytes whole = raw_start;
  whole.resize(raw_start.size() + kScreenBytes, 0x11);
  Bytes two_whole = whole;
  Append(two_whole, whole);
  Bytes second_cut = whole;
  Append(second_cut, Bytes(whole.begin(), whole.begin() + 1000));
  Bytes no_type = whole;
  Append(no_type, RecordStart(12, 0));
  Append(no_type, whole);
  struct Case {
    const char* name;
    Bytes bytes;
    int records;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"two whole records", two_whole, 2, {}},
      {"empty", {}, 3, {"record 1 is cut short: the file ends at byte 0"}},
      {"cut in the second", second_cut, 3, {"record 2 is cut short: the file ends at byte 65004"}},
      {"a type 12 second",
       no_type,
       3,
       {"record 2 has type 12 at byte 64007, which is no picture type (0 "
        "to 9): the picture is left as it was"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConsole notes;
    Open(c.bytes).SetNotes(&notes);
    for (int n = 0; n < c.records; ++n) Decode();
    // The file was opened by its whole path, which the note gives.
    std::vector<std::string> expected;
    for (const std::string& note : c.notes)
      expected.push_back("vgashow: " + file_.Name() + ": " + note);
    EXPECT_EQ(notes.notes, expected);
  }
}

TEST_F(PictureStreamTest, ChannelFormFillsPicturePalette) {
  DataChannels channels;
  Palettes palettes;
  const Palette palette = Ramp(5);
  Bytes bytes = RecordStart(kRawWithPalette, 0, &palette);
  bytes.insert(bytes.end(), kScreenBytes, 0x21);
  OpenChannel(channels, folder_.Write("channel.dat", bytes), 2);
  DecodePicture(picture_, channels, 2, palettes);
  EXPECT_EQ(palettes.picture_palette, palette);
  EXPECT_EQ(palettes.current_palette, Palette{});
  EXPECT_EQ(picture_[12345], 0x21);
}

TEST_F(PictureStreamTest, ShortChannelPaletteIsFilledWithEndOfFileBytes) {
  DataChannels channels;
  OpenChannel(channels, folder_.Write("palette.dat", {1, 2, 3, 4, 5}), 2);
  Palettes palettes;
  LoadChannelPalette(channels, 2, palettes);
  EXPECT_EQ(palettes.picture_palette[0], 1);
  EXPECT_EQ(palettes.picture_palette[4], 5);
  for (std::size_t k = 5; k < 768; ++k) ASSERT_EQ(palettes.picture_palette[k], 0x1A) << k;
  EXPECT_EQ(palettes.current_palette, Palette{});
}

}  // namespace
}  // namespace vgashow
