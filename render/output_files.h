#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pending_file.h"
#include "render/render_options.h"

namespace vgashow {

// A check that failed: the one line to say and the exit code.
struct RenderCheckFailure {
  std::string line;
  int exit_code = 1;
};

// The checks made before the show runs, so that a render never fails for a
// reason it could have told at once: the data folder and its four files
// readable plain files (a pipe or a device is refused without waiting on
// it), every output's folder there (none is made), no output naming a
// folder or a device, no output that is one of the data files (through a
// link too) and no two outputs that are one file (a bad command line, exit
// code 2). nullopt when all is well.
std::optional<RenderCheckFailure> CheckBeforeRendering(const RenderOptions& options);

}  // namespace vgashow
