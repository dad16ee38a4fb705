/*
 * Checks what the program says and returns when it ends on an error: the one-line report, the exit
 * code and the longer detail text, for runtime errors, music errors and a stopped show.
 */
#include <gtest/gtest.h>

#include "music/music_system.h"
#include "platform/fatal.h"

namespace vgashow {
namespace {

TEST(RuntimeErrorReportTest, Format) {
  // The number is padded to three decimal digits and each half of the address to four uppercase
  // hex digits, so 2 prints as 002 and 0x0A3B as 0A3B.
  EXPECT_EQ(FormatRuntimeErrorReport(RuntimeErrorCode::kFileNotFound, {0x0000, 0x0A3B}),
            "Runtime error 002 at 0000:0A3B.");
  EXPECT_EQ(FormatRuntimeErrorReport(RuntimeErrorCode::kHeapOverflow, {0xC2E8, 0x00A3}),
            "Runtime error 203 at C2E8:00A3.");
  EXPECT_EQ(RuntimeError(RuntimeErrorCode::kFileNotOpen, {}).ExitCode(), 103);
  EXPECT_EQ(MusicError("Unable to open file").Report(), "MIDAS Error: Unable to open file");
  EXPECT_EQ(MusicError("x").ExitCode(), 1);
}

TEST(RuntimeErrorReportTest, DetailIsTheRaisersOwnOrThePlainMeaningOfTheNumber) {
  EXPECT_EQ(
      RuntimeError(RuntimeErrorCode::kAccessDenied, {}, "src.dat: permission denied").Detail(),
      "src.dat: permission denied");
  // With no text from the raiser, the detail falls back to the code's own description.
  EXPECT_EQ(RuntimeError(RuntimeErrorCode::kHeapOverflow, {0x1000, 0x00D2}).Detail(),
            "not enough memory for the show's seven picture buffers");
  // The list is written by hand, so a new code is not covered until added here.
  for (RuntimeErrorCode code :
       {RuntimeErrorCode::kFileNotFound, RuntimeErrorCode::kPathNotFound,
        RuntimeErrorCode::kTooManyOpenFiles, RuntimeErrorCode::kAccessDenied,
        RuntimeErrorCode::kInvalidFileHandle, RuntimeErrorCode::kFileNotOpen,
        RuntimeErrorCode::kFileNotOpenForInput, RuntimeErrorCode::kRangeCheck,
        RuntimeErrorCode::kInvalidPointer}) {
    SCOPED_TRACE(static_cast<int>(code));
    const RuntimeError error(code, {});
    // Without this, two empty strings would satisfy the comparison below.
    EXPECT_FALSE(error.Detail().empty());
    EXPECT_EQ(error.Detail(), DescribeRuntimeError(code));
  }
  // The other ends say nothing more than their report.
  EXPECT_EQ(MusicError("Invalid module file").Detail(), "");
  EXPECT_EQ(ShowStopped(130).Detail(), "");
}

}  // namespace
}  // namespace vgashow
