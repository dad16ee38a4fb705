// The step log's file: every line written in order, and a disk that refuses
// the bytes said by Close, naming the file and the reason.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fixtures/pictures_files.h"
#include "show/step_log.h"

namespace vgashow {
namespace {

TEST(StepLogFileTest, WritesEveryLineAndClosesOnce) {
  testing::ScratchFolder folder;
  const std::string path = (folder.Path() / "steps.tsv").string();
  StepLogFile log(path);
  log.Take("first");
  log.Take("second");
  log.Close();
  log.Close();
  const std::vector<std::uint8_t> bytes = testing::ReadWholeFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\nsecond\n");
}

TEST(StepLogFileTest, AFullDiskIsSaidByCloseWithTheFileAndTheReason) {
  // /dev/full takes the open and refuses every write with "no space".
  StepLogFile log("/dev/full");
  log.Take(std::string(100, 'x'));
  try {
    log.Close();
    FAIL() << "a full disk must not be success";
  } catch (const std::runtime_error& failure) {
    const std::string message = failure.what();
    EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace vgashow
