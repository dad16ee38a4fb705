// vgashow-assets stopped by SIGINT, SIGTERM or SIGHUP while it writes, in
// each of its three ways of writing (the default show, --unpack, --pack):
// one line, 128 plus the signal's number, no temporary file left, and every
// file in the folder whole. The signal goes as soon as the first temporary
// file appears in the folder, so it lands in the middle of the writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/show_files.h"

extern char** environ;

namespace vgashow {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::ScratchFolder;

// The macro must expand to a string literal, as the two parts are joined by literal concatenation.
const char* const kProgram = VGASHOW_BINARY_DIR "/vgashow-assets";

// `status` is the raw value from waitpid, to be read with the W... macros, and means nothing while
// `started` is false.
struct Outcome {
  bool started = false;
  bool stop_sent = false;
  bool timed_out = false;
  int status = 0;
  std::string err;
};

// Runs the program; with `signo`, sends it once a temporary file appears
// in `folder`.
Outcome RunAssets(const std::vector<std::string>& arguments, const fs::path& folder, int signo,
                  const fs::path& err_file) {
  Outcome outcome;
  // The watch is in place before the program starts, so even its first file is seen. `folder` must
  // already exist, or the run is reported as not started.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) return outcome;

  std::vector<std::string> words = {kProgram};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `words`, which must not change or grow until the spawn
  // is done.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  // A file takes any amount of error text without blocking the program, as a full pipe would;
  // O_TRUNC drops the text of the run before.
  posix_spawn_file_actions_addopen(&files, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Blocked and ignored signals pass on to a child. Without a clear mask and default handling, a
  // test started with SIGHUP ignored, say under nohup, would hand that on to the program.
  sigset_t none;
  sigemptyset(&none);
  sigset_t stops;
  sigemptyset(&stops);
  for (int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, stop);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kProgram, &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    close(watch);
    return outcome;
  }
  outcome.started = true;

  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // A signal is sent only from this same loop, before the child is reaped, so `pid` cannot have
    // passed to another process by then.
    if (waitpid(pid, &outcome.status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &outcome.status, 0);
      outcome.timed_out = true;
      break;
    }
    pollfd ready{watch, POLLIN, 0};
    // The 5 ms limit keeps the loop coming back to waitpid and the 30 s check when no file is
    // created.
    if (poll(&ready, 1, 5) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(watch, buffer, sizeof buffer);
    // One read can return several events, each a header followed by `len` bytes of name, so the
    // step differs from event to event. A failed read gives -1 and skips the loop.
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (signo != 0 && !outcome.stop_sent && name.ends_with(".part")) {
        kill(pid, signo);
        outcome.stop_sent = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  const std::vector<std::uint8_t> err = ReadWholeFile(err_file);
  outcome.err.assign(err.begin(), err.end());
  return outcome;
}

// Every file of `folder`, by name.
std::map<std::string, std::vector<std::uint8_t>> FilesOf(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadWholeFile(entry.path());
  }
  return files;
}

TEST(AssetsSignals, AStopWhileWritingLeavesNoTemporaryFileAndEndsWithItsCode) {
  ScratchFolder scratch;
  const fs::path shown = scratch.Path() / "default";
  const fs::path unpacked = scratch.Path() / "unpacked";
  const fs::path packed = scratch.Path() / "packed";
  // Kept outside the watched folders, so that creating it raises no event there and it is not
  // compared as output.
  const fs::path err_file = scratch.Path() / "err.txt";
  // What each way writes when left alone.
  for (const auto& [arguments, folder] : std::vector<std::pair<std::vector<std::string>, fs::path>>{
           {{shown.string()}, shown},
           {{"--unpack", shown.string(), unpacked.string()}, unpacked},
           {{"--pack", unpacked.string(), packed.string()}, packed}}) {
    // The order matters: --unpack reads the default show just written, and --pack reads what
    // --unpack wrote.
    fs::create_directories(folder);
    const Outcome whole = RunAssets(arguments, folder, 0, err_file);
    ASSERT_TRUE(whole.started && WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0)
        << whole.err;
  }

  struct Way {
    const char* name;
    std::vector<std::string> arguments_before_folder;
    fs::path reference;
  };
  const std::vector<Way> ways = {
      {"the default show", {}, shown},
      {"--unpack", {"--unpack", shown.string()}, unpacked},
      {"--pack", {"--pack", unpacked.string()}, packed},
  };
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const Way& way : ways) {
    const std::map<std::string, std::vector<std::uint8_t>> reference = FilesOf(way.reference);
    for (const auto& [signo, signal_name] : signals) {
      SCOPED_TRACE(std::string(way.name) + ", " + signal_name);
      // The writing may end before the signal lands; a few tries see it
      // stopped at least once.
      int stopped = 0;
      for (int attempt = 0; attempt < 8 && stopped == 0; ++attempt) {
        const fs::path folder = scratch.Path() / ("out-" + std::to_string(attempt));
        // The out- folders are shared by all ways and signals, so leftovers of an earlier run must
        // go before the files are checked.
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<std::string> arguments = way.arguments_before_folder;
        arguments.push_back(folder.string());
        const Outcome run = RunAssets(arguments, folder, signo, err_file);
        ASSERT_TRUE(run.started);
        ASSERT_FALSE(run.timed_out) << "still running after 30 s";
        // The program has to catch the signal and exit by itself; being killed by it would show up
        // here.
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
        for (const auto& [name, bytes] : FilesOf(folder)) {
          SCOPED_TRACE(name);
          EXPECT_FALSE(name.ends_with(".part"))
              << "a temporary file is left; exit " << WEXITSTATUS(run.status) << ", " << run.err;
          // A file absent from the output is no failure, since the stop may come before it is
          // written; one that is there must match the full run byte for byte.
          const auto wanted = reference.find(name);
          if (wanted != reference.end()) {
            EXPECT_TRUE(bytes == wanted->second) << "a file is not whole";
          }
        }
        // Exit code 0 means the writing was finished before the stop took effect, so this try
        // proves nothing about stopping and the next one runs.
        if (WEXITSTATUS(run.status) == 0) continue;
        EXPECT_TRUE(run.stop_sent);
        // On Linux SIGINT is 2, SIGTERM 15 and SIGHUP 1, so the codes are 130, 143 and 129.
        EXPECT_EQ(WEXITSTATUS(run.status), 128 + signo);
        EXPECT_EQ(run.err, "vgashow-assets: interrupted\n");
        ++stopped;
      }
      EXPECT_GT(stopped, 0) << "the writing always ended before the signal";
    }
  }
}

}  // namespace
}  // namespace vgashow
