/*
 * Turns the options into a RenderPlan, or into the first RenderCheckFailure met, before anything
 * is rendered. PlanRender works on its own copy of the options: it drops the idle points, checks
 * those that are left, names the shot files, checks the outputs as one list and last settles how
 * the video is coded. OutputsOf reads the shots' paths from the plan, so they have to be filled in
 * before the output check.
 */
#include "render/render_plan.h"

#include <utility>

#include "data/folder.h"
#include "show/show_script.h"
#include "show/start_point.h"

namespace vgashow {
namespace {

// Drops the points that change nothing: a start at the very beginning, and
// an end at or past the show's end, where the video and the sound end
// anyway.
void DropPointsThatChangeNothing(RenderOptions& options) {
  if (options.from && StartsAtTheBeginning(*options.from)) options.from.reset();
  // The row is not looked at: a `to` at any row of kLastPosition is dropped too.
  if (options.to && options.to->position >= kLastPosition) options.to.reset();
}

std::optional<RenderCheckFailure> CheckPoints(const RenderOptions& options) {
  const std::filesystem::path module_file = ModuleFileIn(options.data_dir);
  // The start point comes first, so its message is the one returned when both points are bad.
  for (const std::optional<StartPoint>& point : {options.from, options.to}) {
    if (!point) continue;
    if (auto problem = CheckStartPoint(*point, module_file)) {
      return RenderCheckFailure{std::move(*problem), 2};
    }
  }
  return std::nullopt;
}

std::vector<OutputFile> OutputsOf(const RenderPlan& plan) {
  const RenderOptions& options = plan.options;
  std::vector<OutputFile> outputs;
  if (options.video) outputs.push_back({"--video", *options.video});
  if (options.wav) outputs.push_back({"--wav", *options.wav});
  if (options.sheet) outputs.push_back({"--sheet", *options.sheet});
  if (options.log) outputs.push_back({"--log", *options.log});
  for (const ShotFile& shot : plan.shots) outputs.push_back({"--shot-dir", shot.path});
  return outputs;
}

// A GIF is coded here; every other video goes through ffmpeg, which must be
// there before the show runs.
std::variant<VideoPlan, RenderCheckFailure> PlanVideo(const RenderOptions& options) {
  VideoPlan video;
  video.path = *options.video;
  const std::optional<VideoContainer> container = ContainerOfPath(video.path);
  // An unknown container is not kGif either, so a missing ffmpeg is reported before a bad file
  // ending.
  if (options.lossless || container != VideoContainer::kGif) {
    video.ffmpeg = FindProgramOnPath("ffmpeg", options.settings.program_path);
    if (!video.ffmpeg) {
      return RenderCheckFailure{"no ffmpeg command on the PATH to write the video with", 1};
    }
  }
  if (!container) {
    return RenderCheckFailure{"the video must be a .mp4, .mkv, .webm, .gif or .webp file", 1};
  }
  // With --lossless the coding no longer depends on which known container the path names.
  video.coding = options.lossless ? VideoContainer::kLosslessMkv : *container;
  return video;
}

}  // namespace

std::string ShotFileName(const ShotRequest& shot) {
  // Numbers are not padded: position 3, row 32 gives "shot-3-32.png".
  return "shot-" + std::to_string(shot.position) + "-" + std::to_string(shot.row) + ".png";
}

CheckedRender PlanRender(const RenderOptions& options) {
  RenderPlan plan;
  plan.options = options;
  DropPointsThatChangeNothing(plan.options);
  if (auto problem = CheckPoints(plan.options)) return *problem;
  // The points are checked by now, so a bad one ends the plan before any path is looked at.
  for (const ShotRequest& shot : plan.options.shots) {
    plan.shots.push_back({shot, plan.options.shot_dir / ShotFileName(shot)});
  }
  if (auto problem = CheckOutputFiles(OutputsOf(plan), plan.options.data_dir)) return *problem;
  if (plan.options.video) {
    auto video = PlanVideo(plan.options);
    if (auto* problem = std::get_if<RenderCheckFailure>(&video)) return std::move(*problem);
    plan.video = std::get<VideoPlan>(std::move(video));
  }
  return plan;
}

}  // namespace vgashow
