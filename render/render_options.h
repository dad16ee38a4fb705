#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/folder.h"
#include "platform/settings.h"
#include "show/start_point.h"

namespace vgashow {

// A picture to keep: the one shown when row `row` of order position
// `position` has been heard to its end, on the music's first pass.
struct ShotRequest {
  std::uint16_t position = 0;
  std::uint16_t row = 0;

  friend bool operator==(const ShotRequest&, const ShotRequest&) = default;
};

// What vgashow-render is asked to write.
struct RenderOptions {
  std::filesystem::path data_dir = ".";
  // --data was given; without it the entry point looks for the show.
  bool data_dir_given = false;
  std::optional<std::filesystem::path> video;
  int video_width = 1280;
  int video_height = 960;
  int frames_per_second = 60;
  // The video's every frame exactly the renderer's RGB frame (FFV1 in .mkv).
  bool lossless = false;
  std::optional<std::filesystem::path> wav;
  std::vector<ShotRequest> shots;
  std::filesystem::path shot_dir = ".";
  std::optional<std::filesystem::path> sheet;
  std::optional<std::filesystem::path> log;
  // The video and the sound begin when the music reaches this row (the
  // step log, the shots and the sheet are still those of the whole show).
  std::optional<StartPoint> from;
  // The video and the sound end when the music reaches this row; after
  // `from`, and no later than the show's end.
  std::optional<StartPoint> to;
  bool quiet = false;
  // What the environment asks, read once at the program's start.
  Settings settings;
};

// The outcome of reading the command line: options to render with, a
// request for the help text or the version, or a one-line error (no output
// asked for, or a video of an unknown container, is one too).
struct ParsedRenderOptions {
  RenderOptions options;
  bool help = false;
  bool version = false;
  std::string error;
};

// Reads the arguments after the program name. Every option takes its value
// as the next argument or after '=' ("--fps 30", "--fps=30").
ParsedRenderOptions ParseRenderOptions(const std::vector<std::string>& arguments);

// The text of --help, with where the installed show is looked for.
std::string RenderUsage(const InstalledShow& show);

}  // namespace vgashow
