// The real program in a real terminal: vgashow runs in a tmux pane with its
// window on a virtual X server, keys are typed into both, and the show is
// ended by SIGINT, SIGTERM, closing its window, or its own end. Afterwards
// the terminal must be as it was, with nothing typed during the show left
// at the prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "show/main_routine.h"
#include "support/show_files.h"
#include "support/virtual_screen.h"
#include "support/x11_windows.h"

extern char** environ;

namespace vgashow {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::Have;
using testing::Output;
using testing::ReadText;
using testing::ScratchFolder;
using testing::Succeeds;
using testing::VirtualScreen;
using testing::WaitFor;

// A tmux server of its own with one pane running an interactive shell.
class TerminalPane {
 public:
  explicit TerminalPane(const std::filesystem::path& folder)
      : socket_((folder / "tmux.sock").string()) {
    started_ = Succeeds(Tmux() +
                        " new-session -d -s show -x 160 -y 50 "
                        "\"env PS1='PROMPT$ ' bash --norc --noprofile -i\"");
    started_ = started_ && WaitFor([&] { return Screen().find("PROMPT$") != std::string::npos; },
                                   milliseconds(10000));
    if (started_) tty_ = Output(Tmux() + " display-message -p -t show '#{pane_tty}'");
    while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
  }
  ~TerminalPane() { Succeeds(Tmux() + " kill-server >/dev/null 2>&1"); }
  TerminalPane(const TerminalPane&) = delete;
  TerminalPane& operator=(const TerminalPane&) = delete;

  bool Ready() const { return started_ && !tty_.empty(); }
  // Keys as tmux names them (Enter, C-c), or text with `literal`.
  void Keys(const std::string& keys, bool literal = false) const {
    Succeeds(Tmux() + " send-keys -t show " + (literal ? "-l " : "") + keys);
  }
  std::string Screen() const { return Output(Tmux() + " capture-pane -p -t show -S -"); }
  // True while the terminal's echo is off.
  bool EchoOff() const {
    const std::string settings = Output("stty -a -F " + tty_ + " 2>/dev/null");
    return settings.find("-echo ") != std::string::npos;
  }

 private:
  std::string Tmux() const { return "tmux -S " + socket_ + " -f /dev/null"; }

  std::string socket_;
  std::string tty_;
  bool started_ = false;
};

// How a run ends: from outside at a chosen moment, or by itself.
enum class Ending {
  kInterruptKey,
  kInterruptSignal,
  kTerminateSignal,
  kWindowClosed,
  kXServerKilled,
  kByItself
};

struct Case {
  const char* name;
  Ending ending;
  // A data file taken away before the run, or none.
  const char* missing_file;
  int exit_code;
  // The start of the last line on standard output; none for a stop.
  std::string_view last_line;
  // For a run that ends by itself: keys are typed into the terminal only
  // this long after the start, well before the end comes.
  milliseconds typing_for{0};
};

std::vector<unsigned long> WindowsOf(const std::string& display, int pid) {
  std::vector<unsigned long> windows;
  std::istringstream found(Output("DISPLAY=" + display + " xdotool search --pid " +
                                  std::to_string(pid) + " 2>/dev/null"));
  unsigned long window = 0;
  while (found >> window) windows.push_back(window);
  return windows;
}

struct Outcome {
  std::string code;
  std::string before;
  std::string after;
  std::string screen;
  std::string out;
  std::string err;
  bool typed = false;
};

// Runs the show once in the pane and ends it as the case says, `end_after`
// after it started (for a closed window: after its window appeared).
Outcome RunOnce(const std::string& program, VirtualScreen& screen, const Case& run,
                milliseconds end_after) {
  const Ending ending = run.ending;
  ScratchFolder folder;
  testing::WriteShowFiles(folder);
  if (run.missing_file != nullptr) std::filesystem::remove(folder.Path() / run.missing_file);
  const std::filesystem::path here = folder.Path();
  TerminalPane pane(here);
  Outcome outcome;
  if (!pane.Ready()) {
    ADD_FAILURE() << "tmux did not start";
    return outcome;
  }
  // The pane's shell runs it as a job of its own, in the foreground.
  std::ofstream(here / "run.sh") << "stty -a > before.txt\n"
                                 << "sh -c 'echo $$ > pid.tmp && mv pid.tmp pid.txt; exec \"$0\"' "
                                 << program << " > out.txt 2> err.txt\n"
                                 << "echo $? > code.txt\n"
                                 << "stty -a > after.tmp && mv after.tmp after.txt\n";
  pane.Keys("'cd " + here.string() + " && . ./run.sh'", true);
  pane.Keys("Enter");

  int pid = 0;
  const bool started = WaitFor(
      [&] {
        pid = std::atoi(ReadText(here / "pid.txt").c_str());
        return pid > 0;
      },
      milliseconds(15000));
  EXPECT_TRUE(started) << "the show did not start";
  const auto start = Clock::now();
  const auto never = Clock::time_point::max();
  // Keys are typed only while the show certainly holds the terminal: from
  // the moment its echo is off until a margin before the show is ended (or
  // ends by itself), so that no key is still on its way when it lets go.
  constexpr milliseconds kMargin(600);
  const bool after_window = ending == Ending::kWindowClosed || ending == Ending::kXServerKilled;
  auto planned_end = after_window || ending == Ending::kByItself ? never : start + end_after;
  auto last_typed = start - kMargin;
  bool ended = false;
  int round = 0;
  while (started && !ended && Clock::now() - start < milliseconds(60000)) {
    if (!ReadText(here / "code.txt").empty()) break;
    ++round;
    const std::vector<unsigned long> windows = WindowsOf(screen.Name(), pid);
    if (!windows.empty()) {
      if (after_window && planned_end == never) {
        planned_end = Clock::now() + end_after;
      }
      // Sent to the window, and typed on the keyboard with the window focused.
      const std::string window = std::to_string(windows.front());
      Succeeds("DISPLAY=" + screen.Name() + " xdotool key --window " + window +
               " a space Escape Return q >/dev/null 2>&1; DISPLAY=" + screen.Name() +
               " xdotool windowfocus " + window + " key x Escape alt+F4 ctrl+c >/dev/null 2>&1");
    }
    const bool typing_time = ending == Ending::kByItself
                                 ? Clock::now() < start + run.typing_for
                                 : planned_end == never || Clock::now() + kMargin < planned_end;
    if (typing_time && pane.EchoOff()) {
      pane.Keys(round % 2 == 0 ? "'echo LEAKED-LINE'" : "'LEAKED-TAIL'", true);
      pane.Keys(round % 3 == 0 ? "Enter" : round % 3 == 1 ? "C-z C-s" : "'C-\\' Tab");
      last_typed = Clock::now();
      outcome.typed = true;
    }
    const auto now = Clock::now();
    if (ending != Ending::kByItself && now >= planned_end && now - last_typed >= kMargin) {
      switch (ending) {
        case Ending::kInterruptKey:
          pane.Keys("C-c");
          break;
        case Ending::kInterruptSignal:
          kill(pid, SIGINT);
          break;
        case Ending::kTerminateSignal:
          kill(pid, SIGTERM);
          break;
        case Ending::kWindowClosed:
          EXPECT_TRUE(testing::AskWindowsToClose(screen.Name(), windows));
          break;
        case Ending::kXServerKilled:
          screen.Stop();
          break;
        case Ending::kByItself:
          break;
      }
      ended = true;
    }
    std::this_thread::sleep_for(milliseconds(120));
  }
  EXPECT_TRUE(WaitFor([&] { return !ReadText(here / "after.txt").empty(); }, milliseconds(30000)))
      << "the show did not end";
  // Let the shell print its prompt and any key that might linger.
  WaitFor([&] { return false; }, milliseconds(400));
  outcome.code = ReadText(here / "code.txt");
  outcome.before = ReadText(here / "before.txt");
  outcome.after = ReadText(here / "after.txt");
  outcome.screen = pane.Screen();
  outcome.out = ReadText(here / "out.txt");
  outcome.err = ReadText(here / "err.txt");
  return outcome;
}

std::string LastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) last = line;
  }
  return last;
}

// The environment the shows of these tests run in, on `screen`.
void RunShowsOn(const VirtualScreen& screen) {
  setenv("DISPLAY", screen.Name().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The program's own leaks are the business of the tests of its parts. Its
  // window's GL libraries are unloaded before the leak check at exit, so
  // what they keep would be reported without the names the suppressions
  // match, and end every run with the sanitizer's code instead of the show's.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
  } else {
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  unsetenv("TMUX");
  unsetenv("WAYLAND_DISPLAY");
}

TEST(TerminalTest, EveryEndGivesTheTerminalBackWithNoTypedKeyLeft) {
  for (const char* tool : {"tmux", "Xvfb", "xdotool", "xdpyinfo", "stty"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  VirtualScreen screen;
  if (!screen.Ready()) GTEST_SKIP() << "no virtual X server could be started on :81 to :89";
  RunShowsOn(screen);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // From after the greeting is surely on the console to well into the show.
  std::uniform_int_distribution<int> start_up_ms(500, 6000);
  std::uniform_int_distribution<int> window_ms(0, 3000);

  const std::string runtime_error_002 = "Runtime error 002 at ";
  const Case cases[] = {
      {"Ctrl+C", Ending::kInterruptKey, nullptr, 130, {}},
      {"SIGINT", Ending::kInterruptSignal, nullptr, 130, {}},
      {"SIGTERM", Ending::kTerminateSignal, nullptr, 143, {}},
      {"window closed", Ending::kWindowClosed, nullptr, 0, {}},
      {"own end", Ending::kByItself, nullptr, 0, kClosingLine, milliseconds(8000)},
      // Fails right after the terminal is taken: nothing is typed.
      {"title file missing", Ending::kByItself, "kuviaa.dat", 2, runtime_error_002},
      // The four files are looked at before the mode is set, so this too
      // fails right after the terminal is taken: nothing is typed.
      {"module missing", Ending::kByItself, "soitanto.dat", 1, "MIDAS Error: Unable to open file"},
  };
  for (const Case& run : cases) {
    const milliseconds end_after(run.ending == Ending::kWindowClosed ? window_ms(random)
                                                                     : start_up_ms(random));
    SCOPED_TRACE(std::string(run.name) + " after " + std::to_string(end_after.count()) + " ms");
    const Outcome outcome = RunOnce(program, screen, run, end_after);
    if (std::getenv("VGASHOW_TERMINAL_TEST_VERBOSE") != nullptr) {
      std::printf("%s after %lld ms: code %s typed %d\nout:\n%s\nerr:\n%s\nscreen:\n%s\n", run.name,
                  static_cast<long long>(end_after.count()), outcome.code.c_str(), outcome.typed,
                  outcome.out.c_str(), outcome.err.c_str(), outcome.screen.c_str());
    }

    EXPECT_EQ(outcome.code, std::to_string(run.exit_code) + "\n") << outcome.err;
    EXPECT_EQ(outcome.after, outcome.before) << "the terminal's settings changed";
    EXPECT_EQ(outcome.screen.find("LEAKED"), std::string::npos)
        << "a typed key showed in the terminal:\n"
        << outcome.screen;
    // The interrupt key is echoed as ^C when it comes before the show has
    // taken the terminal; nothing else may stand at the prompt.
    std::string prompt = LastLine(outcome.screen);
    if (prompt.rfind("^C", 0) == 0) prompt.erase(0, 2);
    EXPECT_EQ(prompt, "PROMPT$") << outcome.screen;
    EXPECT_EQ(outcome.out.rfind("\nodota ", 0), 0u) << outcome.out;
    const std::string last_line = LastLine(outcome.out);
    if (run.last_line.empty()) {
      // A stop writes nothing of its own: the last line is a start-up one.
      EXPECT_TRUE(last_line.rfind("odota", 0) == 0 || last_line.rfind("Jos", 0) == 0 ||
                  last_line.find("EMS") != std::string::npos || last_line.rfind("kattoo", 0) == 0)
          << outcome.out;
    } else {
      EXPECT_EQ(last_line.rfind(run.last_line, 0), 0u) << outcome.out;
    }
    if (run.typing_for > milliseconds(0)) {
      EXPECT_TRUE(outcome.typed) << "the terminal was never captured";
    }
  }
}

// The X server killed mid-show: the terminal comes back as it was, with
// one line on standard error and exit code 1.
TEST(TerminalTest, AKilledXServerGivesTheTerminalBackWithOneLine) {
  for (const char* tool : {"tmux", "Xvfb", "xdotool", "xdpyinfo", "stty"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  VirtualScreen screen;
  if (!screen.Ready()) GTEST_SKIP() << "no virtual X server could be started on :81 to :89";
  RunShowsOn(screen);

  const Case run{"X server killed", Ending::kXServerKilled, nullptr, 1, {}};
  const Outcome outcome = RunOnce(program, screen, run, milliseconds(1500));
  EXPECT_EQ(outcome.code, "1\n") << outcome.err;
  EXPECT_EQ(outcome.after, outcome.before) << "the terminal's settings changed";
  // After the note on the sound, the one line of its end (not Xlib's report).
  EXPECT_EQ(LastLine(outcome.err), "vgashow: the connection to the X server was lost")
      << outcome.err;
  EXPECT_EQ(outcome.err.find("XIO"), std::string::npos) << outcome.err;
  EXPECT_EQ(LastLine(outcome.screen), "PROMPT$") << outcome.screen;
}

}  // namespace
}  // namespace vgashow
