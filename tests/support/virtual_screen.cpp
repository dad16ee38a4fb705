/*
 * Runs an Xvfb server for tests that need an X display, with helpers that run shell commands, read
 * text files and poll a condition. The constructor tries display numbers in turn until Start
 * records a running server in `pid_`; a negative value means there is none. Stop ends that server
 * and collects its exit status.
 */
#include "support/virtual_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace vgashow::testing {
namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
}  // namespace

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

bool Succeeds(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

bool Have(const std::string& program) {
  return Succeeds("command -v " + program + " >/dev/null 2>&1");
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitFor(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // The condition is tested before the deadline, so it gets one try even with a limit of zero.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

VirtualScreen::VirtualScreen(int first, int last) {
  for (int number = first; number <= last && pid_ < 0; ++number) Start(number);
}

void VirtualScreen::Start(int number) {
  const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
  // X servers leave a lock file for the display they hold, so this number counts as taken.
  if (std::filesystem::exists(lock)) return;
  std::string name = std::to_string(number);
  name.insert(name.begin(), ':');
  std::vector<std::string> args = {"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn; the
  // list has to end in a null pointer.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;
  // Ours once its lock names our server's process and it answers.
  const bool up = WaitFor(
      [&] {
        // A server that has already exited ends the wait at once instead of using up the ten
        // seconds. The test after the wait then finds no live child.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        // atoi skips the blanks that pad the number in the lock file. A lock not yet written reads
        // as 0, which matches no child.
        return std::atoi(ReadText(lock).c_str()) == pid &&
               Succeeds("xdpyinfo -display " + name + " >/dev/null 2>&1");
      },
      milliseconds(10000));
  if (up && kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
    pid_ = pid;
    name_ = name;
    return;
  }
  // A server that did not come up in time is ended and reaped before the next number is tried.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

void VirtualScreen::Stop() {
  // The guard matters because kill with -1 would signal every process the user may signal.
  // Resetting `pid_` makes a second call do nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace vgashow::testing
