/*
 * Each file is held by pointer, so references from Add survive later growth, and Commit and the
 * message rewriting walk the files in that order.
 */
#include "render/pending_outputs.h"

#include <utility>

namespace vgashow {

PendingFile& PendingOutputs::Add(const std::filesystem::path& target) {
  files_.push_back(std::make_unique<PendingFile>(target, list_));
  return *files_.back();
}

std::string PendingOutputs::InTermsOfTargets(std::string message) const {
  for (const auto& file : files_) message = file->InTermsOfTarget(std::move(message));
  return message;
}

void PendingOutputs::Commit() {
  for (const auto& file : files_) file->Commit();
}

}  // namespace vgashow
