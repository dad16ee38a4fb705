/*
 * Exercises numbered data channels through opening, byte reads and closing, and pins the exit
 * code, report and detail text of each failure. A test usually writes a small file into its own
 * scratch folder, opens it on a channel and reads it back, or provokes an error through a helper
 * that turns the thrown RuntimeError into a number. Where the wording or length of a name matters,
 * the test first makes the scratch folder the current one, so that names can be relative.
 */
#include "data/channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "support/show_files.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

class DataChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture running at once in separate
    // processes do not delete each other's files.
    dir_ =
        fs::temp_directory_path() /
        ("vgashow-channels-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is closed on return, so the bytes are on file before a call that takes the returned
  // path as its argument opens it.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Returns 0 when nothing is thrown, and then leaves both strings untouched. An exception of
  // another type passes through and fails the test.
  static int CodeOf(const std::function<void()>& action, std::string* report = nullptr,
                    std::string* detail = nullptr) {
    try {
      action();
    } catch (const RuntimeError& error) {
      if (report) *report = error.Report();
      if (detail) *detail = error.Detail();
      return error.ExitCode();
    }
    return 0;
  }

  fs::path dir_;
  // Fresh for each test, so a channel number the test has not opened counts as never opened.
  DataChannels channels;
};

TEST_F(DataChannelsTest, ShortFileGivesItsBytesThenEndOfFileForEver) {
  OpenChannel(channels, Write("three", {7, 8, 9}), 1);
  DataFile& file = channels.Channel(1);
  EXPECT_EQ(ReadDataByte(file), 7);
  EXPECT_EQ(ReadDataByte(file), 8);
  EXPECT_EQ(ReadDataByte(file), 9);
  // Reading on past the end must neither throw nor run out: the same byte comes back each time.
  for (int n = 0; n < 300; ++n) EXPECT_EQ(ReadDataByte(file), kEndOfFileByte);
}

TEST_F(DataChannelsTest, LineEndsAndEndOfFileBytesInsideAreData) {
  // 0x0D 0x0A is a DOS line end and 0x1A the DOS end-of-file mark. The zero after the mark shows
  // that reading goes on beyond it.
  OpenChannel(channels, Write("dos", {0x0D, 0x0A, 0x1A, 0x00}), 0);
  std::vector<std::uint8_t> got;
  for (int n = 0; n < 4; ++n) got.push_back(ReadDataByte(channels.Channel(0)));
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x0D, 0x0A, 0x1A, 0x00}));
}

TEST_F(DataChannelsTest, ReadsAcrossManyBlocksInOrder) {
  std::vector<std::uint8_t> bytes(1000);
  // Neighbouring bytes differ by 31 modulo 256 (n = 8 gives 253, n = 9 gives 284 - 256 = 28), so a
  // skipped or repeated byte shows as a mismatch.
  for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<std::uint8_t>(n * 31 + 5);
  OpenChannel(channels, Write("long", bytes), 9);
  for (std::size_t n = 0; n < bytes.size(); ++n)
    ASSERT_EQ(ReadDataByte(channels.Channel(9)), bytes[n]) << n;
  EXPECT_EQ(ReadDataByte(channels.Channel(9)), kEndOfFileByte);
}

TEST_F(DataChannelsTest, FailuresAreFatalWithTheirNumbers) {
  const std::string present = Write("present", {1});
  std::string report;
  EXPECT_EQ(CodeOf([&] { OpenChannel(channels, (dir_ / "missing.dat").string(), 1); }, &report), 2);
  EXPECT_EQ(report.substr(0, 21), "Runtime error 002 at ");
  // 21 characters up to and including "at ", nine for the place, and the full stop.
  EXPECT_EQ(report.size(), 21u + 9u + 1u);
  EXPECT_EQ(report.back(), '.');
  EXPECT_EQ(CodeOf([&] { OpenChannel(channels, present + "/inside", 1); }), 3);
  EXPECT_EQ(CodeOf([&] { OpenChannel(channels, dir_.string(), 1); }), 5);
  EXPECT_EQ(CodeOf([&] { ReadDataByte(channels.Channel(4)); }), 104);
  EXPECT_EQ(CodeOf([&] { CloseChannel(channels, 4); }), 103);
  // The range check is in Channel itself, so no read or close is needed to raise 201.
  EXPECT_EQ(CodeOf([&] { channels.Channel(10); }), 201);
  EXPECT_EQ(CodeOf([&] { channels.Channel(-1); }), 201);
}

TEST_F(DataChannelsTest, FailuresSayWhichFileAndWhyInPlainWords) {
  Write("present", {1});
  fs::create_directory(dir_ / "salama.dat");
  // A FIFO with no writer: an open that waited on it would never return.
  mkfifo((dir_ / "pipe.dat").c_str(), 0644);
  // Names relative to the folder, so that all of each counts.
  testing::WorkingDirectory here(dir_);
  const std::string present = "present";
  // The folder as the process sees it, links resolved.
  const std::string folder = fs::current_path().string();
  struct Case {
    const char* what;
    std::function<void()> action;
    int code;
    std::string detail;
  };
  // The cases run in order on the same channels: "reading after the close" needs channel 6 as
  // "closing twice" left it, and channels 4 and 5 must stay unopened. The NUL case passes the
  // length 11 (6 + 1 + 4), since the string would otherwise end at the NUL.
  const Case cases[] = {
      {"a bare name is looked up in the current folder",
       [&] { OpenChannel(channels, "kuviaa.dat", 1); }, 2, "kuviaa.dat: no such file in " + folder},
      {"a name with a folder is looked up there", [&] { OpenChannel(channels, "none/src.dat", 1); },
       2, "src.dat: no such file in " + folder + "/none"},
      {"the current folder named", [&] { OpenChannel(channels, "./src.dat", 1); }, 2,
       "src.dat: no such file in " + folder},
      {"an absolute name", [&] { OpenChannel(channels, "/vgashow-none/x.dat", 1); }, 2,
       "x.dat: no such file in /vgashow-none"},
      {"a directory", [&] { OpenChannel(channels, "salama.dat", 2); }, 5,
       "salama.dat is a directory, not a file"},
      {"a FIFO", [&] { OpenChannel(channels, "pipe.dat", 1); }, 5,
       "pipe.dat: it is not a plain file"},
      {"a device", [&] { OpenChannel(channels, "/dev/null", 1); }, 5,
       "/dev/null: it is not a plain file"},
      {"a path through a file", [&] { OpenChannel(channels, present + "/inside", 1); }, 3,
       present + "/inside: a part of its path is a file, not a folder"},
      {"a NUL in the name", [&] { OpenChannel(channels, std::string("kuviaa\0.dat", 11), 1); }, 2,
       "kuviaa: a file name cannot hold a NUL byte"},
      {"closing a channel never opened", [&] { CloseChannel(channels, 4); }, 103,
       "a data channel that was never opened cannot be closed"},
      {"reading a channel never opened", [&] { ReadDataByte(channels.Channel(5)); }, 104,
       "a data channel that was never opened cannot be read"},
      {"closing twice",
       [&] {
         // The open and the first close must succeed; only the second close gives 103. The closed
         // channel still knows its name, which the detail quotes.
         OpenChannel(channels, present, 6);
         CloseChannel(channels, 6);
         CloseChannel(channels, 6);
       },
       103, present + " is not open and cannot be closed"},
      {"reading after the close", [&] { ReadDataByte(channels.Channel(6)); }, 104,
       present + " is not open and cannot be read"},
      {"a channel past the last", [&] { channels.Channel(10); }, 201,
       "there is no data channel 10: the channels are 0 to 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New for each case, so a case that throws nothing is compared with an empty text, not with
    // the previous detail.
    std::string detail;
    EXPECT_EQ(CodeOf(c.action, nullptr, &detail), c.code);
    EXPECT_EQ(detail, c.detail);
  }
}

TEST_F(DataChannelsTest, UnreadableFileIsAccessDeniedAndSaysPermissionDenied) {
  ASSERT_EQ(chmod(Write("src.dat", {1, 2, 3}).c_str(), 0), 0);
  // Set before the fork, so the child inherits the folder and can use the bare name.
  testing::WorkingDirectory here(dir_);
  const std::string name = "src.dat";
  // Permissions do not bind the superuser: the open runs as nobody, in a
  // child so that the test process keeps its own user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ordinary user skips the switch, as mode 0 already denies the owner. Status 90 means the
    // switch failed.
    if (geteuid() == 0 && seteuid(65534) != 0) _exit(90);
    std::string detail;
    const int code = CodeOf([&] { OpenChannel(channels, name, 1); }, nullptr, &detail);
    if (code != 5) _exit(91);
    // _exit ends the child without running the fixture's TearDown, which would delete the folder
    // under the parent.
    _exit(detail == name + ": permission denied" ? 0 : 92);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so this comes before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "91: not error 5; 92: not the detail";
}

TEST_F(DataChannelsTest, ClosingTwiceIsErrorOneHundredThree) {
  OpenChannel(channels, Write("salama", {1, 2}), 2);
  CloseChannel(channels, 2);
  std::string report;
  EXPECT_EQ(CodeOf([&] { CloseChannel(channels, 2); }, &report), 103);
  EXPECT_EQ(report.substr(0, 21), "Runtime error 103 at ");
  // The refused second close leaves the channel closed, not in some third state.
  EXPECT_EQ(CodeOf([&] { ReadDataByte(channels.Channel(2)); }), 104);
}

TEST_F(DataChannelsTest, OnlyTheFirstSeventyNineCharactersOfANameCount) {
  const std::string name(79, 'a');
  Write(name, {42});
  const fs::path previous = fs::current_path();
  // The open needs a relative name: with the folder in front, its characters would use up part of
  // the 79.
  fs::current_path(dir_);
  OpenChannel(channels, name + "tail", 3);
  fs::current_path(previous);
  // The 83 characters asked for were cut to 79 both for finding the file and for the name the
  // channel keeps.
  EXPECT_EQ(channels.Channel(3).Name(), name);
  EXPECT_EQ(ReadDataByte(channels.Channel(3)), 42);
}

}  // namespace
}  // namespace vgashow
