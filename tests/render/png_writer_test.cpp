/*
 * Writes PNG files into scratch folders with WriteIndexedPng and WriteRgbPng and checks them in
 * two independent ways. Chunks walks the raw bytes to check the header and palette as stored,
 * while ReadRgb lets libpng decode the same file so that the colours can be compared. The pictures
 * come from seeded noise and, for indexed files, a palette of distinct colours, so a wrong pixel
 * shows up as a wrong colour. The remaining tests cover paths that cannot be written, arguments
 * that are refused, and the widening of DAC levels to 8 bits.
 */
#include "render/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/pictures_files.h"
#include "platform/display.h"

namespace vgashow {
namespace {

using testing::ReadWholeFile;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian number; the caller makes sure that four bytes are there from `at`. Each byte
// is widened before its shift, because a plain byte would become a signed int and 0x80 or more
// shifted by 24 would not fit. Bytes 00 00 01 4D give 333.
std::uint32_t Big32(const Bytes& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

struct Chunk {
  std::string type;
  Bytes data;
};

// The file's chunks, read by the format's rules without libpng.
std::vector<Chunk> Chunks(const Bytes& file) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return chunks;
  std::size_t at = 8;
  // Besides its data a chunk takes 12 bytes: length, type and CRC, four each. A 13-byte IHDR at 8
  // has its data at 16, and the next chunk starts at 33. The CRC is skipped, not checked.
  while (at + 12 <= file.size()) {
    const std::uint32_t length = Big32(file, at);
    // A length that runs past the end stops the walk before the copy could leave the file; the
    // chunks found so far are still returned.
    if (at + 12 + length > file.size()) break;
    Chunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    chunk.data.assign(file.begin() + static_cast<long>(at + 8),
                      file.begin() + static_cast<long>(at + 8 + length));
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

struct Decoded {
  int width = 0;
  int height = 0;
  Bytes rgb;
};

// Reads any PNG back as 8-bit RGB through libpng's simplified API.
Decoded ReadRgb(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    // Marks the test failed but lets it go on, so the empty result has to be caught by the
    // caller's check of the size.
    ADD_FAILURE() << "libpng cannot read " << path << ": " << image.message;
    return {};
  }
  // Has to be set before PNG_IMAGE_SIZE, which works out the buffer from it: three bytes a pixel,
  // with palette indices turned into colours.
  image.format = PNG_FORMAT_RGB;
  Decoded decoded{static_cast<int>(image.width), static_cast<int>(image.height),
                  Bytes(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "libpng cannot decode " << path << ": " << image.message;
    png_image_free(&image);
    return {};
  }
  return decoded;
}

// 256 different colours, so every decoded colour names one index.
std::array<std::uint8_t, 768> DistinctPalette() {
  std::array<std::uint8_t, 768> palette{};
  for (int n = 0; n < 256; ++n) {
    palette[n * 3] = static_cast<std::uint8_t>(n);
    palette[n * 3 + 1] = static_cast<std::uint8_t>(255 - n);
    palette[n * 3 + 2] = static_cast<std::uint8_t>((n * 37) & 0xFF);
  }
  return palette;
}

Bytes Noise(std::size_t count, std::uint32_t seed) {
  // The fixed seed repeats the same bytes on each run, and noise hardly compresses, so a large
  // picture stays a large file.
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() & 0xFF);
  return bytes;
}

TEST(PngWriterTest, IndexedFileHoldsTheIndicesAndTheWholePalette) {
  ScratchFolder folder;
  const std::filesystem::path path = folder.Path() / "indexed.png";
  const int width = 333;
  const int height = 17;
  const Bytes indices = Noise(static_cast<std::size_t>(width) * height, 1);
  const auto palette = DistinctPalette();
  WriteIndexedPng(path, width, height, indices.data(), palette);

  const std::vector<Chunk> chunks = Chunks(ReadWholeFile(path.string()));
  ASSERT_GE(chunks.size(), 4u);
  ASSERT_EQ(chunks[0].type, "IHDR");
  ASSERT_EQ(chunks[0].data.size(), 13u);
  EXPECT_EQ(Big32(chunks[0].data, 0), static_cast<std::uint32_t>(width));
  EXPECT_EQ(Big32(chunks[0].data, 4), static_cast<std::uint32_t>(height));
  EXPECT_EQ(chunks[0].data[8], 8) << "bit depth";
  EXPECT_EQ(chunks[0].data[9], 3) << "colour type";
  EXPECT_EQ(chunks[0].data[12], 0) << "interlace";
  const auto plte = std::find_if(chunks.begin(), chunks.end(),
                                 [](const Chunk& chunk) { return chunk.type == "PLTE"; });
  // Both asserts must come before the comparison, which reads as many bytes from the chunk as the
  // palette has.
  ASSERT_NE(plte, chunks.end());
  ASSERT_EQ(plte->data.size(), 768u) << "256 palette entries";
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), plte->data.begin()));
  EXPECT_EQ(chunks.back().type, "IEND");

  const Decoded decoded = ReadRgb(path);
  ASSERT_EQ(decoded.width, width);
  ASSERT_EQ(decoded.height, height);
  // Mismatches are counted so that a bad file gives one failure, not up to 333 * 17 * 3 = 16983 of
  // them.
  int wrong = 0;
  for (std::size_t n = 0; n < indices.size(); ++n) {
    for (std::size_t c = 0; c < 3; ++c) {
      wrong += decoded.rgb[n * 3 + c] != palette[indices[n] * 3 + c];
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PngWriterTest, RgbFileHoldsThePixels) {
  ScratchFolder folder;
  const std::filesystem::path path = folder.Path() / "rgb.png";
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1280, 960}, std::pair{7, 3}}) {
    const Bytes rgb = Noise(static_cast<std::size_t>(width) * height * 3, 2);
    WriteRgbPng(path, width, height, rgb.data());
    const std::vector<Chunk> chunks = Chunks(ReadWholeFile(path.string()));
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks[0].data[8], 8) << "bit depth";
    EXPECT_EQ(chunks[0].data[9], 2) << "colour type";
    const Decoded decoded = ReadRgb(path);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_TRUE(decoded.rgb == rgb) << width << "x" << height;
  }
}

TEST(PngWriterTest, APathInAMissingFolderThrowsNamingTheFile) {
  ScratchFolder folder;
  const std::filesystem::path path = folder.Path() / "no such folder" / "shot.png";
  // Twelve bytes serve both calls: 4x3 indices, then 2x2 pixels of three bytes.
  const Bytes pixels(12, 0);
  const auto palette = DistinctPalette();
  try {
    WriteIndexedPng(path, 4, 3, pixels.data(), palette);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
  }
  try {
    WriteRgbPng(path, 2, 2, pixels.data());
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PngWriterTest, AFullDiskThrows) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A large picture fails inside libpng's writes, a small one only when
  // the file is flushed at the end.
  const Bytes rgb = Noise(640 * 480 * 3, 3);
  // The heights come out as 480 and 3, so the one buffer is large enough for both.
  for (const int side : {640, 4}) {
    try {
      WriteRgbPng("/dev/full", side, side * 3 / 4, rgb.data());
      ADD_FAILURE() << "no exception at " << side;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
      EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
    }
  }
  // Clearing up after a failed write must not remove the device itself.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST(PngWriterTest, RefusesAnEmptyPicture) {
  ScratchFolder folder;
  const Bytes pixels(3, 0);
  EXPECT_THROW(WriteRgbPng(folder.Path() / "a.png", 0, 1, pixels.data()), std::invalid_argument);
  EXPECT_THROW(WriteRgbPng(folder.Path() / "a.png", 1, 1, nullptr), std::invalid_argument);
}

TEST(PngWriterTest, WidensTheDacAsTheDisplayDoes) {
  DacLevels dac{};
  for (std::size_t n = 0; n < dac.size(); ++n) dac[n] = static_cast<std::uint8_t>(n % 64);
  const auto rgb = WidenDac(dac);
  for (std::size_t n = 0; n < dac.size(); ++n) {
    // The top two of the six bits fill the low end, so the range reaches both ends: 63 gives 252 |
    // 3 = 255, and 32 gives 128 | 2 = 130.
    EXPECT_EQ(rgb[n], (dac[n] << 2) | (dac[n] >> 4)) << n;
  }
  EXPECT_EQ(rgb[63], 255);
  EXPECT_EQ(rgb[0], 0);
}

}  // namespace
}  // namespace vgashow
