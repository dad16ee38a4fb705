#include "platform/fatal.h"

#include <cstdio>

namespace vgashow {

std::string FormatRuntimeErrorReport(RuntimeErrorCode code, ErrorPlace place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", static_cast<int>(code),
                place.segment, place.offset);
  return text;
}

RuntimeError::RuntimeError(RuntimeErrorCode code, ErrorPlace place)
    : FatalEnd(static_cast<int>(code), FormatRuntimeErrorReport(code, place)), code_(code) {}

}  // namespace vgashow
