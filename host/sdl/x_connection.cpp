#include "host/sdl/x_connection.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/keyboard_capture.h"

namespace vgashow {
namespace {

// Xlib's types, kept opaque: the handler only needs to be called.
struct XlibDisplay;
using IoErrorHandler = int (*)(XlibDisplay*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

constexpr char kLostLine[] = "vgashow: the connection to the X server was lost\n";

// May run on any thread, in the middle of any Xlib call: only
// async-signal-safe calls.
extern "C" int XConnectionLost(XlibDisplay*) {
  GiveBackHeldTerminal();
  const ssize_t written = write(STDERR_FILENO, kLostLine, sizeof kLostLine - 1);
  static_cast<void>(written);
  _exit(1);
}

}  // namespace

void WatchTheXConnection() {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  auto set_handler = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  if (set_handler != nullptr) set_handler(&XConnectionLost);
  // The library stays loaded while SDL holds it; this handle adds nothing.
  dlclose(xlib);
}

}  // namespace vgashow
