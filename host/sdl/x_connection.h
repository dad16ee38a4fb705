#pragma once

namespace vgashow {

// When the X server goes away mid-show (killed, its session ended), Xlib
// calls its I/O error handler and, once that returns, ends the process
// with a report of its own and without the show's release, which leaves
// the terminal without echo. This puts a handler of the show's own in its
// place in the Xlib that SDL has loaded: the terminal is given back, one
// line goes to standard error and the process ends with exit code 1 at
// once (the server is gone: nothing is left to release in order). Does
// nothing where no Xlib is loaded.
void WatchTheXConnection();

}  // namespace vgashow
