// The real vgashow-render over a table of cases, as a user meets them: an
// interrupted video render (Ctrl+C to the whole process group as a terminal
// sends it, and SIGTERM to the renderer alone), a full disk for each output
// (a file-size limit in the child), a missing folder for each output, no
// output asked for, and the three programs' --version. Each output's target
// exists from before with bytes of its own, and must be exactly those after
// every failure, with no temporary file left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/show_fixture.h"
#include "support/virtual_screen.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const testing::FixtureShow& Fixture() {
  static const testing::FixtureShow show = testing::MakeFixtureShow();
  return show;
}

std::string Program(const std::string& name) {
  return std::string(VGASHOW_BINARY_DIR) + "/" + name;
}

// A program run as a child in a process group of its own, its standard
// output and error read through pipes (which no file-size limit touches).
class Child {
 public:
  Child(const std::vector<std::string>& arguments, std::optional<rlim_t> file_size_limit = {}) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(out_pipe[1], STDOUT_FILENO);
      dup2(err_pipe[1], STDERR_FILENO);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      if (file_size_limit) {
        const rlimit limit{*file_size_limit, *file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(-pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }

  // Reads both pipes to their end, then reaps the child: its exit code, or
  // -1 when a signal ended it.
  int Wait() {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    std::string* texts[2] = {&out, &err};
    int open_pipes = 2;
    while (open_pipes > 0) {
      if (poll(fds, 2, -1) < 0) continue;
      for (int n = 0; n < 2; ++n) {
        if (fds[n].fd < 0 || fds[n].revents == 0) continue;
        char chunk[4096];
        const ssize_t got = read(fds[n].fd, chunk, sizeof chunk);
        if (got > 0) {
          texts[n]->append(chunk, static_cast<std::size_t>(got));
        } else {
          close(fds[n].fd);
          fds[n].fd = -1;
          --open_pipes;
        }
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;
  std::string err;

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool waited_ = false;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::uint8_t> kOldBytes = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', '\n'};

// One output of the renderer: its option, the file it writes in the output
// folder, and a file-size limit that it passes while the others stay small.
struct Output {
  const char* name;
  std::vector<std::string> options;  // with FILE for the target
  const char* file;
  rlim_t full_at_bytes;
};

const std::vector<Output>& Outputs() {
  static const std::vector<Output> outputs = {
      {"video", {"--video", "FILE", "--size", "320x240", "--fps", "30"}, "show.mkv", 64 * 1024},
      {"WAV", {"--wav", "FILE"}, "sound.wav", 64 * 1024},
      {"step log", {"--log", "FILE"}, "steps.tsv", 2048},
      {"sheet", {"--sheet", "FILE"}, "sheet.png", 4096},
      {"shot", {"--shot", "1:40", "--shot-dir", "DIR"}, "shot-1-40.png", 900},
  };
  return outputs;
}

// The renderer's command line for `output` into `target`, on the fixture's
// data in `data`.
std::vector<std::string> CommandFor(const Output& output, const fs::path& data,
                                    const fs::path& target) {
  std::vector<std::string> arguments = {Program("vgashow-render"), "--quiet", "--data",
                                        data.string()};
  for (const std::string& word : output.options) {
    arguments.push_back(word == "FILE"  ? target.string()
                        : word == "DIR" ? target.parent_path().string()
                                        : word);
  }
  return arguments;
}

class RenderOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override { Fixture().WriteTo(data_); }

  // The output folder holding only the old file of `name`.
  fs::path OldFile(const std::string& name) const { return out_.Write(name, kOldBytes); }

  ScratchFolder data_;
  ScratchFolder out_;
};

TEST_F(RenderOutputsTest, AFullDiskForEachOutputIsCode1NamingItAndKeepsTheOldFile) {
  for (const Output& output : Outputs()) {
    SCOPED_TRACE(output.name);
    const fs::path target = OldFile(output.file);
    Child run(CommandFor(output, data_.Path(), target), output.full_at_bytes);
    EXPECT_EQ(run.Wait(), 1) << run.err;
    const std::vector<std::string> notes = Lines(run.err);
    ASSERT_EQ(notes.size(), 1u) << run.err;
    EXPECT_TRUE(notes[0].starts_with("vgashow-render: ")) << notes[0];
    EXPECT_NE(notes[0].find(target.string()), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("File too large"), std::string::npos) << notes[0];
    EXPECT_TRUE(testing::ReadWholeFile(target.string()) == kOldBytes);
    EXPECT_EQ(FilesIn(out_.Path()), std::vector<std::string>{output.file});
    fs::remove(target);
  }
}

TEST_F(RenderOutputsTest, AMissingFolderForEachOutputIsCode1BeforeTheShowAndNoFolderIsMade) {
  for (const Output& output : Outputs()) {
    SCOPED_TRACE(output.name);
    const fs::path missing = out_.Path() / "missing";
    Child run(CommandFor(output, data_.Path(), missing / output.file));
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.out, "") << "the show never began";
    const std::vector<std::string> notes = Lines(run.err);
    ASSERT_EQ(notes.size(), 1u) << run.err;
    EXPECT_TRUE(notes[0].starts_with("vgashow-render: ")) << notes[0];
    EXPECT_NE(notes[0].find(missing.string() + "\" does not exist"), std::string::npos) << notes[0];
    EXPECT_TRUE(FilesIn(out_.Path()).empty());
  }
}

TEST_F(RenderOutputsTest, AMissingDataFolderWritesNothing) {
  const fs::path target = OldFile("sound.wav");
  Child run({Program("vgashow-render"), "--data", (data_.Path() / "none").string(), "--wav",
             target.string()});
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("none\" does not exist"), std::string::npos) << run.err;
  EXPECT_TRUE(testing::ReadWholeFile(target.string()) == kOldBytes);
  EXPECT_EQ(FilesIn(out_.Path()), std::vector<std::string>{"sound.wav"});
}

// Waits until the video's temporary file beside `target` has bytes in it:
// ffmpeg is then encoding.
bool VideoUnderWay(const fs::path& target) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      const std::string name = entry.path().filename().string();
      std::error_code error;
      if (name.ends_with(".part") && fs::file_size(entry.path(), error) > 0 && !error) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(RenderOutputsTest, AnInterruptedVideoRenderKeepsTheOldFileAndSaysInterrupted) {
  if (!testing::Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg here";
  struct Stop {
    const char* name;
    bool whole_group;  // as Ctrl+C at a terminal reaches every process of the job
    int signal;
    int exit_code;
  };
  for (const Stop& stop :
       {Stop{"Ctrl+C", true, SIGINT, 130}, Stop{"SIGTERM", false, SIGTERM, 143}}) {
    SCOPED_TRACE(stop.name);
    const fs::path target = OldFile("keep.mp4");
    Child run({Program("vgashow-render"), "--quiet", "--data", data_.Path().string(), "--video",
               target.string(), "--size", "640x480"});
    ASSERT_TRUE(VideoUnderWay(target));
    kill(stop.whole_group ? -run.Pid() : run.Pid(), stop.signal);
    EXPECT_EQ(run.Wait(), stop.exit_code);
    EXPECT_EQ(run.err, "vgashow-render: interrupted\n");
    EXPECT_TRUE(testing::ReadWholeFile(target.string()) == kOldBytes);
    EXPECT_EQ(FilesIn(out_.Path()), std::vector<std::string>{"keep.mp4"});
    fs::remove(target);
  }
}

TEST(RenderCommandLineTest, NoOutputOrAnUnknownContainerIsABadCommandLine) {
  ScratchFolder out;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{},
        {"--quiet", "--data", "."},
        {"--video", (out.Path() / "show.avi").string()}}) {
    std::vector<std::string> command = {Program("vgashow-render")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Child run(command);
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("vgashow-render: ")) << run.err;
  }
  EXPECT_TRUE(FilesIn(out.Path()).empty());
}

TEST(ProgramVersionTest, EachProgramSaysItsNameAndVersionInOneLine) {
  for (const char* name : {"vgashow", "vgashow-render", "vgashow-assets"}) {
    SCOPED_TRACE(name);
    Child run({Program(name), "--version"});
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.out, std::string(name) + " " + VGASHOW_VERSION + "\n");
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace vgashow
