// Kept apart from the rest of the window: SDL's window-system header brings
// in Xlib, whose macros and names would meet the show's own.
#include "host/sdl/window_manager.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

namespace vgashow {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib as SDL loaded it: taken from the library already in the process, so
// that the program itself needs no link to it.
struct LoadedXlib {
  LoadedXlib() {
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) return;
    intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(library, "XInternAtom"));
    get_property = reinterpret_cast<decltype(get_property)>(dlsym(library, "XGetWindowProperty"));
    free = reinterpret_cast<decltype(free)>(dlsym(library, "XFree"));
  }
  ~LoadedXlib() {
    if (library != nullptr) dlclose(library);
  }
  LoadedXlib(const LoadedXlib&) = delete;
  LoadedXlib& operator=(const LoadedXlib&) = delete;

  bool Ready() const {
    return intern_atom != nullptr && get_property != nullptr && free != nullptr;
  }

  void* library = nullptr;
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  int (*get_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                      unsigned long*, unsigned char**) = nullptr;
  int (*free)(void*) = nullptr;
};

// The window that a property of `window` names, or 0.
Window NamedWindow(const LoadedXlib& xlib, Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  Window named = 0;
  if (xlib.get_property(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &items,
                        &left, &data) == Success &&
      type == XA_WINDOW && format == 32 && items == 1 && data != nullptr) {
    unsigned long value = 0;
    std::memcpy(&value, data, sizeof value);
    named = static_cast<Window>(value);
  }
  if (data != nullptr) xlib.free(data);
  return named;
}

}  // namespace
#endif

bool FullScreenGranted(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  const LoadedXlib xlib;
  if (!xlib.Ready()) return true;
  Display* display = info.info.x11.display;
  const Atom check = xlib.intern_atom(display, "_NET_SUPPORTING_WM_CHECK", False);
  return NamedWindow(xlib, display, DefaultRootWindow(display), check) != 0;
#else
  (void)window;
  return true;
#endif
}

}  // namespace vgashow
