// Any file as soitanto.dat, read as every player of the show reads it: the
// reader with its size cap (here a small one, so that inputs on both sides
// of it come up), the words for what is wrong with the bytes, and the load
// of what passes. Every end is a module or the music system's error, never
// a crash or a read past the bytes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/memory_file.h"
#include "music/module_check.h"
#include "music/module_file.h"
#include "music/module_setup.h"
#include "music/music_system.h"
#include "platform/fatal.h"

namespace {

// Half of the inputs' longest (-max_len in scripts/fuzz.sh).
constexpr std::uint64_t kFuzzCapBytes = 32 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vgashow::fuzzing::MemoryFile file;
  const std::string& name = file.Hold(data, size);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = vgashow::ReadModuleFile(name.c_str(), kFuzzCapBytes);
  } catch (const vgashow::MusicError& error) {
    // Only too large a file is refused here: the memory file opens.
    if (size <= kFuzzCapBytes || error.Detail().find("too large") == std::string::npos) {
      std::abort();
    }
    return 0;
  }
  if (bytes.size() != size) std::abort();
  const std::string fault = vgashow::ModuleFault(bytes);
  // The check before the player and the words agree on what is refused.
  if (!fault.empty() && vgashow::ModuleFileLoadable(bytes)) std::abort();
  try {
    vgashow::LoadedModule module(bytes);
    module.PrepareToPlay();
  } catch (const std::exception&) {
    // The music system's error "Invalid module file", or libopenmpt's own.
  }
  return 0;
}
