#include "host/sdl/sdl_init.h"

namespace vgashow {

std::unique_lock<std::mutex> LockSdlSubsystems() {
  // The one lock of the process: SDL's own state is process-wide too.
  static std::mutex subsystems;
  return std::unique_lock(subsystems);
}

}  // namespace vgashow
