// The checks before a render and the plan they hand to the run.
#include "render/render_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "fixtures/pictures_files.h"
#include "fixtures/show_fixture.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

// The fixture show, and a folder holding a program called ffmpeg that is
// only ever looked up, never run.
struct PlanFolders {
  // The members are built before this body runs, so the folders already exist when the show and
  // the program are written into them.
  PlanFolders() {
    testing::MakeFixtureShow().WriteTo(data);
    ffmpeg = programs.Path() / "ffmpeg";
    std::ofstream(ffmpeg) << "#!/bin/sh\nexit 1\n";
    // The temporary stream closes at the end of its own statement, so the file is complete before
    // its mode is set. A newly created file normally has no execute bit, and a search for a
    // program may pass over such a file.
    fs::permissions(ffmpeg, fs::perms::owner_all);
  }

  RenderOptions Options() const {
    RenderOptions options;
    options.data_dir = data.Path();
    options.settings.program_path = programs.Path().string();
    return options;
  }

  ScratchFolder data;
  ScratchFolder programs;
  ScratchFolder out;
  fs::path ffmpeg;
};

// ffmpeg is looked for on the PATH of the settings alone: the test's own
// environment has one of its own.
TEST(RenderPlanTest, TheVideoIsCodedAsItsFileSaysWithTheFfmpegOfTheSettings) {
  const PlanFolders folders;
  struct Case {
    const char* name;
    bool lossless;
    bool with_path;
    std::optional<VideoContainer> coding;  // nothing: no plan
    // Compared only when a plan is expected; the rows without a coding leave the loop before it is
    // read.
    bool through_ffmpeg;
  };
  const Case cases[] = {
      {"v.mp4", false, true, VideoContainer::kMp4, true},
      {"v.mkv", true, true, VideoContainer::kLosslessMkv, true},
      {"v.webp", false, true, VideoContainer::kWebp, true},
      {"v.gif", false, false, VideoContainer::kGif, false},
      {"v.mp4", false, false, std::nullopt, true},
      {"v.webp", false, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.with_path ? " with" : " without") + " ffmpeg");
    RenderOptions options = folders.Options();
    options.video = folders.out.Path() / c.name;
    options.lossless = c.lossless;
    // The options are built afresh on each pass, so an emptied search path does not carry over to
    // the next case.
    if (!c.with_path) options.settings.program_path.clear();
    const CheckedRender checked = PlanRender(options);
    if (!c.coding) {
      const auto* failure = std::get_if<RenderCheckFailure>(&checked);
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->line, "no ffmpeg command on the PATH to write the video with");
      EXPECT_EQ(failure->exit_code, 1);
      continue;
    }
    const auto* plan = std::get_if<RenderPlan>(&checked);
    // The message is evaluated only when the assertion fails. While the variant holds a plan,
    // std::get for the failure would throw.
    ASSERT_NE(plan, nullptr) << std::get<RenderCheckFailure>(checked).line;
    ASSERT_TRUE(plan->video.has_value());
    EXPECT_EQ(plan->video->path, *options.video);
    EXPECT_EQ(plan->video->coding, *c.coding);
    EXPECT_EQ(plan->video->ffmpeg,
              c.through_ffmpeg ? std::optional<fs::path>(folders.ffmpeg) : std::nullopt);
  }
}

TEST(RenderPlanTest, PointsThatChangeNothingAreDroppedAndShotsNamedOnce) {
  const PlanFolders folders;
  RenderOptions options = folders.Options();
  options.wav = folders.out.Path() / "s.wav";
  options.shot_dir = folders.out.Path();
  options.shots = {{3, 10}, {0, 0}};
  // 0:0 to 18:0 spans the whole show, so both points are dropped from the plan; 2:8 to 17:63 cuts
  // at both ends and keeps both.
  for (const auto& [from, to, kept_from, kept_to] :
       {std::tuple{StartPoint{0, 0}, StartPoint{18, 0}, false, false},
        std::tuple{StartPoint{2, 8}, StartPoint{17, 63}, true, true}}) {
    // The same options serve both passes, so both points are overwritten each time.
    options.from = from;
    options.to = to;
    const CheckedRender checked = PlanRender(options);
    const auto* plan = std::get_if<RenderPlan>(&checked);
    ASSERT_NE(plan, nullptr) << std::get<RenderCheckFailure>(checked).line;
    EXPECT_EQ(plan->options.from.has_value(), kept_from) << StartPointText(from);
    EXPECT_EQ(plan->options.to.has_value(), kept_to) << StartPointText(to);
    EXPECT_FALSE(plan->video.has_value());
    ASSERT_EQ(plan->shots.size(), 2u);
    // Shots keep the order of the request, 3:10 before 0:0, and their names carry position and row
    // without padding.
    EXPECT_EQ(plan->shots[0].path, folders.out.Path() / "shot-3-10.png");
    EXPECT_EQ(plan->shots[1].path, folders.out.Path() / "shot-0-0.png");
  }
}

// A start point the music never reaches is a bad command line, said before
// anything about the files or ffmpeg.
TEST(RenderPlanTest, TheStartPointIsCheckedFirst) {
  const PlanFolders folders;
  RenderOptions options = folders.Options();
  // With no search path and a video in a folder this test never creates, later checks have
  // something to refuse too. Exit code 2, where a missing ffmpeg gives 1, shows that the start
  // point was judged first.
  options.settings.program_path.clear();
  options.video = folders.out.Path() / "none" / "v.mp4";
  options.from = StartPoint{30, 0};
  const CheckedRender checked = PlanRender(options);
  const auto* failure = std::get_if<RenderCheckFailure>(&checked);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->exit_code, 2);
  EXPECT_EQ(failure->line, NeverReachedNote({30, 0}));
}

}  // namespace
}  // namespace vgashow
