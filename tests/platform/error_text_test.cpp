/*
 * Checks ErrorText against fixed English wording for two error numbers, then has four threads ask
 * for both at once.
 */
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace vgashow {
namespace {

// Each thread gets its own text, whatever the others ask for meanwhile.
TEST(ErrorTextTest, IsTheCLibrarysTextOnEveryThread) {
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(ErrorText(ENOSPC), "No space left on device");
  // No errno has this number, so only some non-empty text is required.
  EXPECT_FALSE(ErrorText(-12345).empty());
  std::vector<std::thread> threads;
  // One slot per thread, so the counts need no lock; they are read only after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while threads run.
    threads.emplace_back([t, &mismatches] {
      const int error = t % 2 == 0 ? ENOENT : ENOSPC;
      const std::string expected =
          t % 2 == 0 ? "No such file or directory" : "No space left on device";
      for (int n = 0; n < 2000; ++n) {
        if (ErrorText(error) != expected) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vgashow
