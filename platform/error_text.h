#pragma once

#include <string>

namespace vgashow {

// The C library's text for an errno value. Safe to call from any thread,
// unlike std::strerror, whose buffer the next call may overwrite.
std::string ErrorText(int error);

}  // namespace vgashow
