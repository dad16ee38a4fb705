#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pending_file.h"

namespace vgashow {

// The files a render writes, each under a temporary name beside its target
// until Commit puts them in place, in the order they were added.
class PendingOutputs {
 public:
  // Temporary files are listed on `list` too when given, for a last-resort
  // end to remove.
  explicit PendingOutputs(PendingFileList* list) : list_(list) {}

  // A new output under a temporary name; it lives as long as this list.
  PendingFile& Add(const std::filesystem::path& target);
  // `message` with every temporary name in it replaced by its target.
  std::string InTermsOfTargets(std::string message) const;
  // Every file renamed into place. Throws std::runtime_error naming the
  // file that could not be.
  void Commit();

 private:
  PendingFileList* list_ = nullptr;
  std::vector<std::unique_ptr<PendingFile>> files_;
};

}  // namespace vgashow
