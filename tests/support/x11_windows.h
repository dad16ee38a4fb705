#pragma once

#include <string>
#include <vector>

namespace vgashow::testing {

// Asks each window to close the way a window manager's close button does:
// a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind, sent to the window.
// Returns false when the display cannot be reached (or Xlib is missing).
bool AskWindowsToClose(const std::string& display_name, const std::vector<unsigned long>& windows);

}  // namespace vgashow::testing
