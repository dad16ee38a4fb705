// The fault run: the real vgashow over one table of cases. Each of the four
// data files missing, empty, cut short, unreadable, a directory or random
// bytes; no sound device; no display; SIGINT, SIGTERM and a closed window at
// moments spread over the whole show. Every run has a pseudo-terminal of its
// own as its controlling terminal and standard input, its window on a
// virtual X server and its sound on SDL's dummy device (or none), and is
// checked for its lines on standard output, its notes on standard error, its
// exit code, the terminal's settings afterwards and anything of it left
// behind. The runs go several at a time; each test checks its own cases.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "data/file_names.h"
#include "fixtures/pictures_files.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "support/show_files.h"
#include "support/virtual_screen.h"
#include "support/x11_windows.h"

extern char** environ;

namespace vgashow {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::ReadWholeFile;
using testing::ScratchFolder;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VGASHOW_FAULT_RUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VGASHOW_FAULT_RUN_SANITIZED 1
#endif
#endif
#ifdef VGASHOW_FAULT_RUN_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr uid_t kNobodyUser = 65534;
constexpr gid_t kNobodyGroup = 65534;

// ---- The cases ----

enum class Fault {
  kNone,
  kMissing,
  kEmpty,
  kFirstTenBytes,
  kHalf,
  kAllButLastByte,
  kUnreadable,
  kDirectory,
  kRandomBytes,
  // A FIFO with no writer: an open that waits would hang the show.
  kFifo,
  // A sparse file of 2 GiB.
  kTooLarge,
};

enum class Setting {
  kPlain,
  kNoSoundDevice,
  kNoDisplay,
  // SDL's ALSA driver on a machine with no sound card.
  kAlsaWithoutCard,
  // VGASHOW_LOG naming the title file, through a name of its own.
  kLogOnTitleFile,
  VgashowFpsNotWhole,
};

enum class Stop { kNone, kInterrupt, kTerminate, kHangUp, kCloseWindow };

// The test that checks a case.
enum class Check {
  kUnopenableFile,
  kDamagedDataPlaysOn,
  kBadModule,
  kNoSoundDevice,
  kNoDisplay,
  kSettings,
  kStops,
};

struct Case {
  std::string name;
  Check check = Check::kDamagedDataPlaysOn;
  // The data file the fault is done to, or none.
  const char* file = nullptr;
  Fault fault = Fault::kNone;
  Setting setting = Setting::kPlain;
  Stop stop = Stop::kNone;
  // Counted from the first byte on standard output: the moment the show
  // greets, with its signal watcher already in place.
  milliseconds stop_after{0};
};

bool Unopenable(Fault fault) {
  return fault == Fault::kMissing || fault == Fault::kUnreadable || fault == Fault::kDirectory ||
         fault == Fault::kFifo;
}

// The file's bytes end before its last record does.
bool CutShort(Fault fault) {
  return fault == Fault::kEmpty || fault == Fault::kFirstTenBytes || fault == Fault::kHalf ||
         fault == Fault::kAllButLastByte;
}

// ---- What the rules say each case ends with ----

// A line the run must write on standard error: all of it, or its start and
// end where the rest is another part's or another library's words.
struct NoteRule {
  std::string start;
  std::optional<std::string> end;
  bool Matches(const std::string& line) const {
    if (!end) return line == start;
    return line.size() >= start.size() + end->size() && line.starts_with(start) &&
           line.ends_with(*end);
  }
};

struct Expected {
  std::vector<std::string> lines;
  int exit_code = 0;
  std::vector<NoteRule> notes;
  // A note that may come or not, as the bytes decide (random bytes).
  std::optional<NoteRule> maybe_note;
};

std::vector<std::string> StartUpLines(std::size_t count) {
  const std::vector<std::string> all = {std::string(kEmptyLine), std::string(kWaitLine),
                                        std::string(kMemoryLine), std::string(kEmsLine),
                                        std::string(kSvgaCheckLine)};
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)};
}

// A name in the data folder that links to the title file.
constexpr std::string_view kLinkToTitleFile = "titles-link.log";

// `folder`: the data folder as the show names its current folder;
// `file_size`: the length of the case's file once the fault was made.
Expected ExpectedEnd(const Case& run, const std::string& folder, std::uintmax_t file_size = 0) {
  Expected expected;
  if (run.stop != Stop::kNone) {
    // A stop writes nothing of its own: the lines are those written so far
    // (IsStopOutput), the first two at least.
    expected.lines = StartUpLines(2);
    expected.exit_code = run.stop == Stop::kInterrupt   ? 130
                         : run.stop == Stop::kTerminate ? 143
                         : run.stop == Stop::kHangUp    ? 129
                                                        : 0;
    return expected;
  }
  expected.lines = StartUpLines(5);
  if (run.setting == Setting::kNoDisplay) {
    expected.lines.emplace_back(kSvgaFailedLine);
    expected.lines.emplace_back(kEmptyLine);
    expected.exit_code = 1;
    expected.notes.push_back({"no display", ""});
    return expected;
  }
  if (run.setting == Setting::kNoSoundDevice || run.setting == Setting::kAlsaWithoutCard) {
    // The sound library's own words stay off the terminal: one line is the
    // show's.
    expected.lines.emplace_back(kClosingLine);
    expected.notes.push_back({"vgashow: no usable sound device (", "); the music plays silently"});
    return expected;
  }
  if (run.setting == Setting::kLogOnTitleFile) {
    // The title pictures are read whole, as the closing line without a note
    // of a cut record shows.
    expected.lines.emplace_back(kClosingLine);
    expected.notes.push_back({"vgashow: will not write the step log \"" +
                                  std::string(kLinkToTitleFile) +
                                  "\": it is the data file kuviaa.dat; the show runs without it",
                              std::nullopt});
    return expected;
  }
  if (run.setting == Setting::VgashowFpsNotWhole) {
    expected.lines.emplace_back(kClosingLine);
    expected.notes.push_back(
        {"vgashow: VGASHOW_FPS is a whole number from 0 to 100000, not \"70.5\"; pacing at 70 "
         "frames a second",
         std::nullopt});
    return expected;
  }
  const std::string file = run.file;
  const std::string why = run.fault == Fault::kMissing      ? ": no such file in " + folder
                          : run.fault == Fault::kUnreadable ? ": permission denied"
                          : run.fault == Fault::kDirectory  ? " is a directory, not a file"
                                                            : ": it is not a plain file";
  // Every data file is opened at start-up, before the check line: one that
  // cannot be is the module's "Unable to open file" or the picture files'
  // run-time error, and a line on standard error says which file and why.
  if (Unopenable(run.fault)) {
    expected.lines.pop_back();
    if (file == kModuleFileName) {
      expected.lines.emplace_back("MIDAS Error: Unable to open file");
      expected.exit_code = 1;
    } else {
      const bool missing = run.fault == Fault::kMissing;
      expected.lines.emplace_back(missing ? "Runtime error 002 at 1A2B:0047."
                                          : "Runtime error 005 at 1A2B:0047.");
      expected.exit_code = missing ? 2 : 5;
    }
    expected.notes.push_back({"vgashow: " + file + why, std::nullopt});
    return expected;
  }
  // The module is read whole when the music starts: an empty, random or
  // oversized one is no module, and so is one cut inside the parts its
  // header points at. The small show's module ends in sample data: without
  // its last byte only a sample is short, which the player plays as far as
  // it goes.
  if (file == kModuleFileName && run.fault != Fault::kAllButLastByte) {
    expected.lines.emplace_back("MIDAS Error: Invalid module file");
    expected.exit_code = 1;
    const std::string cause = run.fault == Fault::kEmpty ? "an empty file"
                              : run.fault == Fault::kTooLarge
                                  ? "2147483648 bytes, too large for a module"
                              : run.fault == Fault::kHalf ? ""
                                                          : "not an S3M module (no SCRM mark)";
    if (cause.empty()) {
      expected.notes.push_back({"vgashow: soitanto.dat: ",
                                " lies past the file's end at byte " + std::to_string(file_size)});
    } else {
      expected.notes.push_back({"vgashow: soitanto.dat: " + cause, std::nullopt});
    }
    return expected;
  }
  // The picture files are read a byte at a time: past the end every byte is
  // 0x1A, and whatever the bytes, the records decode to some picture. A
  // record the file ends in is said, once, with the file's length.
  expected.lines.emplace_back(kClosingLine);
  if (file != kModuleFileName && CutShort(run.fault)) {
    expected.notes.push_back({"vgashow: " + file + ": ",
                              " is cut short: the file ends at byte " + std::to_string(file_size)});
  }
  if (run.fault == Fault::kRandomBytes && file != kModuleFileName) {
    expected.maybe_note = NoteRule{"vgashow: " + file + ": record ", ""};
  }
  return expected;
}

// For the order of the runs (longest first) and the bound on each.
milliseconds ExpectedRunTime(const Case& run) {
  if (run.stop != Stop::kNone) return run.stop_after + milliseconds(2000);
  const Expected expected = ExpectedEnd(run, "");
  if (expected.lines.back() == kClosingLine) return milliseconds(38000);
  return milliseconds(3000);
}

std::vector<Case> FaultRunTable() {
  std::vector<Case> cases;
  const std::pair<Fault, const char*> faults[] = {
      {Fault::kMissing, "missing"},
      {Fault::kEmpty, "empty"},
      {Fault::kFirstTenBytes, "cut to its first 10 bytes"},
      {Fault::kHalf, "cut to its first half"},
      {Fault::kAllButLastByte, "cut by its last byte"},
      {Fault::kUnreadable, "unreadable"},
      {Fault::kDirectory, "a directory"},
      {Fault::kRandomBytes, "random bytes of its length"},
      {Fault::kFifo, "a FIFO"},
      {Fault::kTooLarge, "2 GiB"},
  };
  for (const char* file : {"kuviaa.dat", "src.dat", "salama.dat", "soitanto.dat"}) {
    for (const auto& [fault, words] : faults) {
      // A picture file of 2 GiB is read only as far as its records go.
      if (fault == Fault::kTooLarge && std::string_view(file) != kModuleFileName) continue;
      Case entry{.name = std::string(file) + " " + words, .file = file, .fault = fault};
      // Checked with the cases that end the same way.
      const std::string last = ExpectedEnd(entry, "").lines.back();
      entry.check = last == kClosingLine        ? Check::kDamagedDataPlaysOn
                    : last.starts_with("MIDAS") ? Check::kBadModule
                                                : Check::kUnopenableFile;
      cases.push_back(entry);
    }
  }
  cases.push_back({.name = "no sound device",
                   .check = Check::kNoSoundDevice,
                   .setting = Setting::kNoSoundDevice});
  cases.push_back(
      {.name = "no display", .check = Check::kNoDisplay, .setting = Setting::kNoDisplay});
  cases.push_back({.name = "ALSA without a sound card",
                   .check = Check::kNoSoundDevice,
                   .setting = Setting::kAlsaWithoutCard});
  cases.push_back({.name = "step log on the title file",
                   .check = Check::kSettings,
                   .setting = Setting::kLogOnTitleFile});
  cases.push_back({.name = "VGASHOW_FPS not whole",
                   .check = Check::kSettings,
                   .setting = Setting::VgashowFpsNotWhole});
  // The start-up lines come at 0, 1.0 and 1.3 s, the 640x480 mode at 2.65 s
  // and the end of the show about 37 s after the first line; the moments
  // keep clear of them. A window can be closed once the mode has shown it.
  const int signal_moments_ms[] = {400, 1900, 3500, 7000, 10500, 14000, 17500, 21000, 25000, 29500};
  const int window_moments_ms[] = {3500,  6500,  9500,  12500, 15500,
                                   18500, 21500, 24500, 27500, 30500};
  const std::pair<Stop, const char*> stops[] = {{Stop::kInterrupt, "SIGINT"},
                                                {Stop::kTerminate, "SIGTERM"},
                                                {Stop::kHangUp, "SIGHUP"},
                                                {Stop::kCloseWindow, "closed"}};
  for (const auto& [stop, words] : stops) {
    for (const int moment_ms : stop == Stop::kCloseWindow ? window_moments_ms : signal_moments_ms) {
      // SIGHUP ends the show as SIGTERM does: a few moments show it.
      if (stop == Stop::kHangUp && moment_ms != 1900 && moment_ms != 14000) continue;
      cases.push_back({.name = std::string(words) + " at " + std::to_string(moment_ms) + " ms",
                       .check = Check::kStops,
                       .stop = stop,
                       .stop_after = milliseconds(moment_ms)});
    }
  }
  return cases;
}

// ---- One run of the program ----

// A pseudo-terminal whose slave end the test keeps open too, so that its
// settings can be read before the show, while it runs and after it.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    slave_name_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Ready() const { return slave_ >= 0; }
  const std::string& SlaveName() const { return slave_name_; }
  std::optional<termios> Settings() const {
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) return std::nullopt;
    return settings;
  }
  // Whatever reached the terminal's screen is read and dropped, so that no
  // write to it can block.
  void Drain() const {
    char bytes[512];
    while (read(master_, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
};

struct Outcome {
  // What kept the run from ending by itself (it was killed then); empty when
  // it did.
  std::string trouble;
  bool exited = false;
  int exit_code = -1;
  int signal = 0;
  std::string out;
  std::string err;
  std::optional<termios> before;
  std::optional<termios> after;
  // The terminal's echo was seen off while the show ran: it was the show's.
  bool terminal_taken = false;
  std::vector<std::string> left_behind;
  // From the stop to the end of the process, and from the first output to
  // the stop; negative when none was sent.
  milliseconds stop_to_end{-1};
  milliseconds stop_moment{-1};
  milliseconds run_time{0};
  std::string data_folder;
  std::uintmax_t file_size = 0;
};

// The process's settings, as the case wants them.
std::vector<std::string> CaseEnvironment(const Case& run, const std::string& display) {
  std::vector<std::string> environment;
  std::string asan_options;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view setting(*entry);
    const std::string_view name = setting.substr(0, setting.find('='));
    if (name == "ASAN_OPTIONS") {
      asan_options = std::string(setting.substr(name.size() + 1)) + ":";
      continue;
    }
    // The display, the sound and the show's own settings are the case's.
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XDG_RUNTIME_DIR" ||
        name.starts_with("SDL_") || name.starts_with("VGASHOW_")) {
      continue;
    }
    environment.emplace_back(setting);
  }
  // The program's own leaks are the business of the tests of its parts. Its
  // window's GL libraries are unloaded before the leak check at exit, so
  // what they keep would be reported without the names the suppressions
  // match, and end every run with the sanitizer's code instead of the show's.
  environment.push_back("ASAN_OPTIONS=" + asan_options + "detect_leaks=0");
  if (run.setting != Setting::kNoDisplay) environment.push_back("DISPLAY=" + display);
  environment.push_back(std::string("SDL_AUDIODRIVER=") +
                        (run.setting == Setting::kNoSoundDevice     ? "nonexistent"
                         : run.setting == Setting::kAlsaWithoutCard ? "alsa"
                                                                    : "dummy"));
  if (run.setting == Setting::kAlsaWithoutCard) {
    // No sound server (the runtime folder is gone above) and no card: an
    // ALSA configuration that names a card that is not there.
    environment.push_back("ALSA_CONFIG_PATH=/nonexistent/alsa.conf");
  }
  if (run.setting == Setting::kLogOnTitleFile) {
    environment.push_back("VGASHOW_LOG=" + std::string(kLinkToTitleFile));
  }
  if (run.setting == Setting::VgashowFpsNotWhole) environment.push_back("VGASHOW_FPS=70.5");
  return environment;
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Returns false when the fault could not be made.
bool MakeFault(const fs::path& folder, const char* file, Fault fault) {
  if (file == nullptr || fault == Fault::kNone) return true;
  const fs::path path = folder / file;
  std::vector<std::uint8_t> bytes = ReadWholeFile(path.string());
  std::error_code error;
  switch (fault) {
    case Fault::kNone:
      return true;
    case Fault::kMissing:
      return fs::remove(path, error);
    case Fault::kEmpty:
      bytes.clear();
      break;
    case Fault::kFirstTenBytes:
      bytes.resize(10);
      break;
    case Fault::kHalf:
      bytes.resize(bytes.size() / 2);
      break;
    case Fault::kAllButLastByte:
      bytes.pop_back();
      break;
    case Fault::kUnreadable:
      return chmod(path.c_str(), 0) == 0;
    case Fault::kDirectory:
      return fs::remove(path, error) && fs::create_directory(path, error);
    case Fault::kFifo:
      return fs::remove(path, error) && mkfifo(path.c_str(), 0644) == 0;
    case Fault::kTooLarge:
      return truncate(path.c_str(), off_t{2} << 30) == 0;
    case Fault::kRandomBytes: {
      // The same bytes on every run, so that every run decodes the same.
      const std::string name(file);
      std::seed_seq seed(name.begin(), name.end());
      std::mt19937 random(seed);
      for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
      break;
    }
  }
  WriteBytes(path, bytes);
  return true;
}

std::vector<unsigned long> WindowsOf(const std::string& display, pid_t pid) {
  std::vector<unsigned long> windows;
  std::istringstream found(testing::Output("DISPLAY=" + display + " xdotool search --pid " +
                                           std::to_string(pid) + " 2>/dev/null"));
  unsigned long window = 0;
  while (found >> window) windows.push_back(window);
  return windows;
}

struct ProcessEntry {
  pid_t pid = 0;
  char state = '?';
  pid_t group = 0;
  pid_t session = 0;
  std::string command;
};

// The entries of a folder of /proc, whose processes may end while it is
// read: an entry that goes is passed over, never an error.
std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> processes;
  for (const fs::path& entry : Entries("/proc")) {
    const std::string name = entry.filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::string stat = testing::ReadText(entry / "stat");
    // The command may hold spaces and parentheses: it ends at the last ')'.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry process;
    process.pid = std::atoi(name.c_str());
    process.command = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    pid_t parent = 0;
    fields >> process.state >> parent >> process.group >> process.session;
    processes.push_back(process);
  }
  return processes;
}

bool Inside(const std::string& target, const std::string& folder) {
  return target == folder || target.starts_with(folder + "/");
}

// Processes still running in the show's session, and any process whose
// current folder or an open file lies in the data folder. A zombie has
// ended; it only waits to be reaped.
std::vector<std::string> LeftBehind(pid_t session, const std::string& folder) {
  std::vector<std::string> found;
  for (const ProcessEntry& process : Processes()) {
    if (process.state == 'Z') continue;
    const std::string who = std::to_string(process.pid) + " (" + process.command + ")";
    if (process.session == session || process.group == session || process.pid == session) {
      found.push_back(who + " still runs in the show's session");
    }
    const fs::path proc = fs::path("/proc") / std::to_string(process.pid);
    std::error_code error;
    const fs::path cwd = fs::read_symlink(proc / "cwd", error);
    if (!error && Inside(cwd.string(), folder)) found.push_back(who + " works in " + cwd.string());
    for (const fs::path& fd : Entries(proc / "fd")) {
      std::error_code link_error;
      const fs::path target = fs::read_symlink(fd, link_error);
      if (!link_error && Inside(target.string(), folder)) {
        found.push_back(who + " holds " + target.string());
      }
    }
  }
  return found;
}

// Everything the child needs, made before the fork: between the fork and the
// exec it calls only what is safe in the child of a process with threads.
struct Launch {
  std::string program;
  std::string folder;
  std::string terminal;
  std::string out;
  std::string err;
  bool as_nobody = false;
  std::vector<std::string> environment;
};

// Exit codes 120 to 127 say which step of the set-up failed, before the
// program was started.
[[noreturn]] void StartInChild(const Launch& launch, char* const* argv, char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signo : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) signal(signo, SIG_DFL);
  // A session of its own, with the pseudo-terminal as its controlling
  // terminal and the show in its foreground.
  if (setsid() < 0) _exit(120);
  const int terminal = open(launch.terminal.c_str(), O_RDWR);
  if (terminal < 0) _exit(121);
  ioctl(terminal, TIOCSCTTY, 0);
  const int out = open(launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0) _exit(122);
  if (dup2(terminal, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(123);
  // Nothing else of the test process's (another run's terminal least of
  // all) goes with it.
  close_range(3, ~0U, 0);
  if (chdir(launch.folder.c_str()) != 0) _exit(124);
  if (launch.as_nobody) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobodyGroup) != 0 || setuid(kNobodyUser) != 0) {
      _exit(125);
    }
  }
  execve(launch.program.c_str(), argv, envp);
  _exit(127);
}

void KillSession(pid_t pid, int& status) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

Outcome RunCase(const Case& run, const std::string& program, const std::string& display) {
  Outcome outcome;
  ScratchFolder data;
  ScratchFolder logs;
  testing::WriteShowFiles(data);
  if (!MakeFault(data.Path(), run.file, run.fault)) {
    outcome.trouble = "the fault could not be made";
    return outcome;
  }
  if (run.setting == Setting::kLogOnTitleFile) {
    std::error_code error;
    fs::create_symlink(kTitleFileName, data.Path() / kLinkToTitleFile, error);
  }
  outcome.data_folder = fs::canonical(data.Path()).string();
  if (run.file != nullptr) {
    std::error_code error;
    outcome.file_size = fs::file_size(data.Path() / run.file, error);
    if (error) outcome.file_size = 0;
  }
  PseudoTerminal terminal;
  if (!terminal.Ready()) {
    outcome.trouble = "no pseudo-terminal could be opened";
    return outcome;
  }

  Launch launch{.program = program,
                .folder = outcome.data_folder,
                .terminal = terminal.SlaveName(),
                .out = (logs.Path() / "out.txt").string(),
                .err = (logs.Path() / "err.txt").string(),
                // Permissions do not bind the superuser: an unreadable file
                // is met by a show that runs as nobody.
                .as_nobody = run.fault == Fault::kUnreadable && geteuid() == 0,
                .environment = CaseEnvironment(run, display)};
  if (launch.as_nobody) chmod(outcome.data_folder.c_str(), 0755);
  std::vector<char*> argv = {launch.program.data(), nullptr};
  std::vector<char*> envp;
  for (std::string& setting : launch.environment) envp.push_back(setting.data());
  envp.push_back(nullptr);

  outcome.before = terminal.Settings();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    outcome.trouble = "fork failed";
    return outcome;
  }
  if (pid == 0) StartInChild(launch, argv.data(), envp.data());

  const auto limit = ExpectedRunTime(run) + milliseconds(60000);
  std::optional<Clock::time_point> first_output;
  std::optional<Clock::time_point> stop_sent;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    terminal.Drain();
    if (const auto settings = terminal.Settings(); settings && (settings->c_lflag & ECHO) == 0) {
      outcome.terminal_taken = true;
    }
    const auto now = Clock::now();
    std::error_code error;
    if (!first_output && fs::file_size(launch.out, error) > 0 && !error) first_output = now;
    if (run.stop != Stop::kNone && !stop_sent && first_output &&
        now >= *first_output + run.stop_after) {
      if (run.stop == Stop::kInterrupt) {
        kill(pid, SIGINT);
        stop_sent = now;
      } else if (run.stop == Stop::kTerminate) {
        kill(pid, SIGTERM);
        stop_sent = now;
      } else if (run.stop == Stop::kHangUp) {
        kill(pid, SIGHUP);
        stop_sent = now;
      } else if (const auto windows = WindowsOf(display, pid);
                 !windows.empty() && testing::AskWindowsToClose(display, windows)) {
        stop_sent = now;
      } else if (now > *first_output + run.stop_after + milliseconds(10000)) {
        outcome.trouble = "no window of the show to close";
        KillSession(pid, status);
        break;
      }
    }
    // "At once": the orderly release takes a fraction of a second.
    if (stop_sent && now - *stop_sent > milliseconds(15000)) {
      outcome.trouble = "still running 15 s after the stop: killed";
      KillSession(pid, status);
      break;
    }
    if (now - start > limit) {
      outcome.trouble =
          "still running after " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
          " s: killed";
      KillSession(pid, status);
      break;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  const auto end = Clock::now();
  outcome.run_time = std::chrono::duration_cast<milliseconds>(end - start);
  if (stop_sent) {
    outcome.stop_to_end = std::chrono::duration_cast<milliseconds>(end - *stop_sent);
    outcome.stop_moment = std::chrono::duration_cast<milliseconds>(*stop_sent - *first_output);
  }
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.after = terminal.Settings();
  // A process of the show may take a moment to go once its parent has.
  testing::WaitFor(
      [&] {
        outcome.left_behind = LeftBehind(pid, outcome.data_folder);
        return outcome.left_behind.empty();
      },
      milliseconds(2000));
  outcome.out = testing::ReadText(launch.out);
  outcome.err = testing::ReadText(launch.err);
  return outcome;
}

// ---- Running the table ----

// The runs of the show at one time on this machine, across every process of
// this program (ctest starts each test as a process of its own): each run
// holds a lock on one of this many slot files while it goes.
int ShowsAtOnce() {
  if (const char* setting = std::getenv("VGASHOW_FAULT_RUN_JOBS")) {
    const int jobs = std::atoi(setting);
    if (jobs > 0) return jobs;
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
  // A run of the show keeps a small part of a core busy (a few times that
  // under the sanitizers); most of its time it waits for the music. Too
  // many at once would starve a show of the time its waits need.
  return kSanitized ? std::clamp(3 * count, 2, 8) : std::clamp(4 * count, 2, 12);
}

class ShowSlot {
 public:
  explicit ShowSlot(int slots) {
    for (;;) {
      bool any_file = false;
      for (int k = 0; k < slots; ++k) {
        const fs::path path =
            fs::temp_directory_path() / ("vgashow-fault-run-slot-" + std::to_string(k));
        const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        any_file = true;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
          fd_ = fd;
          return;
        }
        close(fd);
      }
      // Without slot files the runs of this process are bound by its own
      // workers alone.
      if (!any_file) return;
      std::this_thread::sleep_for(milliseconds(100));
    }
  }
  ~ShowSlot() {
    if (fd_ >= 0) close(fd_);
  }
  ShowSlot(const ShowSlot&) = delete;
  ShowSlot& operator=(const ShowSlot&) = delete;

 private:
  int fd_ = -1;
};

// The name of the test that checks each kind of case, so that a run of some
// of the tests runs only their cases.
constexpr std::pair<Check, const char*> kCheckTests[] = {
    {Check::kUnopenableFile, "FileThatCannotBeOpenedEndsWithItsRuntimeErrorAndSaysWhy"},
    {Check::kDamagedDataPlaysOn, "DataCutShortOrRandomPlaysToTheEnd"},
    {Check::kBadModule, "BadModuleIsTheMusicSystemsError"},
    {Check::kNoSoundDevice, "NoSoundDevicePlaysSilentlyAndSaysSo"},
    {Check::kNoDisplay, "NoDisplayIsTheFailureEnd"},
    {Check::kSettings, "SettingsThatCannotBeUsedAreSaidAndTheShowPlays"},
    {Check::kStops, "SignalsAndTheClosedWindowEndAtOnceWithTheirCodes"},
};

bool Wanted(Check check) {
  const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
  if (suite == nullptr) return true;
  for (const auto& [checked, name] : kCheckTests) {
    if (checked != check) continue;
    for (int n = 0; n < suite->total_test_count(); ++n) {
      const ::testing::TestInfo* test = suite->GetTestInfo(n);
      if (test->name() == std::string_view(name)) return test->should_run();
    }
  }
  // A test renamed without its entry here: its cases run all the same.
  return true;
}

struct FaultRun {
  bool screen_ready = false;
  std::vector<Case> cases;
  std::map<std::string, Outcome> outcomes;
};

FaultRun RunWantedCases() {
  FaultRun run;
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  // A range of displays of its own, clear of the other show tests'.
  const testing::VirtualScreen screen(90, 129);
  run.screen_ready = screen.Ready() && fs::exists(program);
  if (!run.screen_ready) return run;
  for (const Case& entry : FaultRunTable()) {
    if (Wanted(entry.check)) run.cases.push_back(entry);
  }
  std::vector<const Case*> order;
  for (const Case& entry : run.cases) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(), [](const Case* a, const Case* b) {
    return ExpectedRunTime(*a) > ExpectedRunTime(*b);
  });

  const int slots = ShowsAtOnce();
  std::vector<Outcome> outcomes(order.size());
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (int k = 0; k < slots; ++k) {
      workers.emplace_back([&] {
        for (std::size_t n = next++; n < order.size(); n = next++) {
          const ShowSlot slot(slots);
          outcomes[n] = RunCase(*order[n], program, screen.Name());
        }
      });
    }
  }
  for (std::size_t n = 0; n < order.size(); ++n) run.outcomes[order[n]->name] = outcomes[n];
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("[ fault run ] %zu runs of the show in %.1f s, up to %d at a time\n", order.size(),
              seconds, slots);
  if (std::getenv("VGASHOW_FAULT_RUN_VERBOSE") != nullptr) {
    for (std::size_t n = 0; n < order.size(); ++n) {
      const Outcome& outcome = outcomes[n];
      std::printf("[ fault run ] %-40s exit %4d  %6.1f s  stop to end %5lld ms  %s\n",
                  order[n]->name.c_str(), outcome.exit_code,
                  static_cast<double>(outcome.run_time.count()) / 1000.0,
                  static_cast<long long>(outcome.stop_to_end.count()), outcome.trouble.c_str());
    }
  }
  return run;
}

// Every wanted case, run once for all the tests.
const FaultRun& TheFaultRun() {
  static const FaultRun run = RunWantedCases();
  return run;
}

// ---- The checks ----

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string SanitizerReport(const std::string& err) {
  for (const std::string& line : NonEmptyLines(err)) {
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                             "ThreadSanitizer", ": runtime error: "}) {
      if (line.find(mark) != std::string::npos) return line;
    }
  }
  return {};
}

std::string TerminalDifference(const std::optional<termios>& before,
                               const std::optional<termios>& after) {
  if (!before || !after) return "the terminal's settings could not be read";
  std::string differences;
  if ((before->c_lflag & ECHO) != (after->c_lflag & ECHO)) differences += " echo;";
  if ((before->c_lflag & ICANON) != (after->c_lflag & ICANON)) differences += " canonical mode;";
  if (before->c_lflag != after->c_lflag) differences += " local modes;";
  if (before->c_iflag != after->c_iflag) differences += " input modes;";
  if (before->c_oflag != after->c_oflag) differences += " output modes;";
  if (before->c_cflag != after->c_cflag) differences += " control modes;";
  if (!std::equal(std::begin(before->c_cc), std::end(before->c_cc), std::begin(after->c_cc))) {
    differences += " control characters;";
  }
  return differences;
}

// A stop well after the last start-up pause (the display check comes 1.3 s
// after the first line) finds all five start-up lines out and the terminal
// taken; how many a stop before that finds depends on when it came against
// the pauses, which a loaded machine shifts.
bool StopCameAfterTheCheck(const Outcome& outcome) {
  return outcome.stop_moment > milliseconds(1300 + 5000);
}

// A stop writes nothing of its own: the lines are the start-up lines written
// so far, at least the first two, which come at once.
bool IsStopOutput(const Outcome& outcome) {
  const std::size_t least = StopCameAfterTheCheck(outcome) ? 5 : 2;
  for (std::size_t count = least; count <= 5; ++count) {
    if (outcome.out == Joined(StartUpLines(count))) return true;
  }
  return false;
}

void ExpectEndsAsTheRulesSay(const Case& run, const Outcome& outcome) {
  const Expected expected = ExpectedEnd(run, outcome.data_folder, outcome.file_size);
  EXPECT_EQ(outcome.trouble, "") << "standard output:\n"
                                 << outcome.out << "standard error:\n"
                                 << outcome.err;
  EXPECT_EQ(outcome.signal, 0) << "ended by " << strsignal(outcome.signal) << "\n" << outcome.err;
  EXPECT_EQ(outcome.exit_code, expected.exit_code) << outcome.err;
  if (run.stop == Stop::kNone) {
    EXPECT_EQ(outcome.out, Joined(expected.lines));
  } else {
    EXPECT_TRUE(IsStopOutput(outcome)) << outcome.out;
  }
  EXPECT_EQ(SanitizerReport(outcome.err), "") << outcome.err;

  // How the sound output finds the heard position is the machine's matter,
  // not the fault's: its note is no part of the rules.
  std::vector<std::string> notes = NonEmptyLines(outcome.err);
  std::erase_if(notes, [](const std::string& note) {
    return note.find("the music's position is a model") != std::string::npos ||
           note.find("dummy audio driver plays nothing") != std::string::npos;
  });
  if (expected.maybe_note) {
    const auto maybe = std::find_if(notes.begin(), notes.end(), [&](const std::string& note) {
      return expected.maybe_note->Matches(note);
    });
    if (maybe != notes.end()) notes.erase(maybe);
  }
  bool notes_match = notes.size() == expected.notes.size();
  for (std::size_t n = 0; notes_match && n < notes.size(); ++n) {
    notes_match = expected.notes[n].Matches(notes[n]);
  }
  std::string wanted;
  for (const NoteRule& rule : expected.notes) {
    wanted += rule.start + (rule.end ? "..." + *rule.end : std::string()) + "\n";
  }
  EXPECT_TRUE(notes_match) << "standard error:\n" << outcome.err << "wanted:\n" << wanted;

  EXPECT_EQ(TerminalDifference(outcome.before, outcome.after), "")
      << "the terminal's settings differ after the show";
  // Every run that reaches the display check holds the terminal from the
  // check line on, for 1.35 s at least: proof that the terminal checked was
  // the show's own.
  const bool checks_display = run.stop == Stop::kNone
                                  ? std::find(expected.lines.begin(), expected.lines.end(),
                                              kSvgaCheckLine) != expected.lines.end()
                                  : StopCameAfterTheCheck(outcome);
  if (checks_display && outcome.trouble.empty()) {
    EXPECT_TRUE(outcome.terminal_taken) << "the show never took the terminal";
  }
  EXPECT_EQ(Joined(outcome.left_behind), "") << "left behind";
  if (run.stop != Stop::kNone) {
    EXPECT_GE(outcome.stop_to_end.count(), 0) << "the stop was never sent";
  }
}

class FaultRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool"}) {
      if (!testing::Have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (!TheFaultRun().screen_ready) {
      GTEST_SKIP() << "no virtual X server could be started on :90 to :129, or no "
                   << VGASHOW_BINARY_DIR << "/vgashow";
    }
  }

  static void ExpectCasesOf(Check check) {
    const FaultRun& run = TheFaultRun();
    int checked = 0;
    for (const Case& entry : run.cases) {
      if (entry.check != check) continue;
      SCOPED_TRACE(entry.name);
      ExpectEndsAsTheRulesSay(entry, run.outcomes.at(entry.name));
      ++checked;
    }
    EXPECT_GT(checked, 0);
  }
};

TEST_F(FaultRunTest, FileThatCannotBeOpenedEndsWithItsRuntimeErrorAndSaysWhy) {
  ExpectCasesOf(Check::kUnopenableFile);
}

TEST_F(FaultRunTest, DataCutShortOrRandomPlaysToTheEnd) {
  ExpectCasesOf(Check::kDamagedDataPlaysOn);
}

TEST_F(FaultRunTest, BadModuleIsTheMusicSystemsError) {
  ExpectCasesOf(Check::kBadModule);
}

TEST_F(FaultRunTest, NoSoundDevicePlaysSilentlyAndSaysSo) {
  ExpectCasesOf(Check::kNoSoundDevice);
}

TEST_F(FaultRunTest, NoDisplayIsTheFailureEnd) {
  ExpectCasesOf(Check::kNoDisplay);
}

TEST_F(FaultRunTest, SettingsThatCannotBeUsedAreSaidAndTheShowPlays) {
  ExpectCasesOf(Check::kSettings);
}

TEST_F(FaultRunTest, SignalsAndTheClosedWindowEndAtOnceWithTheirCodes) {
  ExpectCasesOf(Check::kStops);
}

}  // namespace
}  // namespace vgashow
