#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vgashow {

// Run-time error numbers of the file services and the heap.
enum class RuntimeErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidFileHandle = 6,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kRangeCheck = 201,
  kHeapOverflow = 203,
  kInvalidPointer = 204,
};

// Where a run-time error happened, as the report shows it: segment:offset of
// the failing call. Each call site has a fixed place.
struct ErrorPlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// Every fatal end of the show is one of these exceptions. They unwind to the
// main routine, which releases everything in order and leaves with the
// exception's exit code, so no end skips giving back the keyboard and the
// music system.
class FatalEnd : public std::runtime_error {
 public:
  FatalEnd(int exit_code, std::string report)
      : std::runtime_error(report), exit_code_(exit_code), report_(std::move(report)) {}
  int ExitCode() const { return exit_code_; }
  // The console line to write once the display is back in text mode; empty
  // for an end that writes none.
  const std::string& Report() const { return report_; }

 private:
  int exit_code_ = 0;
  std::string report_;
};

// "Runtime error NNN at XXXX:XXXX." with NNN as the exit code.
class RuntimeError final : public FatalEnd {
 public:
  RuntimeError(RuntimeErrorCode code, ErrorPlace place);
  RuntimeErrorCode Code() const { return code_; }

 private:
  RuntimeErrorCode code_;
};

// The music system failed: "MIDAS Error: " and its message, exit code 1.
class MusicError final : public FatalEnd {
 public:
  explicit MusicError(const std::string& message) : FatalEnd(1, "MIDAS Error: " + message) {}
};

// The window was closed or a signal arrived: no message, the given code.
class ShowStopped final : public FatalEnd {
 public:
  explicit ShowStopped(int exit_code) : FatalEnd(exit_code, {}) {}
};

std::string FormatRuntimeErrorReport(RuntimeErrorCode code, ErrorPlace place);

}  // namespace vgashow
