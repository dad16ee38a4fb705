// The words of the default show, read back from its pictures: the name on
// the first title and "LOPPU" on the last picture each stand centred across
// the picture, and their letters read the right way round.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/default_show.h"
#include "fixtures/pictures_files.h"
#include "pictures/data_channels.h"
#include "pictures/picture_stream.h"
#include "pictures/title_picture.h"
#include "platform/display.h"
#include "screen/palette.h"
#include "support/headless_backend.h"

namespace vgashow {
namespace {

// A letter as it is read: seven rows of five dots.
using Shape = std::array<const char*, 7>;

// The letters that show a mirror: each of them has a side.
const Shape kG = {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"};
const Shape kS = {".####", "#....", "#....", ".###.", "....#", "....#", "####."};
const Shape kL = {"#....", "#....", "#....", "#....", "#....", "#....", "#####"};
const Shape kP = {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."};

struct Word {
  const char* what;
  int width;
  int height;
  std::vector<std::uint8_t> pixels;
  // The word's own indices (its shadow and the picture use none of them).
  int first_index;
  int last_index;
  int scale;  // pixels a dot
  int letters;
  // Letters to read, by their place in the word.
  std::vector<std::pair<int, Shape>> shapes;
};

std::vector<std::uint8_t> FirstTitle(const std::vector<std::uint8_t>& titles) {
  testing::ScratchFolder folder;
  DataChannels channels;
  DataFile& file = channels.TitleFile();
  file.Open(folder.Write("kuviaa.dat", titles));
  HeadlessBackend backend;
  Display display(backend);
  display.SetVbeMode();
  std::uint16_t bank = 0;
  Palettes palettes;
  LoadTitlePicture(file, display, bank, palettes);
  return {display.TitleMemory(), display.TitleMemory() + kTitleBytes};
}

std::vector<std::uint8_t> LastScenePicture(const std::vector<std::uint8_t>& scenes) {
  testing::ScratchFolder folder;
  DataChannels channels;
  OpenChannel(channels, folder.Write("src.dat", scenes), 1);
  Palettes palettes;
  FrameBuffer picture{};
  for (int record = 0; record < 11; ++record) DecodePicture(picture, channels, 1, palettes);
  return {picture.begin(), picture.end()};
}

TEST(DefaultTextTest, EachWordStandsCentredAndReadsTheRightWayRound) {
  const std::vector<Word> words = {
      {"the name on the first title",
       kTitleWidth,
       kTitleHeight,
       FirstTitle(ComposeTitlePictures()),
       128,
       191,
       12,
       7,
       {{1, kG}, {3, kS}}},
      {"LOPPU on the last picture",
       kScreenWidth,
       kScreenHeight,
       LastScenePicture(ComposeScenePictures()),
       240,
       255,
       8,
       5,
       {{0, kL}, {2, kP}, {3, kP}}},
  };
  for (const Word& word : words) {
    SCOPED_TRACE(word.what);
    const auto lit = [&](int x, int y) {
      const int index = word.pixels[static_cast<std::size_t>(y) * word.width + x];
      return index >= word.first_index && index <= word.last_index;
    };
    int left = word.width;
    int right = -1;
    int top = word.height;
    for (int y = 0; y < word.height; ++y) {
      for (int x = 0; x < word.width; ++x) {
        if (!lit(x, y)) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
      }
    }
    ASSERT_GE(right, 0) << "no letters";
    // Five dots and one of space a letter, no space after the last.
    EXPECT_EQ(right - left + 1, (word.letters * 6 - 1) * word.scale);
    EXPECT_EQ(left, word.width - 1 - right) << "as far from the left edge as from the right";
    for (const auto& [place, shape] : word.shapes) {
      SCOPED_TRACE("letter " + std::to_string(place));
      std::string read;
      std::string want;
      for (int row = 0; row < 7; ++row) {
        for (int dot = 0; dot < 5; ++dot) {
          const int x = left + (place * 6 + dot) * word.scale + word.scale / 2;
          const int y = top + row * word.scale + word.scale / 2;
          read += lit(x, y) ? '#' : '.';
        }
        read += '\n';
        want += std::string(shape[static_cast<std::size_t>(row)]) + '\n';
      }
      EXPECT_EQ(read, want);
    }
  }
}

}  // namespace
}  // namespace vgashow
