/*
 * Looks over the files a render will read and write before any work is done, and stops at the
 * first problem. CheckOutputFiles runs four helpers in a fixed order. The two that compare names
 * return a whole RenderCheckFailure with its own exit code, while CheckDataFolder and CheckOutput
 * return only a line, which the caller pairs with exit code 1. Nothing is created or changed: the
 * data files are opened for reading and closed again, and the outputs are only looked at.
 */
#include "render/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "data/file_names.h"
#include "platform/error_text.h"
#include "platform/pending_file.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

// One line about an output that cannot be written where it was asked for,
// or nullopt.
std::optional<std::string> CheckOutput(const OutputFile& output) {
  const char* option = output.option;
  const fs::path& target = output.target;
  std::error_code error;
  // The folder examined is that of FinalPlace(target), while the messages begin with the target as
  // the user gave it.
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
  // Creating a file in a folder and renaming it there needs write and search rights on the folder
  // itself, whatever the rights of an older target are.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::string("cannot write ") + QuotedPath(target) + " (" + option + "): the folder " +
           QuotedPath(folder) + ": " + ErrorText(errno);
  }
  // status follows links, so a link to a device is refused while a link to a plain file passes. A
  // target that does not exist yet passes too.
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
    // fstat asks about the file that was really opened, not about whatever the path names a moment
    // later. The answer is kept in a flag so that the descriptor is closed before either outcome.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
      return "cannot read the data file " + QuotedPath(path) + ": it is not a plain file";
  }
  return std::nullopt;
}

// An output that would replace one of the data files.
std::optional<RenderCheckFailure> CheckOutputsBesideInputs(const std::vector<OutputFile>& outputs,
                                                           const fs::path& data_folder) {
  for (const OutputFile& output : outputs) {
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
std::optional<RenderCheckFailure> CheckOutputsApart(const std::vector<OutputFile>& outputs) {
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    // Starting at n + 1 compares each pair once and no output with itself: three outputs give 0-1,
    // 0-2 and 1-2.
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

std::optional<RenderCheckFailure> CheckOutputFiles(const std::vector<OutputFile>& outputs,
                                                   const fs::path& data_folder) {
  // Clashing outputs are a mistake in the command line, so they are told first, with exit code 2,
  // before the disk's state is reported with 1.
  if (auto problem = CheckOutputsApart(outputs)) return problem;
  if (auto problem = CheckDataFolder(data_folder)) return RenderCheckFailure{*problem, 1};
  if (auto problem = CheckOutputsBesideInputs(outputs, data_folder)) return problem;
  for (const OutputFile& output : outputs) {
    if (auto problem = CheckOutput(output)) return RenderCheckFailure{*problem, 1};
  }
  return std::nullopt;
}

}  // namespace vgashow
