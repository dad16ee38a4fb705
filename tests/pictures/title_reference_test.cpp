// The title loader against a plain reading of the format, byte by byte, on
// random files: the loader's fast paths must give exactly what the slow
// reading gives, pixel for pixel, move for move.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "data/channels.h"
#include "fixtures/pictures_files.h"
#include "pictures/title_picture.h"
#include "screen/palette.h"

namespace vgashow {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct TitleResult {
  Bytes memory = Bytes(kTitleBytes, 0);
  std::vector<std::uint16_t> moves;
  Palette palette{};
};

// Reads `file` from `at` as the loader must: one byte at a time, 0x1A past
// the end, each row until it holds 640 pixels or more, the window moved
// each time a pixel falls due in the next 4 KB bank, pixels past display
// memory dropped, then the marker and the palette shifted to 6 bits.
TitleResult ReferenceTitle(const Bytes& file, std::size_t& at) {
  const auto next = [&]() -> std::uint8_t {
    const std::uint8_t byte = at < file.size() ? file[at] : kEndOfFileByte;
    ++at;
    return byte;
  };
  TitleResult result;
  std::size_t pixel = 0;
  const auto store = [&](std::uint8_t value) {
    if (pixel > 0 && pixel % kWindowBytes == 0)
      result.moves.push_back(static_cast<std::uint16_t>(pixel / kWindowBytes));
    if (pixel < kTitleBytes) result.memory[pixel] = value;
    ++pixel;
  };
  for (int n = 0; n < 128; ++n) next();
  for (int row = 0; row < kTitleHeight; ++row) {
    int count = 0;
    while (count < kTitleWidth) {
      const std::uint8_t byte = next();
      if (byte >= 0xC0) {
        const int length = byte & 0x3F;
        const std::uint8_t value = next();
        for (int k = 0; k < length; ++k) store(value);
        count += length;
      } else {
        store(byte);
        ++count;
      }
    }
  }
  next();
  for (std::uint8_t& level : result.palette) level = static_cast<std::uint8_t>(next() >> 2);
  return result;
}

class MemoryWindow final : public TitleWindow {
 public:
  void MoveTo(std::uint16_t position) override {
    moves.push_back(position);
    position_ = position;
  }
  std::uint8_t* Bytes() override {
    return Start() < kTitleBytes ? memory.data() + Start() : nullptr;
  }
  std::size_t ByteCount() const override { return Start() < kTitleBytes ? kWindowBytes : 0; }

  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kTitleBytes, 0);
  std::vector<std::uint16_t> moves;

 private:
  std::size_t Start() const { return std::size_t{position_} * kWindowBytes; }
  std::uint16_t position_ = 0;
};

// Random image bytes of four kinds: any byte; pixels and runs half and
// half; mostly pixels with some longest runs; longest runs and end-of-file
// bytes.
Bytes RandomTitleFile(std::mt19937& random, int kind) {
  Bytes file(128, 0);
  const std::size_t size = 1000 + random() % 500000;
  for (std::size_t n = 0; n < size; ++n) {
    std::uint8_t byte = 0;
    switch (kind) {
      case 0:
        byte = static_cast<std::uint8_t>(random());
        break;
      case 1:
        byte = static_cast<std::uint8_t>(random() % 2 ? 0xC0 | random() % 64 : random() % 0xC0);
        break;
      case 2:
        byte = static_cast<std::uint8_t>(random() % 8 == 0 ? 0xFF : random() % 0xC0);
        break;
      default:
        byte = random() % 3 ? 0xFF : kEndOfFileByte;
        break;
    }
    file.push_back(byte);
  }
  return file;
}

TEST(TitleReferenceTest, LoaderReadsRandomFilesExactlyAsThePlainReading) {
  std::mt19937 random(20261222);
  vgashow::testing::ScratchFolder folder;
  for (int trial = 0; trial < 40; ++trial) {
    const Bytes file = RandomTitleFile(random, trial % 4);
    DataFile title_file;
    title_file.Open(folder.Write("kuviaa.dat", file));
    std::size_t at = 0;
    for (int picture = 0; picture < 2; ++picture) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << ", picture " << picture);
      const TitleResult expected = ReferenceTitle(file, at);
      MemoryWindow window;
      Palettes palettes;
      std::uint16_t title_bank = 0;
      window.MoveTo(0);
      window.moves.clear();
      LoadTitlePicture(title_file, window, title_bank, palettes);
      ASSERT_EQ(window.memory, expected.memory);
      ASSERT_EQ(window.moves, expected.moves);
      ASSERT_EQ(palettes.picture_palette, expected.palette);
    }
    // Both readings stop at the same byte of the file.
    EXPECT_EQ(ReadDataByte(title_file), at < file.size() ? file[at] : kEndOfFileByte);
  }
}

}  // namespace
}  // namespace vgashow
