/*
 * Runs a pulseaudio child process whose home, state and socket all lie in the object's scratch
 * folder. The constructor builds the argument and environment lists, spawns the child and waits
 * for its socket file to appear. The destructor ends and reaps the child in its body, so before
 * the folder member is destroyed.
 */
#include "support/pulse_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "support/virtual_screen.h"

extern char** environ;

namespace vgashow::testing {

PulseDaemon::PulseDaemon() {
  const std::string root = folder_.Path().string();
  const std::string socket = root + "/native";
  server_ = "unix:" + socket;
  std::vector<std::string> args = {"pulseaudio",
                                   "-n",
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "--system=false",
                                   "--use-pid-file=no",
                                   "-L",
                                   "module-null-sink sink_name=vgashow_test rate=44100",
                                   "-L",
                                   "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
  std::vector<std::string> settings = {"HOME=" + root, "PULSE_RUNTIME_PATH=" + root + "/run",
                                       "PULSE_STATE_PATH=" + root + "/state",
                                       "XDG_CONFIG_HOME=" + root, "XDG_RUNTIME_DIR=" + root};
  // Inherited entries with these prefixes are left out, so the caller's PULSE_SERVER, say, does
  // not reach the daemon.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    if (!setting.starts_with("HOME=") && !setting.starts_with("PULSE_") &&
        !setting.starts_with("XDG_")) {
      settings.push_back(setting);
    }
  }
  // argv and envp point into the strings of args and settings, so neither vector may change before
  // the spawn.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int failed = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With pid_ at -1 the destructor returns early; kill(-1, ...) would signal every process it may.
  if (failed != 0) {
    pid_ = -1;
    return;
  }
  ready_ = WaitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10));
}

PulseDaemon::~PulseDaemon() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // waitpid gives 0 while the child runs and its pid once reaped; after five seconds SIGKILL
  // follows.
  if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

}  // namespace vgashow::testing
