#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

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
  FatalEnd(int exit_code, std::string report, std::string detail = {})
      : std::runtime_error(report),
        exit_code_(exit_code),
        report_(std::move(report)),
        detail_(std::move(detail)) {}
  int ExitCode() const { return exit_code_; }
  // The console line to write once the display is back in text mode; empty
  // for an end that writes none.
  const std::string& Report() const { return report_; }
  // What went wrong in plain words, for standard error after the report
  // (the report's number alone does not tell a user which file or why);
  // empty for an end that says nothing more.
  const std::string& Detail() const { return detail_; }

 private:
  int exit_code_ = 0;
  std::string report_;
  std::string detail_;
};

// "Runtime error NNN at XXXX:XXXX." with NNN as the exit code. The detail
// names the file and the reason, for example "src.dat: permission denied";
// without one the error carries the plain meaning of its number.
class RuntimeError final : public FatalEnd {
 public:
  RuntimeError(RuntimeErrorCode code, ErrorPlace place, std::string detail = {});
  RuntimeErrorCode Code() const { return code_; }

 private:
  RuntimeErrorCode code_;
};

// The window was closed or a signal arrived: no message, the given code.
class ShowStopped final : public FatalEnd {
 public:
  explicit ShowStopped(int exit_code) : FatalEnd(exit_code, {}) {}
};

std::string FormatRuntimeErrorReport(RuntimeErrorCode code, ErrorPlace place);

// What a run-time error number means in this show, in plain words: the
// detail of an error raised without one.
std::string DescribeRuntimeError(RuntimeErrorCode code);

}  // namespace vgashow
