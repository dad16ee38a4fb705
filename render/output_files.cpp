#include "render/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "data/file_names.h"
#include "platform/error_text.h"
#include "platform/pending_file.h"
#include "render/video_pipe.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

struct Output {
  const char* option = "";
  fs::path target;
};

// One line about an output that cannot be written where it was asked for,
// or nullopt.
std::optional<std::string> CheckOutput(const Output& output) {
  const char* option = output.option;
  const fs::path& target = output.target;
  std::error_code error;
  const fs::path folder = FolderOf(FinalPlace(target));
  const fs::file_status folder_status = fs::status(folder, error);
  if (!fs::exists(folder_status)) {
    return std::string("cannot write ") + QuotedPath(target) + " (" + option + "): the folder " +
           QuotedPath(folder) + " does not exist";
  }
  if (!fs::is_directory(folder_status)) {
    return std::string("cannot write ") + QuotedPath(target) + " (" + option +
           "): " + QuotedPath(folder) + " is not a folder";
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::string("cannot write ") + QuotedPath(target) + " (" + option + "): the folder " +
           QuotedPath(folder) + ": " + ErrorText(errno);
  }
  const fs::file_status status = fs::status(target, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return std::string("cannot write ") + QuotedPath(target) + " (" + option +
           "): it is there and is not a plain file";
  }
  return std::nullopt;
}

std::optional<std::string> CheckDataFolder(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) return "the data folder " + QuotedPath(folder) + " does not exist";
  if (!fs::is_directory(status))
    return "the data folder " + QuotedPath(folder) + " is not a folder";
  for (const std::string_view name : kDataFileNames) {
    const fs::path path = folder / name;
    // Without O_NONBLOCK the open of a FIFO waits for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return "cannot read the data file " + QuotedPath(path) + ": " + ErrorText(errno);
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
      return "cannot read the data file " + QuotedPath(path) + ": it is not a plain file";
  }
  return std::nullopt;
}

std::string ShotName(const ShotRequest& shot) {
  return "shot-" + std::to_string(shot.position) + "-" + std::to_string(shot.row) + ".png";
}

std::vector<Output> OutputsOf(const RenderOptions& options) {
  std::vector<Output> outputs;
  if (options.video) outputs.push_back({"--video", *options.video});
  if (options.wav) outputs.push_back({"--wav", *options.wav});
  if (options.sheet) outputs.push_back({"--sheet", *options.sheet});
  if (options.log) outputs.push_back({"--log", *options.log});
  for (const ShotRequest& shot : options.shots) {
    outputs.push_back({"--shot-dir", options.shot_dir / ShotName(shot)});
  }
  return outputs;
}

// An output that would replace one of the data files.
std::optional<RenderCheckFailure> CheckOutputsBesideInputs(const std::vector<Output>& outputs,
                                                           const fs::path& data_folder) {
  for (const Output& output : outputs) {
    for (const std::string_view name : kDataFileNames) {
      const fs::path input = data_folder / name;
      if (NamesSameFile(output.target, input)) {
        return RenderCheckFailure{std::string("will not write ") + QuotedPath(output.target) +
                                      " (" + output.option + "): it is the data file " +
                                      QuotedPath(input),
                                  1};
      }
    }
  }
  return std::nullopt;
}

// Two outputs that would be one file.
std::optional<RenderCheckFailure> CheckOutputsApart(const std::vector<Output>& outputs) {
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    for (std::size_t k = n + 1; k < outputs.size(); ++k) {
      if (NamesSameFile(outputs[n].target, outputs[k].target)) {
        return RenderCheckFailure{std::string(outputs[n].option) + " " +
                                      QuotedPath(outputs[n].target) + " and " + outputs[k].option +
                                      " " + QuotedPath(outputs[k].target) +
                                      " are one file (see --help)",
                                  2};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RenderCheckFailure> CheckBeforeRendering(const RenderOptions& options) {
  const std::vector<Output> outputs = OutputsOf(options);
  if (auto problem = CheckOutputsApart(outputs)) return problem;
  if (auto problem = CheckDataFolder(options.data_dir)) return RenderCheckFailure{*problem, 1};
  if (auto problem = CheckOutputsBesideInputs(outputs, options.data_dir)) return problem;
  for (const Output& output : outputs) {
    if (auto problem = CheckOutput(output)) return RenderCheckFailure{*problem, 1};
  }
  // A GIF is written without ffmpeg; every other video goes through it.
  const bool through_ffmpeg =
      options.video &&
      (options.lossless || ContainerOfPath(*options.video) != VideoContainer::kGif);
  if (through_ffmpeg && !FindProgramOnPath("ffmpeg")) {
    return RenderCheckFailure{"no ffmpeg command on the PATH to write the video with", 1};
  }
  return std::nullopt;
}

}  // namespace vgashow
