#pragma once

#include <filesystem>
#include <string>

#include "effects/machine.h"
#include "fixtures/pictures_files.h"

namespace vgashow::testing {

// Makes `folder` the current directory for the object's life; the show
// reads its data files from there.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// The four data files of a small show that the whole script plays through:
// two titles, eleven pictures, the lightning and a quick 19-pattern module
// that plays positions 0 to 18 in order (a row lasts 30 ms, the shortest
// with which no wait of the script misses its position).
void WriteShowFiles(const ScratchFolder& folder);

// A stand-in for the show's timeline, for tests of the main routine around
// it: starts the module and returns at its last position.
void PlayToLastPosition(Machine& machine);

}  // namespace vgashow::testing
