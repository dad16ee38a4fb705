#include "content/default_show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <sstream>
#include <string>

#include "data/channels.h"
#include "fixtures/pictures_files.h"
#include "formats/picture_encoder.h"
#include "pictures/picture_stream.h"
#include "pictures/title_picture.h"
#include "platform/display.h"
#include "screen/palette.h"
#include "support/headless_backend.h"

namespace vgashow {
namespace {

class DefaultShowTest : public ::testing::Test {
 protected:
  // Composed once for all the tests: it takes a while.
  static const std::vector<ShowDataFile>& Files() {
    static const std::vector<ShowDataFile> files = ComposeDefaultShow();
    return files;
  }

  static const std::vector<std::uint8_t>& Bytes(const std::string& name) {
    for (const ShowDataFile& file : Files())
      if (file.name == name) return file.bytes;
    throw std::runtime_error("no file " + name);
  }

  // Opens `name` on channel `channel` from a scratch copy.
  void Open(const std::string& name, int channel) {
    OpenChannel(channels_, folder_.Write(name, Bytes(name)), channel);
  }

  // The file ends exactly where its last record ended: nothing was read
  // past it, and the next byte is past it.
  void ExpectConsumedExactly(DataFile& file) {
    EXPECT_FALSE(file.AtEnd());
    ReadDataByte(file);
    EXPECT_TRUE(file.AtEnd());
  }

  testing::ScratchFolder folder_;
  DataChannels channels_;
  Palettes palettes_;
};

TEST_F(DefaultShowTest, IsTheSameBytesOnEveryRun) {
  const std::vector<ShowDataFile> again = ComposeDefaultShow();
  ASSERT_EQ(again.size(), 4u);
  for (const ShowDataFile& file : again) EXPECT_EQ(file.bytes, Bytes(file.name)) << file.name;
}

TEST_F(DefaultShowTest, AssetsProgramWritesTheSameBytesOnEveryRun) {
  const std::filesystem::path first = folder_.Path() / "first";
  const std::filesystem::path second = folder_.Path() / "second";
  for (const auto& folder : {first, second}) {
    const std::string command =
        std::string(VGASHOW_BINARY_DIR) + "/vgashow-assets '" + folder.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const ShowDataFile& file : Files()) {
    const std::vector<std::uint8_t> written = testing::ReadWholeFile(first / file.name);
    EXPECT_EQ(written, testing::ReadWholeFile(second / file.name)) << file.name;
    EXPECT_EQ(written, file.bytes) << file.name;
  }
}

// Each record of `bytes` from `offset` on, `count` of them: its type as
// stored, and the check that it decodes to a picture that codes back to
// exactly its own bytes with that type and marker.
std::vector<int> DecodedRecordTypes(DataFile& file, const std::vector<std::uint8_t>& bytes,
                                    std::size_t offset, int count, Palette& palette) {
  std::vector<int> types;
  for (int record = 0; record < count; ++record) {
    EXPECT_LT(offset + 3, bytes.size()) << "record " << record;
    if (offset + 3 >= bytes.size()) break;
    const std::uint8_t type = bytes[offset + 3];
    const std::uint8_t marker = type < 8 ? bytes[offset + 4] : 0;
    FrameBuffer picture{};
    DecodePicture(picture, file, palette);
    const std::vector<std::uint8_t> again = EncodePictureRecord(picture, palette, type, marker);
    EXPECT_TRUE(std::equal(
        again.begin(), again.end(), bytes.begin() + static_cast<long>(offset),
        bytes.begin() + static_cast<long>(std::min(bytes.size(), offset + again.size()))))
        << "record " << record << " of type " << int{type};
    types.push_back(type);
    offset += again.size();
  }
  EXPECT_EQ(offset, bytes.size());
  return types;
}

TEST_F(DefaultShowTest, RecordsAsStoredDecodeAndUseEveryType) {
  Open("src.dat", 1);
  std::vector<int> types =
      DecodedRecordTypes(channels_.Channel(1), Bytes("src.dat"), 0, 11, palettes_.picture_palette);
  Open("salama.dat", 2);
  LoadChannelPalette(channels_, 2, palettes_);
  const std::vector<int> frames = DecodedRecordTypes(
      channels_.Channel(2), Bytes("salama.dat"), Palette{}.size(), 7, palettes_.picture_palette);
  types.insert(types.end(), frames.begin(), frames.end());
  EXPECT_EQ(std::set<int>(types.begin(), types.end()),
            (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(DefaultShowTest, ScenePicturesAreElevenDistinctRecords) {
  Open("src.dat", 1);
  std::set<FrameBuffer> pictures;
  for (int record = 0; record < 11; ++record) {
    FrameBuffer picture{};
    DecodePicture(picture, channels_, 1, palettes_);
    pictures.insert(picture);
  }
  EXPECT_EQ(pictures.size(), 11u);
  ExpectConsumedExactly(channels_.Channel(1));
}

// The largest change of a component between neighbouring entries of the
// loop `first` to 255, taken round from 255 back to `first`.
int LargestStepRound(const Palette& palette, int first) {
  int largest = 0;
  for (int entry = first; entry < 256; ++entry) {
    const int next = entry == 255 ? first : entry + 1;
    for (int component = 0; component < 3; ++component)
      largest =
          std::max(largest, std::abs(palette[static_cast<std::size_t>(3 * entry + component)] -
                                     palette[static_cast<std::size_t>(3 * next + component)]));
  }
  return largest;
}

// The zoom scroller turns record 4's entries 1 to 255 one place a frame; the
// scatter zoom's boxes add to record 9's indices, wrapping at 256. Both
// palettes are closed loops of near colours, so a turn or a box moves a
// colour a small step, never to an unrelated one.
TEST_F(DefaultShowTest, TurnedPalettesAreSmoothLoops) {
  Open("src.dat", 1);
  std::vector<Palette> palettes;
  for (int record = 1; record <= 11; ++record) {
    FrameBuffer picture{};
    DecodePicture(picture, channels_, 1, palettes_);
    palettes.push_back(palettes_.picture_palette);
  }
  EXPECT_LE(LargestStepRound(palettes[3], 1), 2) << "record 4, entries 1 to 255";
  EXPECT_LE(LargestStepRound(palettes[8], 0), 2) << "record 9, entries 0 to 255";
}

TEST_F(DefaultShowTest, LightningIsAPaletteAndSevenFrames) {
  Open("salama.dat", 2);
  LoadChannelPalette(channels_, 2, palettes_);
  EXPECT_TRUE(std::all_of(palettes_.picture_palette.begin(), palettes_.picture_palette.end(),
                          [](std::uint8_t level) { return level <= 63; }));
  FrameBuffer previous{};
  for (int frame = 0; frame < 7; ++frame) {
    FrameBuffer picture{};
    DecodePicture(picture, channels_, 2, palettes_);
    EXPECT_NE(picture, previous) << "frame " << frame;
    previous = picture;
  }
  ExpectConsumedExactly(channels_.Channel(2));
}

TEST_F(DefaultShowTest, RecordsUseEveryType) {
  std::set<int> types(kScenePictureTypes.begin(), kScenePictureTypes.end());
  types.insert(kLightningFrameTypes.begin(), kLightningFrameTypes.end());
  EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(DefaultShowTest, TitlesAreTwoFullPictures) {
  DataFile& title_file = channels_.TitleFile();
  title_file.Open(folder_.Write("kuviaa.dat", Bytes("kuviaa.dat")));
  HeadlessBackend backend;
  Display display(backend);
  for (int picture = 0; picture < 2; ++picture) {
    display.SetVbeMode();
    std::uint16_t title_bank = 0;
    LoadTitlePicture(title_file, display, title_bank, palettes_);
    const std::uint8_t* memory = display.TitleMemory();
    EXPECT_GT(std::set<std::uint8_t>(memory, memory + kTitleBytes).size(), 100u);
  }
  ExpectConsumedExactly(title_file);
}

TEST_F(DefaultShowTest, ModulePlaysPositionsZeroToEighteenInOrder) {
  const std::vector<std::uint8_t>& bytes = Bytes("soitanto.dat");
  openmpt::module module(bytes, std::clog);
  EXPECT_EQ(module.get_metadata("type"), "s3m");
  ASSERT_EQ(module.get_num_orders(), 19);
  for (std::int32_t order = 0; order < 19; ++order) {
    EXPECT_EQ(module.get_order_pattern(order), order);
    EXPECT_EQ(module.get_pattern_num_rows(order), 64);
  }
  EXPECT_GT(module.get_duration_seconds(), 120.0);
}

}  // namespace
}  // namespace vgashow
