#include "platform/keyboard_capture.h"

#include <pthread.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace vgashow {
namespace {

// The signals whose default action ends the process and which may come
// while the show runs: faults, an abort, a quit or hang-up, a broken pipe on
// the console (the show's output piped into a program that ended), and the
// resource limits.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGABRT,
                                 SIGQUIT, SIGHUP, SIGPIPE, SIGXCPU, SIGXFSZ};
constexpr std::size_t kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// What a fatal-signal handler needs to give the terminal back. Signal
// dispositions belong to the whole process, so this record does too; it is
// written only while no handler of ours is installed, and read by the
// handlers through the `armed` flag alone. Whoever clears `armed` first
// (the owner's Release, a fatal-signal handler, or the last resort of a
// stuck end on another thread) gives the terminal back; the others do not.
struct CrashRestore {
  std::atomic<int> armed{0};
  int fd = -1;
  termios saved{};
  // The show's own settings, as set.
  termios set{};
  struct sigaction previous[kFatalSignalCount] {};
  // A signal the process ignores ends nothing: it is left alone.
  bool installed[kFatalSignalCount] = {};
};

CrashRestore crash_restore;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers need a lock-free flag");

// tcsetattr from a background process group raises SIGTTOU, which would
// stop the process instead of giving the terminal back; with SIGTTOU blocked
// the call goes through.
void SetTerminal(int fd, const termios& settings) {
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  while (tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// What the show changes of a terminal's settings.
constexpr tcflag_t kShowLocalFlags = ECHO | ECHONL | ICANON | IEXTEN;
constexpr tcflag_t kShowInputFlags = IXON | IXOFF;
constexpr int kShowKeys[] = {VQUIT, VSUSP, VMIN, VTIME};

// Whether `now` has what the show set in `set`, in every part it changes.
bool HasShowSettings(const termios& now, const termios& set) {
  if ((now.c_lflag & kShowLocalFlags) != (set.c_lflag & kShowLocalFlags)) return false;
  if ((now.c_iflag & kShowInputFlags) != (set.c_iflag & kShowInputFlags)) return false;
  for (const int key : kShowKeys) {
    if (now.c_cc[key] != set.c_cc[key]) return false;
  }
  return true;
}

// Input queued while the keyboard was held is dropped, then the settings go
// back, unless the terminal no longer has the show's own: another program
// on the same terminal (a second show started beside this one) has changed
// them since, and the settings it found or left are the right ones, not
// ours. So two shows that overlap leave the terminal as the first found it,
// whichever ends first. Every call here is async-signal-safe.
void GiveTerminalBack(int fd, const termios& saved, const termios& set) {
  tcflush(fd, TCIFLUSH);
  termios now{};
  if (tcgetattr(fd, &now) == 0 && !HasShowSettings(now, set)) return;
  SetTerminal(fd, saved);
}

extern "C" void RestoreTerminalOnFatalSignal(int signo) {
  const int saved_errno = errno;
  GiveBackHeldTerminal();
  // Hand the signal on to whatever handled it before (the default action,
  // or a sanitizer's report): it is delivered again as soon as this handler
  // returns, or at once for a fault that repeats.
  for (std::size_t n = 0; n < kFatalSignalCount; ++n) {
    if (kFatalSignals[n] == signo) sigaction(signo, &crash_restore.previous[n], nullptr);
  }
  raise(signo);
  errno = saved_errno;
}

bool Ignored(const struct sigaction& disposition) {
  return (disposition.sa_flags & SA_SIGINFO) == 0 && disposition.sa_handler == SIG_IGN;
}

void InstallFatalSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RestoreTerminalOnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int signo : kFatalSignals) sigaddset(&action.sa_mask, signo);
  action.sa_flags = 0;
  for (std::size_t n = 0; n < kFatalSignalCount; ++n) {
    sigaction(kFatalSignals[n], nullptr, &crash_restore.previous[n]);
    crash_restore.installed[n] = !Ignored(crash_restore.previous[n]);
    if (crash_restore.installed[n]) sigaction(kFatalSignals[n], &action, nullptr);
  }
}

void RemoveFatalSignalHandlers() {
  for (std::size_t n = 0; n < kFatalSignalCount; ++n) {
    if (crash_restore.installed[n])
      sigaction(kFatalSignals[n], &crash_restore.previous[n], nullptr);
    crash_restore.installed[n] = false;
  }
}

// The show's own terminal mode: no echo, no line editing, no flow control,
// and of the signal keys only the interrupt key.
termios ShowSettings(const termios& saved) {
  termios settings = saved;
  settings.c_lflag &= ~kShowLocalFlags;
  settings.c_iflag &= ~kShowInputFlags;
  settings.c_cc[VQUIT] = _POSIX_VDISABLE;
  settings.c_cc[VSUSP] = _POSIX_VDISABLE;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

void GiveBackHeldTerminal() {
  if (crash_restore.armed.exchange(0) != 0) {
    GiveTerminalBack(crash_restore.fd, crash_restore.saved, crash_restore.set);
  }
}

TerminalKeyboard::~TerminalKeyboard() {
  Release();
}

void TerminalKeyboard::Capture() {
  if (holding_ || crash_restore.armed.load() != 0) return;
  if (!isatty(fd_)) return;
  // A terminal that is our controlling one but has another job in the
  // foreground belongs to that job. (A terminal that is not our controlling
  // one has no foreground job of ours: tcgetpgrp fails on it.)
  const pid_t foreground = tcgetpgrp(fd_);
  if (foreground >= 0 && foreground != getpgrp()) return;
  termios saved{};
  if (tcgetattr(fd_, &saved) != 0) return;

  crash_restore.fd = fd_;
  crash_restore.saved = saved;
  crash_restore.set = ShowSettings(saved);
  InstallFatalSignalHandlers();
  crash_restore.armed.store(1);
  holding_ = true;
  SetTerminal(fd_, crash_restore.set);
}

void TerminalKeyboard::Release() {
  if (!holding_) return;
  holding_ = false;
  GiveBackHeldTerminal();
  RemoveFatalSignalHandlers();
}

}  // namespace vgashow
