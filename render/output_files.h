#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/pending_file.h"

namespace vgashow {

// A check that failed: the one line to say and the exit code.
struct RenderCheckFailure {
  std::string line;
  int exit_code = 1;
};

// One file a render writes, and the option that named it.
struct OutputFile {
  const char* option = "";
  std::filesystem::path target;
};

// The checks of the files, made before the show runs so that a render never
// fails for a reason it could have told at once: no two outputs that are one
// file (a bad command line, exit code 2), the data folder and its four files
// readable plain files (a pipe or a device is refused without waiting on
// it), no output that is one of the data files (through a link too), every
// output's folder there (none is made) and no output naming a folder or a
// device. nullopt when all is well.
std::optional<RenderCheckFailure> CheckOutputFiles(const std::vector<OutputFile>& outputs,
                                                   const std::filesystem::path& data_folder);

}  // namespace vgashow
