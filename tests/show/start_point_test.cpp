#include "show/start_point.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "formats/s3m_writer.h"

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

}  // namespace
}  // namespace vgashow
