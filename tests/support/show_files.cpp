/*
 * Puts a small show's files into a folder, switches the current directory for a scope and plays a
 * module to its last position.
 */
#include "support/show_files.h"

#include <cstdint>
#include <vector>

#include "fixtures/show_fixture.h"
#include "show/show_script.h"

namespace vgashow::testing {

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
  // The error_code overload keeps a failed return from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void WriteShowFiles(const ScratchFolder& folder) {
  // Built on the first call and reused by later ones.
  static const FixtureShow show = MakeFixtureShow({.row_ms = 30});
  show.WriteTo(folder);
}

void PlayToLastPosition(Machine& machine) {
  machine.music.StartMusic(kModuleFileName);
  machine.music.WaitForPosition(kLastPosition);
}

}  // namespace vgashow::testing
