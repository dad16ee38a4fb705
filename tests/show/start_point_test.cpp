#include "show/start_point.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "formats/s3m_writer.h"
#include "show/show_script.h"

namespace vgashow {
namespace {

// Only the music's very first row is the beginning: a start in position 0
// past row 0 is caught up to like any other.
TEST(StartPointTest, OnlyPosition0Row0IsTheBeginning) {
  EXPECT_TRUE(StartsAtTheBeginning({0, 0}));
  for (const StartPoint start : {StartPoint{0, 1}, StartPoint{0, 63}, StartPoint{1, 0}}) {
    EXPECT_FALSE(StartsAtTheBeginning(start)) << StartPointText(start);
  }
}

// The module is asked whether it reaches the start before the show ends; a
// module that cannot be read is left for the show to report.
TEST(StartPointTest, TheCheckAsksTheModuleFileAndNamesAPointNeverReached) {
  testing::ScratchFolder folder;
  const std::string song = folder.Write("song.s3m", WriteS3m(testing::PlainSong(3)));
  for (const StartPoint start : {StartPoint{0, 5}, StartPoint{1, 32}, StartPoint{2, 63}}) {
    EXPECT_EQ(CheckStartPoint(start, song), std::nullopt) << StartPointText(start);
  }
  EXPECT_EQ(CheckStartPoint({3, 0}, song), NeverReachedNote({3, 0}));
  EXPECT_EQ(CheckStartPoint({3, 0}, folder.Path() / "missing.s3m"), std::nullopt);
}

// A scene's standing picture (the contact sheet's moment of it) lies within
// the scene: at or after its start, before the next scene's, and the last
// before the show ends.
TEST(SceneTableTest, EachScenesPictureStandsWithinItsScene) {
  const auto Row = [](const StartPoint& point) { return point.position * 64 + point.row; };
  for (std::size_t n = 0; n < kScenes.size(); ++n) {
    SCOPED_TRACE(kScenes[n].name);
    const int end = n + 1 < kScenes.size() ? Row(kScenes[n + 1].start) : Row({kLastPosition, 0});
    EXPECT_LE(Row(kScenes[n].start), Row(kScenes[n].stands));
    EXPECT_LT(Row(kScenes[n].stands), end);
  }
}

// The README's list of where the scenes begin is the table's.
TEST(SceneTableTest, TheReadmeListsTheScenesWhereTheTableHasThem) {
  std::ifstream in(std::string(VGASHOW_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md";
  // Words only: a sentence may be wrapped anywhere.
  std::string readme;
  for (std::string word; in >> word;) readme += word + " ";
  std::ostringstream want;
  want << "The twelve scenes begin at positions ";
  for (std::size_t n = 0; n < kScenes.size(); ++n) {
    want << kScenes[n].start.position
         << (n + 2 < kScenes.size()   ? ", "
             : n + 1 < kScenes.size() ? " and "
                                      : "; ");
  }
  for (const Scene& scene : kScenes) {
    if (scene.name == "lightning")
      want << "the lightning, for example, at " << scene.start.position << ".";
  }
  EXPECT_NE(readme.find(want.str()), std::string::npos) << "README.md lacks: " << want.str();
}

}  // namespace
}  // namespace vgashow
