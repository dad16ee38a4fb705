// The picture of the moment: named for the row heard, the same bytes as the
// renderer's shot of that picture, and a write that cannot be made says why
// and leaves nothing behind.
#include "render/moment_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "fixtures/pictures_files.h"
#include "render/png_writer.h"

namespace vgashow {
namespace {

DisplaySnapshot Picture320() {
  DisplaySnapshot picture;
  picture.mode = VideoMode::kVga320x200;
  picture.width = 320;
  picture.height = 200;
  picture.pixels.resize(320 * 200);
  for (std::size_t n = 0; n < picture.pixels.size(); ++n) {
    picture.pixels[n] = static_cast<std::uint8_t>(n * 7);
  }
  for (std::size_t n = 0; n < picture.dac.size(); ++n) {
    picture.dac[n] = static_cast<std::uint8_t>(n % 64);
  }
  return picture;
}

TEST(MomentPictureTest, IsTheShotOfThePictureNamedForTheRowHeard) {
  testing::ScratchFolder folder;
  const DisplaySnapshot picture = Picture320();
  const std::filesystem::path path = WriteMomentPicture(folder.Path(), {16, 9}, picture);
  EXPECT_EQ(path, folder.Path() / "vgashow-16-9.png");
  const std::filesystem::path shot = folder.Path() / "shot.png";
  WriteIndexedPng(shot, 320, 200, picture.pixels.data(), WidenDac(picture.dac));
  EXPECT_EQ(testing::ReadWholeFile(path.string()), testing::ReadWholeFile(shot.string()));
  // Taken again at the same row, it takes the place of the first.
  EXPECT_EQ(WriteMomentPicture(folder.Path(), {16, 9}, picture), path);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 2u) << "no temporary file left";
}

TEST(MomentPictureTest, AFolderThatCannotTakeItSaysWhichFileAndLeavesNothing) {
  testing::ScratchFolder folder;
  const std::filesystem::path missing = folder.Path() / "missing";
  try {
    WriteMomentPicture(missing, {3, 40}, Picture320());
    FAIL() << "no failure";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what()).find((missing / "vgashow-3-40.png").string()),
              std::string::npos)
        << failure.what();
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
}  // namespace vgashow
