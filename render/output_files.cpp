#include "render/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "pictures/data_files.h"
#include "render/video_pipe.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about a
// literal added to a temporary string.
std::string Quoted(const fs::path& path) {
  std::string text(1, '"');
  text += path.string();
  text += '"';
  return text;
}

std::string SystemMessage(int error) {
  return std::system_category().message(error);
}

// The folder a file of `path` lands in, as a path that can be opened.
fs::path FolderOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Where the bytes go: a symbolic link is followed, so the file it points at
// is replaced and the link stays.
fs::path FinalPlace(const fs::path& target) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    fs::path resolved = fs::canonical(target, error);
    if (!error) return resolved;
  }
  return target;
}

// Flushes a file or folder to the disk; returns 0 or the error.
int Sync(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  const int closed = ::close(fd) == 0 ? 0 : errno;
  return result != 0 ? result : closed;
}

// One line about an output that cannot be written where it was asked for,
// or nullopt.
std::optional<std::string> CheckOutput(const char* option, const fs::path& target) {
  std::error_code error;
  const fs::path folder = FolderOf(FinalPlace(target));
  const fs::file_status folder_status = fs::status(folder, error);
  if (!fs::exists(folder_status)) {
    return std::string("cannot write ") + Quoted(target) + " (" + option + "): the folder " +
           Quoted(folder) + " does not exist";
  }
  if (!fs::is_directory(folder_status)) {
    return std::string("cannot write ") + Quoted(target) + " (" + option + "): " + Quoted(folder) +
           " is not a folder";
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::string("cannot write ") + Quoted(target) + " (" + option + "): the folder " +
           Quoted(folder) + ": " + SystemMessage(errno);
  }
  const fs::file_status status = fs::status(target, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return std::string("cannot write ") + Quoted(target) + " (" + option +
           "): it is there and is not a plain file";
  }
  return std::nullopt;
}

std::optional<std::string> CheckDataFolder(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) return "the data folder " + Quoted(folder) + " does not exist";
  if (!fs::is_directory(status)) return "the data folder " + Quoted(folder) + " is not a folder";
  for (const std::string_view name : kDataFileNames) {
    const fs::path path = folder / name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return "cannot read the data file " + Quoted(path) + ": " + SystemMessage(errno);
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) return "cannot read the data file " + Quoted(path) + ": it is not a plain file";
  }
  return std::nullopt;
}

}  // namespace

PendingFile::PendingFile(fs::path target) : target_(std::move(target)) {
  const fs::path place = FinalPlace(target_);
  const fs::path folder = FolderOf(place);
  std::random_device seed;
  std::mt19937 random(seed());
  int error = 0;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // Hidden, and named after its target, so a file left by a render that
    // was killed outright says what it was.
    std::string name(1, '.');
    name += place.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(random() % 1000000);
    name += ".part";
    const fs::path candidate = folder / name;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      temporary_ = candidate;
      pending_ = true;
      return;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  throw std::runtime_error("cannot write " + Quoted(target_) + ": " + SystemMessage(error));
}

PendingFile::~PendingFile() {
  Discard();
}

void PendingFile::Commit() {
  if (!pending_) throw std::logic_error("cannot write " + Quoted(target_) + ": already discarded");
  const fs::path place = FinalPlace(target_);
  int error = Sync(temporary_, O_RDONLY);
  if (error == 0 && ::rename(temporary_.c_str(), place.c_str()) != 0) error = errno;
  if (error != 0) {
    Discard();
    throw std::runtime_error("cannot write " + Quoted(target_) + ": " + SystemMessage(error));
  }
  pending_ = false;
  // The new name on the disk too; a folder that cannot be synced costs only
  // that certainty.
  Sync(FolderOf(place), O_RDONLY | O_DIRECTORY);
}

void PendingFile::Discard() noexcept {
  if (!pending_) return;
  pending_ = false;
  ::unlink(temporary_.c_str());
}

std::string PendingFile::InTermsOfTarget(std::string message) const {
  const std::string temporary = temporary_.string();
  const std::string target = target_.string();
  if (temporary.empty()) return message;
  for (std::size_t at = message.find(temporary); at != std::string::npos;
       at = message.find(temporary, at + target.size())) {
    message.replace(at, temporary.size(), target);
  }
  return message;
}

std::optional<std::string> CheckBeforeRendering(const RenderOptions& options) {
  if (auto problem = CheckDataFolder(options.data_dir)) return problem;
  std::vector<std::pair<const char*, fs::path>> outputs;
  if (options.video) outputs.emplace_back("--video", *options.video);
  if (options.wav) outputs.emplace_back("--wav", *options.wav);
  if (options.sheet) outputs.emplace_back("--sheet", *options.sheet);
  if (options.log) outputs.emplace_back("--log", *options.log);
  // The folder of the shots, through the name of the first one.
  if (!options.shots.empty()) {
    const ShotRequest& first = options.shots.front();
    outputs.emplace_back("--shot-dir",
                         options.shot_dir / ("shot-" + std::to_string(first.position) + "-" +
                                             std::to_string(first.row) + ".png"));
  }
  for (const auto& [option, target] : outputs) {
    if (auto problem = CheckOutput(option, target)) return problem;
  }
  if (options.video && !FindProgramOnPath("ffmpeg")) {
    return "no ffmpeg command on the PATH to write the video with";
  }
  return std::nullopt;
}

}  // namespace vgashow
