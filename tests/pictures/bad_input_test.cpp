// Truncated, oversized, random and hostile files through both picture
// readers. Under the sanitizer build any read or write outside a buffer
// fails here; every case must also finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "formats/pcx_writer.h"
#include "formats/picture_encoder.h"
#include "pictures/picture_stream.h"
#include "pictures/title_picture.h"
#include "support/headless_backend.h"

namespace vgashow {
namespace {

using testing::Append;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSentinel = 0x5A;

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// A picture with runs of every kind: short and long, across row ends,
// values on both sides of any marker.
FrameBuffer BusyPicture() {
  FrameBuffer picture{};
  const Bytes noise = RandomBytes(picture.size(), 7);
  for (std::size_t n = 0; n < picture.size(); ++n) {
    picture[n] = n % 1000 < 700 ? static_cast<std::uint8_t>(n / 700) : noise[n];
  }
  return picture;
}

class BadStreamTest : public ::testing::Test {
 protected:
  DataFile& Open(const Bytes& bytes) {
    file_.Open(folder_.Write("stream.dat", bytes));
    return file_;
  }

  ScratchFolder folder_;
  DataFile file_;
  FrameBuffer picture_{};
  Palette palette_{};
};

// A record cut anywhere, header, marker, palette or pixels, completes as
// though the rest were 0x1A: every pixel and palette byte is either the
// original or 0x1A.
TEST_F(BadStreamTest, TruncatedRecordsCompleteWithEndOfFileBytes) {
  const FrameBuffer original = BusyPicture();
  Palette original_palette{};
  for (std::size_t k = 0; k < original_palette.size(); ++k)
    original_palette[k] = static_cast<std::uint8_t>(k % 61);
  for (std::uint8_t type = 0; type <= kLastPictureType; ++type) {
    for (std::uint8_t marker : {std::uint8_t{0x1A}, SmallestRecordOfType(original, type).marker}) {
      const Bytes record = EncodePictureRecord(original, original_palette, type, marker);
      for (std::size_t cut : {std::size_t{2}, std::size_t{4}, std::size_t{5}, std::size_t{300},
                              record.size() / 2, record.size() - 1}) {
        SCOPED_TRACE("type " + std::to_string(type) + " marker " + std::to_string(marker) +
                     " cut " + std::to_string(cut));
        picture_.fill(0xEE);
        palette_.fill(0xEE);
        Open(Bytes(record.begin(), record.begin() + static_cast<long>(cut)));
        DecodePicture(picture_, file_, palette_);
        if (type >= 8 || cut < 4) continue;  // 0x1A as the type: a four-byte record
        for (std::size_t n = 0; n < picture_.size(); ++n) {
          ASSERT_TRUE(picture_[n] == original[n] || picture_[n] == kEndOfFileByte) << n;
        }
        if (LayoutOfType(type).carries_palette) {
          for (std::size_t k = 0; k < palette_.size(); ++k) {
            ASSERT_TRUE(palette_[k] == original_palette[k] || palette_[k] == kEndOfFileByte) << k;
          }
        }
      }
    }
  }
}

// Records whose every run is as long as the coding allows: the run that
// reaches past the last pixel is clipped, its bytes consumed and the
// record ends there.
TEST_F(BadStreamTest, MaximalRunsEndTheRecordAtTheLastPixel) {
  struct Case {
    std::string name;
    std::uint8_t type;
    std::uint8_t marker;
    Bytes item;
  };
  const Case cases[] = {
      {"escape 0xFF, runs of 258", 3, 0xFF, {0xFF, 0xFE, 0x07}},
      {"escape 0x01, runs of 260", 2, 0x01, {0x01, 0x01, 0xFF, 0x07}},
      {"escape value runs of 254", 0, 0xFF, {0xFF, 0xFE, 0xFF}},
      {"threshold 0, runs of 255", 6, 0x00, {0xFF, 0x07}},
      {"threshold 0xF0, runs of 18", 5, 0xF0, {0xFF, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes{0, 0, 0, c.type, c.marker};
    if (LayoutOfType(c.type).carries_palette) bytes.insert(bytes.end(), kDacBytes, 0x3F);
    // Far more than 64,000 pixels' worth.
    for (std::size_t n = 0; n < kScreenBytes / 2; n += c.item.size()) Append(bytes, c.item);
    Open(bytes);
    DecodePicture(picture_, file_, palette_);
    const std::uint8_t value = c.item.back();
    EXPECT_EQ(std::count(picture_.begin(), picture_.end(), value), 64000);
    // The next record starts right after the run that crossed the end:
    // with the items' bytes in step, its first bytes are an item's start.
    const std::uint8_t next = ReadDataByte(file_);
    EXPECT_EQ(next, c.item.front());
  }
}

// Every threshold run of a record cut short reaches past the file's end;
// with each threshold up to 0x1A the file's end makes runs of 0x1A - T,
// empty ones at 0x1A, which must still end.
TEST_F(BadStreamTest, ThresholdRunsPastTheFileEnd) {
  for (int threshold = 0; threshold <= 0x1A; ++threshold) {
    SCOPED_TRACE(threshold);
    Bytes bytes{0, 0, 0, 7, static_cast<std::uint8_t>(threshold), 0xFF};
    Open(bytes);
    DecodePicture(picture_, file_, palette_);
    EXPECT_EQ(std::count(picture_.begin(), picture_.end(), kEndOfFileByte), 64000);
  }
}

// Files of random bytes decode record after record and end; past the end
// of the file the records are four-byte ones of type 0x1A.
TEST_F(BadStreamTest, RandomFilesDecodeAndEnd) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    Open(RandomBytes(300'000, seed));
    for (int record = 0; record < 12; ++record) DecodePicture(picture_, file_, palette_);
  }
}

// Records the window onto display memory and what it is moved to.
class MovesWindow final : public TitleWindow {
 public:
  explicit MovesWindow(Display& display) : inner_(display) {}
  void MoveTo(std::uint16_t position) override {
    positions.push_back(position);
    inner_.MoveTo(position);
  }
  std::uint8_t* Bytes() override { return inner_.Bytes(); }
  std::size_t ByteCount() const override { return inner_.ByteCount(); }
  std::vector<std::uint16_t> positions;

 private:
  DisplayTitleWindow inner_;
};

class BadTitleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(display_.SetVbeMode(), kVbeStatusOk); }
  MovesWindow& Load(const Bytes& bytes) {
    file_.Open(folder_.Write("kuviaa.dat", bytes));
    bank_ = 0;
    LoadTitlePicture(file_, window_, bank_, palettes_);
    return window_;
  }
  const std::uint8_t* Memory() const { return display_.TitleMemory(); }

  ScratchFolder folder_;
  HeadlessBackend backend_;
  Display display_{backend_};
  MovesWindow window_{display_};
  DataFile file_;
  std::uint16_t bank_ = 0;
  Palettes palettes_;
};

Bytes PatternTitle() {
  Bytes pixels(kTitleBytes);
  for (std::size_t n = 0; n < pixels.size(); ++n)
    pixels[n] = static_cast<std::uint8_t>((n / 640 + n % 640 / 50) * 9);
  PcxPalette palette{};
  for (std::size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<std::uint8_t>(k);
  return WritePcx(kTitleWidth, kTitleHeight, pixels, palette);
}

// Rows 0 to 478 of 640 literals, then row 479: 639 literals and a run of
// 63 that begins at the last pixel of the picture.
TEST_F(BadTitleTest, RunOfSixtyThreeAtTheLastPixel) {
  Bytes bytes(128, 0);
  bytes.insert(bytes.end(), kTitleBytes - 1, 0x21);
  Append(bytes, {0xFF, 0x42, 0x0C});
  bytes.insert(bytes.end(), kDacBytes, 0x80);
  bytes.push_back(kSentinel);
  const MovesWindow& window = Load(bytes);
  EXPECT_EQ(Memory()[kTitleBytes - 2], 0x21);
  EXPECT_EQ(Memory()[kTitleBytes - 1], 0x42);
  // The second pixel of the run is due in bank 75, past display memory.
  ASSERT_EQ(window.positions.size(), 75u);
  EXPECT_EQ(window.positions.back(), 75);
  EXPECT_EQ(palettes_.picture_palette[767], 32);
  EXPECT_EQ(ReadDataByte(file_), kSentinel);
}

// A title cut in the header, inside the image, between a count byte and
// its value, in the marker or in the palette: the rest is 0x1A, pixels
// and palette (0x1A >> 2 = 6), and the window still steps to the end.
TEST_F(BadTitleTest, TruncatedTitlesCompleteWithEndOfFileBytes) {
  const Bytes whole = PatternTitle();
  const std::size_t image_end = whole.size() - kDacBytes - 1;
  std::size_t count_byte = 128;
  while ((whole[count_byte] & 0xC0) != 0xC0) ++count_byte;
  for (std::size_t cut : {std::size_t{60}, std::size_t{128}, count_byte + 1, whole.size() / 2,
                          image_end, image_end + 100}) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(display_.SetVbeMode(), kVbeStatusOk);
    window_.positions.clear();
    Load(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_EQ(window_.positions.size(), 74u);
    if (cut < image_end) {
      EXPECT_EQ(Memory()[kTitleBytes - 1], kEndOfFileByte);
      EXPECT_EQ(palettes_.picture_palette[0], 6);
    }
    EXPECT_EQ(palettes_.picture_palette[767], 6);
  }
}

// A file that ends after a run crossed row 0's end by 10: the missing
// bytes are one pixel each, so the rest of row 1 and every row after it
// are 0x1A, and the last 10 of them are due past display memory.
TEST_F(BadTitleTest, FileEndingAfterACrossingRun) {
  Bytes bytes(128, 0);
  bytes.insert(bytes.end(), 630, 0x21);
  Append(bytes, {0xC0 | 20, 0x22, 0x23, 0x23, 0x23, 0x23, 0x23});
  const MovesWindow& window = Load(bytes);
  EXPECT_EQ(Memory()[649], 0x22);
  EXPECT_EQ(Memory()[654], 0x23);
  EXPECT_EQ(std::count(Memory() + 655, Memory() + kTitleBytes, kEndOfFileByte),
            static_cast<long>(kTitleBytes - 655));
  EXPECT_EQ(window.positions.size(), 75u);
}

// Random bytes and a file of nothing but 0xFF (runs of 63 crossing every
// row's end) draw their pixels and drop those past display memory.
TEST_F(BadTitleTest, RandomAndHostileFilesEnd) {
  const Bytes all_runs(400'000, 0xFF);
  const MovesWindow& window = Load(all_runs);
  // Each row takes eleven runs of 63: 693 pixels, 480 rows of them.
  EXPECT_EQ(window.positions.size(), 480u * 693u / 4096u);
  EXPECT_EQ(std::count(Memory(), Memory() + kTitleBytes, 0xFF), static_cast<long>(kTitleBytes));
  for (std::uint32_t seed : {5u, 6u}) {
    ASSERT_EQ(display_.SetVbeMode(), kVbeStatusOk);
    Load(RandomBytes(500'000, seed));
    Load(RandomBytes(1'000, seed));
  }
}

}  // namespace
}  // namespace vgashow
