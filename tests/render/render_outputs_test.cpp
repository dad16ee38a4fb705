// The real vgashow-render over a table of cases, as a user meets them: an
// interrupted video render (Ctrl+C to the whole process group as a terminal
// sends it, twice, SIGTERM and SIGHUP to the renderer alone, Ctrl+C with
// ffmpeg stopped), a full disk for each output (a file-size limit in the
// child), a missing folder for each output, an output that is a data file
// or another output, data files that are FIFOs, an oversized module, an
// ffmpeg that leaves no video, no output asked for, and the three programs'
// --version. Each output's target exists from before with bytes of its own,
// and must be exactly those after every failure, with no temporary file left
// beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/show_fixture.h"
#include "support/virtual_screen.h"

extern char** environ;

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
  // `path`, when given, is the child's PATH.
  Child(const std::vector<std::string>& arguments, std::optional<rlim_t> file_size_limit = {},
        std::optional<std::string> path = {}) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!path || !std::string_view(*entry).starts_with("PATH=")) settings.emplace_back(*entry);
    }
    if (path) settings.push_back("PATH=" + *path);
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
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
      execve(argv[0], argv.data(), envp.data());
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

  // Wait, but a child still running after `limit` is killed (exit code -1)
  // and `hung` set.
  int WaitAtMost(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::jthread watchdog([this, deadline](std::stop_token stop) {
      while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!stop.stop_requested()) {
        hung = true;
        kill(-pid_, SIGKILL);
      }
    });
    const int code = Wait();
    watchdog.request_stop();
    return code;
  }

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
  std::atomic<bool> hung{false};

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

// Without --data the renderer reads the current folder when it holds any of
// the files, and names every folder it looked in when none does.
TEST_F(RenderOutputsTest, WithoutDataTheCurrentFolderIsReadOrEveryFolderLookedInIsNamed) {
  ScratchFolder empty;
  Child none(
      {"/usr/bin/env", "-C", empty.Path().string(), Program("vgashow-render"), "--wav", "x.wav"});
  EXPECT_EQ(none.Wait(), 1);
  EXPECT_EQ(none.out, "");
  const std::vector<std::string> notes = Lines(none.err);
  ASSERT_EQ(notes.size(), 1u) << none.err;
  EXPECT_TRUE(
      notes[0].starts_with("vgashow-render: the show's data files are not in the current "
                           "folder " +
                           empty.Path().string() + ", nor in "))
      << notes[0];
  EXPECT_TRUE(notes[0].ends_with(" (give their folder with --data)")) << notes[0];
  EXPECT_TRUE(FilesIn(empty.Path()).empty());

  // The user's show with a file missing is the user's: the missing file is
  // named, not replaced by an installed one.
  fs::remove(data_.Path() / "src.dat");
  Child partial(
      {"/usr/bin/env", "-C", data_.Path().string(), Program("vgashow-render"), "--wav", "x.wav"});
  EXPECT_EQ(partial.Wait(), 1);
  EXPECT_NE(partial.err.find("\"./src.dat\""), std::string::npos) << partial.err;
  Fixture().WriteTo(data_);
  Child whole({"/usr/bin/env", "-C", data_.Path().string(), Program("vgashow-render"), "--quiet",
               "--wav", "x.wav"});
  EXPECT_EQ(whole.Wait(), 0) << whole.err;
  EXPECT_TRUE(fs::is_regular_file(data_.Path() / "x.wav"));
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

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
        state != 'Z') {
      children.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return children;
}

TEST_F(RenderOutputsTest, AnInterruptedVideoRenderKeepsTheOldFileAndSaysInterrupted) {
  if (!testing::Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg here";
  struct Stop {
    const char* name;
    bool whole_group;  // as Ctrl+C at a terminal reaches every process of the job
    int signal;
    int exit_code;
    // A second signal this long after the first; none when 0.
    int again_after_ms = 0;
    // ffmpeg stopped (SIGSTOP) before the signal: it reads nothing more.
    bool ffmpeg_stopped = false;
  };
  for (const Stop& stop :
       {Stop{"Ctrl+C", true, SIGINT, 130}, Stop{"SIGTERM", false, SIGTERM, 143},
        Stop{"SIGHUP", false, SIGHUP, 129}, Stop{"Ctrl+C twice", true, SIGINT, 130, 20},
        Stop{"Ctrl+C with ffmpeg stopped", false, SIGINT, 130, 0, true}}) {
    SCOPED_TRACE(stop.name);
    const fs::path target = OldFile("keep.mp4");
    Child run({Program("vgashow-render"), "--quiet", "--data", data_.Path().string(), "--video",
               target.string(), "--size", "640x480"});
    ASSERT_TRUE(VideoUnderWay(target));
    const std::vector<pid_t> ffmpeg = ChildrenOf(run.Pid());
    if (stop.ffmpeg_stopped) {
      ASSERT_EQ(ffmpeg.size(), 1u);
      kill(ffmpeg[0], SIGSTOP);
      // Long enough for the pipes to fill behind it.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    kill(stop.whole_group ? -run.Pid() : run.Pid(), stop.signal);
    if (stop.again_after_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(stop.again_after_ms));
      kill(stop.whole_group ? -run.Pid() : run.Pid(), stop.signal);
    }
    EXPECT_EQ(run.WaitAtMost(std::chrono::seconds(30)), stop.exit_code) << run.err;
    EXPECT_FALSE(run.hung) << "still running 30 s after the stop";
    // A second signal ends the process at once, with or without its line.
    if (stop.again_after_ms == 0) {
      EXPECT_EQ(run.err, "vgashow-render: interrupted\n");
    }
    EXPECT_TRUE(testing::ReadWholeFile(target.string()) == kOldBytes);
    EXPECT_EQ(FilesIn(out_.Path()), std::vector<std::string>{"keep.mp4"});
    for (const pid_t child : ffmpeg) {
      kill(child, SIGCONT);
      // A renderer ended at once leaves its ffmpeg to end by itself when
      // its pipes close.
      for (int n = 0; n < 200 && kill(child, 0) == 0; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // ffmpeg, which may outlive a renderer ended at once, writes nothing
    // after it.
    EXPECT_EQ(FilesIn(out_.Path()), std::vector<std::string>{"keep.mp4"});
    fs::remove(target);
  }
}

// The data folder's four files, byte for byte.
std::vector<std::vector<std::uint8_t>> DataBytes(const fs::path& data) {
  std::vector<std::vector<std::uint8_t>> files;
  for (const char* name : {"kuviaa.dat", "src.dat", "salama.dat", "soitanto.dat"}) {
    files.push_back(testing::ReadWholeFile((data / name).string()));
  }
  return files;
}

TEST_F(RenderOutputsTest, AnOutputThatIsADataFileIsRefusedBeforeTheShowNamingBoth) {
  const fs::path data = data_.Path();
  std::error_code error;
  fs::create_symlink(data / "soitanto.dat", out_.Path() / "link.wav", error);
  fs::create_symlink(data / "src.dat", out_.Path() / "link.mp4", error);
  fs::create_symlink(data / "salama.dat", data / "shot-1-40.png", error);
  ASSERT_FALSE(error) << error.message();
  struct Case {
    std::vector<std::string> options;
    const char* data_file;
  };
  const Case cases[] = {
      {{"--wav", (data / "soitanto.dat").string()}, "soitanto.dat"},
      {{"--sheet", (data / "src.dat").string()}, "src.dat"},
      {{"--log", (data / "." / "kuviaa.dat").string()}, "kuviaa.dat"},
      {{"--wav", (out_.Path() / "link.wav").string()}, "soitanto.dat"},
      {{"--video", (out_.Path() / "link.mp4").string()}, "src.dat"},
      {{"--shot", "1:40", "--shot-dir", data.string()}, "salama.dat"},
  };
  const auto before = DataBytes(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    std::vector<std::string> command = {Program("vgashow-render"), "--quiet", "--data",
                                        data.string()};
    command.insert(command.end(), c.options.begin(), c.options.end());
    Child run(command);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.out, "") << "the show never began";
    const std::vector<std::string> notes = Lines(run.err);
    ASSERT_EQ(notes.size(), 1u) << run.err;
    EXPECT_NE(notes[0].find("it is the data file"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(c.data_file), std::string::npos) << notes[0];
    EXPECT_TRUE(DataBytes(data) == before);
  }
}

TEST(RenderCommandLineTest, TwoOutputsOfOneFileOrAnOptionAsAValueIsABadCommandLine) {
  ScratchFolder data;
  Fixture().WriteTo(data);
  ScratchFolder out;
  const std::string wav = (out.Path() / "a.wav").string();
  fs::create_directory(out.Path() / "sub");
  const std::vector<std::vector<std::string>> cases = {
      {"--wav", wav, "--log", wav},
      {"--wav", wav, "--sheet", (out.Path() / "sub" / ".." / "a.wav").string()},
      {"--wav", "--log", wav},
      {"--log", "--help"},
      {"--video", (out.Path() / "big.mp4").string(), "--size", "7680x7680"},
      {"--video", (out.Path() / "big.mp4").string(), "--size", "3840x1442"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::string words;
    for (const std::string& word : options) words += word + " ";
    SCOPED_TRACE(words);
    std::vector<std::string> command = {Program("vgashow-render"), "--quiet", "--data",
                                        data.Path().string()};
    command.insert(command.end(), options.begin(), options.end());
    Child run(command);
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("vgashow-render: ")) << run.err;
  }
  EXPECT_EQ(FilesIn(out.Path()), std::vector<std::string>{"sub"});
}

TEST_F(RenderOutputsTest, ADataFileThatIsAFifoIsRefusedWithoutWaitingOnIt) {
  const fs::path target = OldFile("sound.wav");
  for (const char* name : {"kuviaa.dat", "src.dat", "salama.dat", "soitanto.dat"}) {
    SCOPED_TRACE(name);
    const fs::path file = data_.Path() / name;
    const std::vector<std::uint8_t> bytes = testing::ReadWholeFile(file.string());
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    Child run({Program("vgashow-render"), "--quiet", "--data", data_.Path().string(), "--wav",
               target.string()});
    EXPECT_EQ(run.WaitAtMost(std::chrono::seconds(20)), 1);
    EXPECT_FALSE(run.hung) << "waited on the FIFO";
    EXPECT_EQ(run.err, "vgashow-render: cannot read the data file \"" + file.string() +
                           "\": it is not a plain file\n");
    EXPECT_TRUE(testing::ReadWholeFile(target.string()) == kOldBytes);
    fs::remove(file);
    data_.Write(name, bytes);
  }
}

TEST_F(RenderOutputsTest, AnOutputNameOfTheLongestLengthIsWritten) {
  const long name_max = pathconf(out_.Path().c_str(), _PC_NAME_MAX);
  const std::size_t longest = name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
  for (const std::size_t length : {longest - 1, longest}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'x') + ".wav";
    const fs::path target = out_.Path() / name;
    Child run({Program("vgashow-render"), "--quiet", "--data", data_.Path().string(), "--wav",
               target.string()});
    EXPECT_EQ(run.Wait(), 0) << run.err;
    EXPECT_EQ(FilesIn(out_.Path()), std::vector<std::string>{name});
    fs::remove(target);
  }
}

// The fixture with its module made longer (sparse, past its own bytes:
// zeros): at the cap it plays, past it it is refused before it is read
// (render_bench gives the peak memory of both).
TEST_F(RenderOutputsTest, AModulePastTheCapIsRefusedBeforeItIsRead) {
  const fs::path module = data_.Path() / "soitanto.dat";
  struct Case {
    const char* name;
    off_t module_bytes;
    int exit_code;
  };
  for (const Case& c :
       {Case{"at the cap of 8 MiB", off_t{8} << 20, 0}, Case{"2 GiB", off_t{2} << 30, 1}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = OldFile("sound.wav");
    ASSERT_EQ(truncate(module.c_str(), c.module_bytes), 0);
    Child run({Program("vgashow-render"), "--quiet", "--data", data_.Path().string(), "--wav",
               target.string(), "--sheet", (out_.Path() / "sheet.png").string()});
    EXPECT_EQ(run.Wait(), c.exit_code) << run.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(Lines(run.out).back(), "MIDAS Error: Invalid module file");
      EXPECT_EQ(run.err, "vgashow-render: soitanto.dat: " + std::to_string(c.module_bytes) +
                             " bytes, too large for a module\n");
      EXPECT_TRUE(testing::ReadWholeFile(target.string()) == kOldBytes);
    }
  }
}

// A folder holding an `ffmpeg` of the test's own: a shell script.
fs::path FakeFfmpeg(const ScratchFolder& folder, const std::string& script) {
  const fs::path program =
      folder.Write("ffmpeg", std::vector<std::uint8_t>(script.begin(), script.end()));
  fs::permissions(program, fs::perms::owner_all);
  return folder.Path();
}

TEST_F(RenderOutputsTest, AnFfmpegThatExitsWellWithoutAVideoKeepsTheOldFile) {
  // Both read their pipes to the end and exit with 0; the second writes
  // bytes that are no MP4 file where the video belongs (its last argument).
  const std::string reads = "#!/bin/sh\ncat <&3 >/dev/null &\ncat <&4 >/dev/null\nwait\n";
  struct Case {
    const char* name;
    std::string script;
    const char* said;
  };
  const Case cases[] = {
      {"nothing written", reads + "exit 0\n", "ffmpeg exited with 0 but left an empty file"},
      {"no MP4", reads + "for last; do :; done\nprintf 'not a video' >\"$last\"\nexit 0\n",
       "ffmpeg exited with 0 but the file it left is no MP4 video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder bin;
    const fs::path target = OldFile("keep.mp4");
    Child run({Program("vgashow-render"), "--quiet", "--data", data_.Path().string(), "--video",
               target.string(), "--size", "64x48", "--fps", "10"},
              std::nullopt, FakeFfmpeg(bin, c.script).string() + ":/usr/bin:/bin");
    EXPECT_EQ(run.Wait(), 1) << run.err;
    EXPECT_EQ(run.err, "vgashow-render: cannot write the video \"" + target.string() +
                           "\": " + c.said + "\n");
    EXPECT_TRUE(testing::ReadWholeFile(target.string()) == kOldBytes);
    EXPECT_EQ(FilesIn(out_.Path()), std::vector<std::string>{"keep.mp4"});
    fs::remove(target);
  }
}

TEST_F(RenderOutputsTest, AnOutputThatFailsEndsTheRenderAtOnce) {
  // An ffmpeg that counts the picture bytes it is given into a file of its
  // own, and writes a Matroska header as its video. The same render whole,
  // and with its WAV full a quarter of a second into the sound: the rest of
  // the show's pictures are never sent.
  ScratchFolder bin;
  const fs::path count = bin.Path() / "count";
  const std::string script = "#!/bin/sh\ncat <&4 >/dev/null &\ncat <&3 | wc -c >" + count.string() +
                             "\nwait\nfor last; do :; done\n"
                             "printf '\\032\\105\\337\\243matroska' >\"$last\"\n";
  const std::string path = FakeFfmpeg(bin, script).string() + ":/usr/bin:/bin";
  const std::vector<std::string> command = {Program("vgashow-render"),
                                            "--quiet",
                                            "--data",
                                            data_.Path().string(),
                                            "--video",
                                            (out_.Path() / "show.mkv").string(),
                                            "--size",
                                            "64x48",
                                            "--fps",
                                            "10",
                                            "--wav",
                                            (out_.Path() / "sound.wav").string()};
  const auto picture_bytes = [&](std::optional<rlim_t> limit, int& code) {
    Child run(command, limit, path);
    code = run.Wait();
    std::ifstream in(count);
    long bytes = -1;
    in >> bytes;
    return bytes;
  };
  int whole_code = -1;
  int failed_code = -1;
  const long whole = picture_bytes(std::nullopt, whole_code);
  const long failed = picture_bytes(rlim_t{44100}, failed_code);
  EXPECT_EQ(whole_code, 0);
  EXPECT_EQ(failed_code, 1);
  constexpr long kFrameBytes = 64 * 48 * 3;
  EXPECT_GT(whole, 100 * kFrameBytes);
  // The sound runs a few frames ahead of the pictures; a second of show is
  // ten frames.
  EXPECT_LT(failed, 20 * kFrameBytes) << "of " << whole / kFrameBytes << " frames in all";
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

TEST(AssetsOutputTest, AFullDiskKeepsEachOldFileAndSaysWhy) {
  ScratchFolder out;
  const std::vector<std::string> names = {"kuviaa.dat", "src.dat", "salama.dat", "soitanto.dat"};
  for (const std::string& name : names) out.Write(name, kOldBytes);
  // The first file passes the limit: it fails whole, none is cut short and
  // none after it is begun.
  Child run({Program("vgashow-assets"), out.Path().string()}, rlim_t{4096});
  EXPECT_EQ(run.Wait(), 1);
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_TRUE(run.err.starts_with("vgashow-assets: cannot write \"")) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  for (const std::string& name : names) {
    EXPECT_TRUE(testing::ReadWholeFile((out.Path() / name).string()) == kOldBytes) << name;
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(FilesIn(out.Path()), sorted);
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

// The live show in a folder with none of the files and no installed show:
// it says where it looked, then ends as a show without its title file does.
TEST(ProgramDataTest, TheLiveShowWithNoDataAnywhereSaysWhereItLookedAndEndsWithError2) {
  ScratchFolder empty;
  Child run({"/usr/bin/env", "-C", empty.Path().string(), "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
             "SDL_AUDIODRIVER=dummy", Program("vgashow")});
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_NE(run.out.find("Runtime error 002 at "), std::string::npos) << run.out;
  const std::vector<std::string> notes = Lines(run.err);
  ASSERT_FALSE(notes.empty());
  EXPECT_TRUE(
      notes.front().starts_with("vgashow: the show's data files are not in the current "
                                "folder " +
                                empty.Path().string() + ", nor in "))
      << notes.front();
  EXPECT_EQ(notes.back(), "vgashow: kuviaa.dat: no such file in " + empty.Path().string());
}

}  // namespace
}  // namespace vgashow
