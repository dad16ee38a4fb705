#include "platform/keyboard_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vgashow {
namespace {

// A pseudo-terminal pair: the test types into `master`, the keyboard capture
// holds `slave`. The slave is not the process's controlling terminal, so
// the capture treats the process as its foreground job.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name != nullptr) slave = open(name, O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Ready() const { return master >= 0 && slave >= 0; }
  void Type(const std::string& keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // Let the line discipline take the bytes in before anyone looks.
    usleep(20000);
  }
  termios Settings() const {
    termios settings{};
    tcgetattr(slave, &settings);
    return settings;
  }
  // What a reader of the terminal would get now, without waiting.
  std::string Pending() const {
    const int flags = fcntl(slave, F_GETFL);
    fcntl(slave, F_SETFL, flags | O_NONBLOCK);
    std::string got;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(slave, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    fcntl(slave, F_SETFL, flags);
    return got;
  }

  int master = -1;
  int slave = -1;
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(TerminalKeyboardTest, HoldsWithoutEchoAndGivesBackWithTypedKeysDropped) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const termios before = terminal.Settings();
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    TerminalKeyboard keyboard(terminal.slave);
    keyboard.Capture();
    EXPECT_TRUE(keyboard.Holding());
    const termios held = terminal.Settings();
    EXPECT_EQ(held.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_NE(held.c_lflag & ISIG, 0u) << "the interrupt key must still end the show";
    EXPECT_EQ(held.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(held.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(held.c_iflag & IXON, 0u);

    terminal.Type("ls -l\rq\x1b[A");
    keyboard.Release();
    EXPECT_FALSE(keyboard.Holding());
    EXPECT_TRUE(SameSettings(terminal.Settings(), before));
    EXPECT_EQ(terminal.Pending(), "") << "keys typed during the show reached the prompt";

    // A second release, and the destructor after it, change nothing.
    terminal.Type("echo typed-after\r");
    keyboard.Release();
  }
  EXPECT_TRUE(SameSettings(terminal.Settings(), before));
  EXPECT_EQ(terminal.Pending(), "echo typed-after\n");
}

// Two shows on one terminal at once: each takes the settings it finds, so
// the second takes the first's. Whichever ends first, the terminal ends as
// the first found it; the other program is played here by hand.
TEST(TerminalKeyboardTest, TwoShowsOnOneTerminalLeaveItAsTheFirstFoundIt) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const termios before = terminal.Settings();
  termios other_show = before;
  other_show.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);

  // The other show came first and ends first, giving back what it found.
  ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &other_show), 0);
  {
    TerminalKeyboard keyboard(terminal.slave);
    keyboard.Capture();
    ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &before), 0);
    keyboard.Release();
    EXPECT_TRUE(SameSettings(terminal.Settings(), before)) << "the first show's settings came back";
  }
  // This one came first and ends last: the other gave back ours on its way.
  {
    TerminalKeyboard keyboard(terminal.slave);
    keyboard.Capture();
    const termios held = terminal.Settings();
    ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &held), 0);
    keyboard.Release();
    EXPECT_TRUE(SameSettings(terminal.Settings(), before));
  }
}

TEST(TerminalKeyboardTest, DestructorGivesTheTerminalBack) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const termios before = terminal.Settings();
  {
    TerminalKeyboard keyboard(terminal.slave);
    keyboard.Capture();
    terminal.Type("xyz");
  }
  EXPECT_TRUE(SameSettings(terminal.Settings(), before));
  EXPECT_EQ(terminal.Pending(), "");
}

TEST(TerminalKeyboardTest, OnlyOneHolderAtATimeAndTheLastResortGivesBack) {
  PseudoTerminal terminal;
  PseudoTerminal other;
  ASSERT_TRUE(terminal.Ready() && other.Ready());
  const termios before = terminal.Settings();
  const termios other_before = other.Settings();
  TerminalKeyboard keyboard(terminal.slave);
  TerminalKeyboard second(other.slave);
  keyboard.Capture();
  second.Capture();
  EXPECT_FALSE(second.Holding());
  EXPECT_TRUE(SameSettings(other.Settings(), other_before));

  terminal.Type("abc");
  GiveBackHeldTerminal();
  EXPECT_TRUE(SameSettings(terminal.Settings(), before));
  EXPECT_EQ(terminal.Pending(), "");
  // The holder's own release after the last resort leaves the terminal as is.
  terminal.Type("kept\r");
  keyboard.Release();
  EXPECT_EQ(terminal.Pending(), "kept\n");
}

TEST(TerminalKeyboardTest, LeavesAnythingButATerminalAlone) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  TerminalKeyboard keyboard(pipe_fds[0]);
  keyboard.Capture();
  EXPECT_FALSE(keyboard.Holding());
  keyboard.Release();
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// A fatal signal while the terminal is held puts its settings back before
// the signal's own action ends the process.
TEST(TerminalKeyboardTest, FatalSignalGivesTheTerminalBackBeforeTheProcessDies) {
  for (int signo : {SIGHUP, SIGQUIT, SIGABRT, SIGPIPE}) {
    SCOPED_TRACE(signo);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const termios before = terminal.Settings();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No core files from the test.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      TerminalKeyboard keyboard(terminal.slave);
      keyboard.Capture();
      if (!keyboard.Holding()) _exit(2);
      raise(signo);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signo);
    EXPECT_TRUE(SameSettings(terminal.Settings(), before));
  }
}

// A signal the process ignores ends nothing, so it must not take the
// terminal back either: the show goes on holding it.
TEST(TerminalKeyboardTest, IgnoredSignalLeavesTheTerminalHeld) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const termios before = terminal.Settings();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  {
    TerminalKeyboard keyboard(terminal.slave);
    keyboard.Capture();
    raise(SIGPIPE);
    EXPECT_EQ(terminal.Settings().c_lflag & ECHO, 0u);
    keyboard.Release();
  }
  EXPECT_TRUE(SameSettings(terminal.Settings(), before));
  struct sigaction after {};
  sigaction(SIGPIPE, &previous, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the ignored disposition was not given back";
}

}  // namespace
}  // namespace vgashow
