/*
 * Builds the two texts a run-time error carries: the numbered report line and a plain-words
 * detail. The error number serves as exit code, as the number in the report and as the key to the
 * default detail.
 */
#include "platform/fatal.h"

#include <cstdio>

namespace vgashow {

std::string FormatRuntimeErrorReport(RuntimeErrorCode code, ErrorPlace place) {
  char text[64];
  // Code 2 at segment 0x1A, offset 0x2B gives "Runtime error 002 at 001A:002B.", well within the
  // 64 bytes.
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", static_cast<int>(code),
                place.segment, place.offset);
  return text;
}

std::string DescribeRuntimeError(RuntimeErrorCode code) {
  switch (code) {
    case RuntimeErrorCode::kFileNotFound:
      return "a data file of the show was not found";
    case RuntimeErrorCode::kPathNotFound:
      return "the folder of a data file was not found";
    case RuntimeErrorCode::kTooManyOpenFiles:
      return "too many files are open";
    case RuntimeErrorCode::kAccessDenied:
      return "a data file of the show could not be opened: access denied";
    case RuntimeErrorCode::kInvalidFileHandle:
      return "a data file's handle is not valid";
    case RuntimeErrorCode::kFileNotOpen:
      return "a data file that is not open was closed";
    case RuntimeErrorCode::kFileNotOpenForInput:
      return "a data file that is not open was read";
    case RuntimeErrorCode::kRangeCheck:
      return "a number was outside its range";
    // The show's only requests for memory are its seven work buffers.
    case RuntimeErrorCode::kHeapOverflow:
      return "not enough memory for the show's seven picture buffers";
    case RuntimeErrorCode::kInvalidPointer:
      return "a picture buffer was used that is not allocated";
  }
  // Reached only by a value outside the named codes, which still gets a text with its number.
  return "run-time error " + std::to_string(static_cast<int>(code));
}

// An empty detail counts as none given and is replaced by the code's own description, so the
// detail of a run-time error is not left blank.
RuntimeError::RuntimeError(RuntimeErrorCode code, ErrorPlace place, std::string detail)
    : FatalEnd(static_cast<int>(code), FormatRuntimeErrorReport(code, place),
               detail.empty() ? DescribeRuntimeError(code) : std::move(detail)),
      code_(code) {}

}  // namespace vgashow
