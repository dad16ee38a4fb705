#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/output_files.h"
#include "render/render_options.h"
#include "render/video_pipe.h"

namespace vgashow {

// "shot-P-R.png": the name of a shot's file in the shot folder.
std::string ShotFileName(const ShotRequest& shot);

// A shot asked for, and the file it is written to.
struct ShotFile {
  ShotRequest request;
  std::filesystem::path path;
};

// How the video is written.
struct VideoPlan {
  std::filesystem::path path;
  // The file's container, or the lossless .mkv coding for --lossless.
  VideoContainer coding = VideoContainer::kMp4;
  // The ffmpeg it is coded through; nothing for a GIF, which the renderer
  // codes itself.
  std::optional<std::filesystem::path> ffmpeg;
};

// What the checks before a render found, for the run to go by: each thing
// is looked up once, here, and the run only reads it.
struct RenderPlan {
  // The options as asked, less a start point at the show's beginning and an
  // end point at its end, which change nothing.
  RenderOptions options;
  std::optional<VideoPlan> video;
  std::vector<ShotFile> shots;
};

// The plan, or the first check that failed.
using CheckedRender = std::variant<RenderPlan, RenderCheckFailure>;

// Every check that can be made before the show runs, in this order: the
// start and end points against the module (a bad command line, exit code
// 2), the files (CheckOutputFiles), ffmpeg on the settings' PATH for a video
// that goes through it, and the video's container.
CheckedRender PlanRender(const RenderOptions& options);

}  // namespace vgashow
