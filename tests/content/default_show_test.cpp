#include "content/default_show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <sstream>
#include <string>

#include "pictures/data_channels.h"
#include "pictures/picture_stream.h"
#include "pictures/title_picture.h"
#include "platform/display.h"
#include "screen/palette.h"
#include "support/headless_backend.h"
#include "support/pictures_files.h"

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
