/*
 * Sends close requests to windows over a short-lived X connection of its own. One call loads the
 * library, looks up its functions, opens the display, sends a message to each window, then flushes
 * and disconnects. Built without the Xlib header, the same function just returns false.
 */
#include "support/x11_windows.h"

#include <dlfcn.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define VGASHOW_HAVE_XLIB_HEADER 1
#endif

namespace vgashow::testing {

#ifdef VGASHOW_HAVE_XLIB_HEADER
namespace {

// Xlib is reached through the loader, so the tests need no link to it and
// run where it is missing (they skip then).
struct Xlib {
  Xlib() {
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    open_display = reinterpret_cast<decltype(open_display)>(dlsym(library, "XOpenDisplay"));
    intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(library, "XInternAtom"));
    send_event = reinterpret_cast<decltype(send_event)>(dlsym(library, "XSendEvent"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(library, "XFlush"));
    close_display = reinterpret_cast<decltype(close_display)>(dlsym(library, "XCloseDisplay"));
  }
  ~Xlib() {
    if (library != nullptr) dlclose(library);
  }
  Xlib(const Xlib&) = delete;
  Xlib& operator=(const Xlib&) = delete;

  // A failed dlopen leaves all the pointers null and a failed dlsym leaves its own null, so this
  // one test covers both.
  bool Ready() const {
    return open_display != nullptr && intern_atom != nullptr && send_event != nullptr &&
           flush != nullptr && close_display != nullptr;
  }

  void* library = nullptr;
  Display* (*open_display)(const char*) = nullptr;
  Atom (*intern_atom)(Display*, const char*, int) = nullptr;
  int (*send_event)(Display*, Window, int, long, XEvent*) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*close_display)(Display*) = nullptr;
};

}  // namespace

bool AskWindowsToClose(const std::string& display_name, const std::vector<unsigned long>& windows) {
  // Declared before the display is opened, so the library is unloaded only after close_display has
  // run.
  Xlib xlib;
  if (!xlib.Ready()) return false;
  Display* display = xlib.open_display(display_name.c_str());
  if (display == nullptr) return false;
  // The 0 (only_if_exists) has the server create the atom if no client has named it yet.
  const Atom protocols = xlib.intern_atom(display, "WM_PROTOCOLS", 0);
  const Atom delete_window = xlib.intern_atom(display, "WM_DELETE_WINDOW", 0);
  for (unsigned long window : windows) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    // Format 32 goes with the data.l items, which are longs even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With no propagation and an empty event mask, the server delivers the event to the client
    // that created the window.
    xlib.send_event(display, window, 0, NoEventMask, &event);
  }
  xlib.flush(display);
  xlib.close_display(display);
  // True says that the display was reached, not that a window has closed; an empty list gives true
  // as well.
  return true;
}

#else

bool AskWindowsToClose(const std::string&, const std::vector<unsigned long>&) {
  return false;
}

#endif

}  // namespace vgashow::testing
