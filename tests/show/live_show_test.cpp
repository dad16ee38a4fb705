// The live program end to end: vgashow with the default show's data, its
// window on a virtual X server and its sound on SDL's dummy device, from the
// greeting to the closing line, with its step log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "support/step_log_lines.h"
#include "support/virtual_screen.h"

namespace vgashow {
namespace {

using std::chrono::milliseconds;
using testing::LogLine;

// Runs `program` in `folder` with `environment` added, standard output to
// `out`; returns its exit status, or -1 when it had to be killed after
// `limit`.
int RunProgram(const std::string& program, const std::filesystem::path& folder,
               const std::vector<std::string>& environment, const std::filesystem::path& out,
               milliseconds limit) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(121);
    if (!std::freopen("/dev/null", "r", stdin)) _exit(122);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const bool ended =
      testing::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, limit);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<LogLine> ReadLog(const std::filesystem::path& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) lines.push_back(testing::ParseLogLine(text));
  return lines;
}

TEST(LiveShowTest, TheDefaultShowRunsToItsEndWithEveryWaitOnTheMusicsFirstPass) {
  for (const char* tool : {"Xvfb", "xdpyinfo"}) {
    if (!testing::Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  const std::filesystem::path data = std::filesystem::path(VGASHOW_BINARY_DIR) / "show";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  ASSERT_TRUE(std::filesystem::exists(data / "soitanto.dat"))
      << "the build writes the default show";
  testing::VirtualScreen screen;
  if (!screen.Ready()) GTEST_SKIP() << "no virtual X server could be started on :81 to :89";

  testing::ScratchFolder folder;
  const std::filesystem::path log = folder.Path() / "steps.tsv";
  const std::filesystem::path out = folder.Path() / "out.txt";
  const int code = RunProgram(program, data,
                              {"DISPLAY=" + screen.Name(), "SDL_AUDIODRIVER=dummy",
                               "VGASHOW_LOG=" + log.string(), "ASAN_OPTIONS=detect_leaks=0"},
                              out, milliseconds(400'000));
  ASSERT_EQ(code, 0) << testing::ReadText(out);
  EXPECT_EQ(testing::ReadText(out), "\n" + std::string(kWaitLine) + "\n" +
                                        std::string(kMemoryLine) + "\n" + std::string(kEmsLine) +
                                        "\n" + std::string(kSvgaCheckLine) + "\n" +
                                        std::string(kClosingLine) + "\n");

  const std::vector<LogLine> lines = ReadLog(log);
  int step = 0;
  for (const LogLine& line : lines) {
    if (!line.Ends()) {
      EXPECT_EQ(line.step, ++step) << line.words;
    }
  }
  EXPECT_EQ(step, kScriptSteps);

  // Where each row starts, as an independent reading of the module places
  // it after the music's start.
  const auto module = testing::ReadWholeFile((data / "soitanto.dat").string());
  const auto rows = testing::OpenMptRowStarts(module, 19LL * 64 * 6000);
  double start_ms = -1;
  for (const LogLine& line : lines) {
    if (line.step == 4) start_ms = line.ms;
  }
  ASSERT_GE(start_ms, 0);
  std::map<std::pair<int, int>, double> first_start_ms;
  for (const auto& row : rows) {
    first_start_ms.emplace(std::make_pair(row.order, row.row),
                           start_ms + static_cast<double>(row.frame) / 44.1);
  }
  // Each wait ends at the row it names (a position wait as its position
  // begins), as the music itself reports it at that moment: it ended
  // within that row, never a row late. SDL's dummy device sets the pace of
  // the music and keeps it only as well as the scheduler lets it, so the
  // times are set against the module's own only to show that every wait
  // came on the music's first pass: in order, and before the song could
  // have come round again.
  int waits = 0;
  int last_position = 0;
  const double song_ms = static_cast<double>(rows.back().frame) / 44.1;
  for (const LogLine& line : lines) {
    if (!line.words.ends_with(" done")) continue;
    ++waits;
    SCOPED_TRACE(std::to_string(line.step) + " " + line.words);
    const int target = std::stoi(line.words.substr(line.words.find(' ') + 1));
    if (line.words.starts_with("WaitForPosition")) {
      EXPECT_EQ(line.position, target);
      EXPECT_EQ(line.row, 0) << "a position wait ends as its position begins";
    } else {
      EXPECT_EQ(line.row, target);
    }
    EXPECT_GE(line.position, last_position) << "the music went round";
    last_position = line.position;
    const double due = first_start_ms.at({line.position, line.row});
    // A wait on a later pass would end a whole song late: half a song
    // tells the passes apart, whatever the load.
    EXPECT_LT(line.ms, due + 0.5 * song_ms) << "not on the first pass";
  }
  EXPECT_EQ(waits, 22);
}

TEST(LiveShowTest, ABadStartPointOrOneTheMusicNeverReachesEndsWithCode2BeforeAnything) {
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  const std::filesystem::path data = std::filesystem::path(VGASHOW_BINARY_DIR) / "show";
  testing::ScratchFolder folder;
  const std::filesystem::path out = folder.Path() / "out.txt";
  for (const char* from : {"x", "5:64", "18", "30:1"}) {
    SCOPED_TRACE(from);
    const int code =
        RunProgram(program, data, {std::string("VGASHOW_FROM=") + from, "SDL_VIDEODRIVER=dummy"},
                   out, milliseconds(20'000));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(testing::ReadText(out), "") << "not even the greeting";
  }
}

// From a start point the program greets and pauses as always, catches up
// unseen and unheard, and goes on from the moment the music begins that
// row: its step log holds exactly the renderer's lines from that moment on,
// each wait ending at its row, and it ends normally.
TEST(LiveShowTest, FromAStartPointTheShowGoesOnFromThatMomentToItsEnd) {
  for (const char* tool : {"Xvfb", "xdpyinfo"}) {
    if (!testing::Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  const std::filesystem::path data = std::filesystem::path(VGASHOW_BINARY_DIR) / "show";
  ASSERT_TRUE(std::filesystem::exists(data / "soitanto.dat"));
  testing::VirtualScreen screen;
  if (!screen.Ready()) GTEST_SKIP() << "no virtual X server could be started on :81 to :89";

  testing::ScratchFolder folder;
  const std::filesystem::path whole_log = folder.Path() / "whole.tsv";
  ASSERT_EQ(std::system((std::string(VGASHOW_BINARY_DIR) + "/vgashow-render --quiet --data " +
                         data.string() + " --log " + whole_log.string() + " >/dev/null")
                            .c_str()),
            0);
  const std::vector<LogLine> whole = ReadLog(whole_log);

  const std::filesystem::path log = folder.Path() / "steps.tsv";
  const std::filesystem::path out = folder.Path() / "out.txt";
  const int code =
      RunProgram(program, data,
                 {"DISPLAY=" + screen.Name(), "SDL_AUDIODRIVER=dummy", "VGASHOW_FROM=9",
                  "VGASHOW_LOG=" + log.string(), "ASAN_OPTIONS=detect_leaks=0"},
                 out, milliseconds(240'000));
  ASSERT_EQ(code, 0) << testing::ReadText(out);
  EXPECT_EQ(testing::ReadText(out), "\n" + std::string(kWaitLine) + "\n" +
                                        std::string(kMemoryLine) + "\n" + std::string(kEmsLine) +
                                        "\n" + std::string(kSvgaCheckLine) + "\n" +
                                        std::string(kClosingLine) + "\n");

  // The renderer's lines from the moment position 9 begins.
  std::vector<LogLine> expected;
  for (const LogLine& line : whole) {
    if (line.position >= 9) expected.push_back(line);
  }
  const std::vector<LogLine> lines = ReadLog(log);
  ASSERT_EQ(lines.size(), expected.size());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().words, "WaitForPosition 9 done");
  EXPECT_NEAR(lines.front().ms, expected.front().ms, 100.0) << "the moment of the start";
  int waits = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const LogLine& line = lines[n];
    SCOPED_TRACE(std::to_string(line.step) + " " + line.words);
    EXPECT_EQ(line.step, expected[n].step);
    EXPECT_EQ(line.words, expected[n].words);
    EXPECT_GE(line.position, 9);
    if (!line.words.ends_with(" done")) continue;
    ++waits;
    const int target = std::stoi(line.words.substr(line.words.find(' ') + 1));
    if (line.words.starts_with("WaitForPosition")) {
      EXPECT_EQ(line.position, target);
      EXPECT_EQ(line.row, 0);
    } else {
      EXPECT_EQ(line.row, target);
    }
    EXPECT_EQ(line.position, expected[n].position) << "on the music's first pass";
  }
  EXPECT_GT(waits, 8);
}

}  // namespace
}  // namespace vgashow
