#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "render/render_options.h"

namespace vgashow {

// One output of the renderer, written under a temporary name in the folder
// of its target and renamed onto the target only by Commit, so a render that
// fails or is interrupted never leaves half a file and never touches a file
// of the same name from before. The temporary file is made at once, empty,
// with the permissions a new file gets (0666 less the umask), and is removed
// again unless Commit succeeded.
class PendingFile {
 public:
  // Throws std::runtime_error naming the target when the temporary file
  // cannot be made.
  explicit PendingFile(std::filesystem::path target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& Target() const { return target_; }
  // Where the writer writes until Commit.
  const std::filesystem::path& Temporary() const { return temporary_; }

  // Puts the written bytes on the disk and renames the temporary file onto
  // the target. Throws std::runtime_error naming the target on failure; the
  // temporary file is removed then.
  void Commit();
  // Removes the temporary file now; a later Commit throws.
  void Discard() noexcept;

  // `message` (a writer's words, which name the file it was given) with the
  // temporary name replaced by the target's, so the user reads the name they
  // asked for.
  std::string InTermsOfTarget(std::string message) const;

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool pending_ = false;
};

// The checks made before the show runs, so that a render never fails for a
// reason it could have told at once: the data folder and its four files
// readable, every output's folder there (none is made) and no output naming
// a folder or a device. Returns the one line to say, or nullopt when all is
// well.
std::optional<std::string> CheckBeforeRendering(const RenderOptions& options);

}  // namespace vgashow
