#pragma once

#include <SDL.h>

namespace vgashow {

// Whether the window's desktop grants it full screen when SDL asks. On X11
// that takes a window manager, one of the EWMH kind that names itself on
// the root window (_NET_SUPPORTING_WM_CHECK); with none, nothing acts on the
// request, the window keeps its size and SDL draws for the screen's. Every
// other video driver grants it itself.
bool FullScreenGranted(SDL_Window* window);

}  // namespace vgashow
