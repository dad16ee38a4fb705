#pragma once

#include <mutex>

namespace vgashow {

// SDL's subsystem start and stop (SDL_InitSubSystem, SDL_QuitSubSystem)
// share unguarded counters and must not run on two threads at once; the
// window is prepared on the main thread while the show thread opens the
// sound device. Every start and stop of an SDL subsystem holds this lock.
std::unique_lock<std::mutex> LockSdlSubsystems();

}  // namespace vgashow
