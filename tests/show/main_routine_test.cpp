#include "show/main_routine.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "data/channels.h"
#include "platform/fatal.h"
#include "show/show_script.h"
#include "support/scripted_music.h"
#include "support/show_files.h"

namespace vgashow {
namespace {

using testing::ScratchFolder;
using testing::ScriptedMusic;
using testing::WorkingDirectory;
using testing::WriteShowFiles;

// One line of the journal: what a seam was asked to do, and the state of the
// other resources at that moment, so that the order of the steps of a
// release can be read off it without looking into the main routine.
class Journal {
 public:
  void Watch(Machine& machine, const bool& keyboard_held) {
    machine_ = &machine;
    keyboard_held_ = &keyboard_held;
  }
  void Note(const std::string& what) {
    std::string state;
    if (machine_ != nullptr) {
      state += machine_->display().Mode() == VideoMode::kText ? " text" : " graphics";
      if (machine_->channels.Channel(1).IsOpen()) state += " ch1";
      if (machine_->channels.TitleFile().IsOpen()) state += " title";
      if (*keyboard_held_) state += " kb";
      state += " buffers=" + std::to_string(machine_->work_buffers.Count());
    }
    lines.push_back(what + " |" + state);
  }
  std::vector<std::string> lines;

 private:
  Machine* machine_ = nullptr;
  const bool* keyboard_held_ = nullptr;
};

class JournalBackend final : public DisplayBackend {
 public:
  JournalBackend(Journal& journal, const Clock& clock) : journal_(journal), clock_(clock) {}
  std::uint16_t OpenGraphics() override {
    journal_.Note("OpenGraphics");
    open_time = clock_.Now();
    return status;
  }
  void CloseGraphics() override { journal_.Note("CloseGraphics"); }
  void Publish(const DisplayFrameView&) override {}
  std::string FailureReason() const override {
    return status == kVbeStatusOk ? std::string{} : "no display to open a window on";
  }

  std::uint16_t status = kVbeStatusOk;
  ClockTime open_time{-1};

 private:
  Journal& journal_;
  const Clock& clock_;
};

// The scripted music, journalled; a module that cannot be opened as a file
// is the music system's error, as a real player reports it.
class JournalMusic final : public MusicSystem {
 public:
  JournalMusic(Journal& journal, std::vector<MusicInfo> answers)
      : journal_(journal), scripted_(std::move(answers)) {}
  void MusicSetDefaults() override { journal_.Note("MusicSetDefaults"); }
  void MusicInit() override { journal_.Note("MusicInit"); }
  ModuleHandle MusicLoadModule(const char* file_name) override {
    journal_.Note(std::string("MusicLoadModule ") + file_name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file_name, error) || !std::ifstream(file_name)) {
      throw MusicError("Unable to open file");
    }
    return 1;
  }
  void MusicPlayModule(ModuleHandle) override { journal_.Note("MusicPlayModule"); }
  MusicInfo MusicGetInfo() override { return scripted_.MusicGetInfo(); }
  ClockTime NextRowChange() override { return scripted_.NextRowChange(); }
  void MusicStopModule(ModuleHandle) override { journal_.Note("MusicStopModule"); }
  void MusicFreeModule(ModuleHandle) override { journal_.Note("MusicFreeModule"); }
  void MusicClose() override { journal_.Note("MusicClose"); }

 private:
  Journal& journal_;
  ScriptedMusic scripted_;
};

class JournalKeyboard final : public KeyboardCapture {
 public:
  explicit JournalKeyboard(Journal& journal) : journal_(journal) {}
  void Capture() override {
    held = true;
    journal_.Note("Capture");
  }
  void Release() override {
    held = false;
    journal_.Note("Release");
  }
  bool held = false;

 private:
  Journal& journal_;
};

// The time of each console line on the show's clock, and both streams in
// the order they were written ("out: " and "err: " lines).
class TimedConsole final : public Console {
 public:
  explicit TimedConsole(const Clock& clock) : clock_(clock) {}
  void WriteLine(std::string_view text) override {
    lines.emplace_back(text);
    times.push_back(clock_.Now());
    transcript.push_back("out: " + std::string(text));
  }
  void WriteNote(std::string_view text) override {
    notes.emplace_back(text);
    transcript.push_back("err: " + std::string(text));
  }
  std::vector<std::string> lines;
  std::vector<ClockTime> times;
  std::vector<std::string> notes;
  std::vector<std::string> transcript;

 private:
  const Clock& clock_;
};

// A show over headless seams, in a scratch folder holding the data files.
struct ShowRig {
  explicit ShowRig(std::vector<MusicInfo> answers = {{0, 0}, {17, 63}, {18, 0}})
      : music_system(journal, std::move(answers)) {
    WriteShowFiles(folder);
    journal.Watch(machine, keyboard.held);
  }

  int Run(const ShowScriptFunction& script = testing::PlayToLastPosition) {
    return routine.Run(script);
  }

  std::vector<std::string> StartUpLines() const {
    return {std::string(kEmptyLine), std::string(kWaitLine), std::string(kMemoryLine),
            std::string(kEmsLine), std::string(kSvgaCheckLine)};
  }

  ScratchFolder folder;
  WorkingDirectory here{folder.Path()};
  Journal journal;
  VirtualClock clock;
  JournalBackend backend{journal, clock};
  Display display{backend};
  TimedConsole console{clock};
  StopSignal stop;
  Platform platform{display, clock, console, stop};
  JournalMusic music_system;
  JournalKeyboard keyboard{journal};
  Machine machine{platform, music_system};
  MainRoutine routine{machine, keyboard};
};

// The journal lines of a complete release, display first, buffers last.
std::vector<std::string> ReleaseLines() {
  return {"CloseGraphics | text ch1 title kb buffers=7", "MusicClose | text ch1 title kb buffers=7",
          "Release | text buffers=7"};
}

std::vector<std::string> Tail(const std::vector<std::string>& lines, std::size_t count) {
  if (lines.size() < count) return lines;
  return {lines.end() - static_cast<std::ptrdiff_t>(count), lines.end()};
}

void ExpectAllReleased(const ShowRig& rig) {
  EXPECT_FALSE(rig.keyboard.held);
  EXPECT_EQ(rig.machine.work_buffers.Count(), 0);
  EXPECT_EQ(rig.display.Mode(), VideoMode::kText);
  EXPECT_FALSE(const_cast<Machine&>(rig.machine).channels.Channel(1).IsOpen());
  EXPECT_FALSE(const_cast<Machine&>(rig.machine).channels.TitleFile().IsOpen());
}

TEST(MainRoutineTest, NormalEndGreetsClaimsInOrderAndReleasesInOrder) {
  ShowRig rig;
  EXPECT_EQ(rig.Run(), 0);

  std::vector<std::string> expected_lines = rig.StartUpLines();
  expected_lines.emplace_back(kClosingLine);
  EXPECT_EQ(rig.console.lines, expected_lines);
  EXPECT_TRUE(rig.console.notes.empty());

  const std::vector<std::string> expected_journal = {
      "Capture | text kb buffers=7",
      "MusicSetDefaults | text kb buffers=7",
      "MusicInit | text kb buffers=7",
      "OpenGraphics | text ch1 title kb buffers=7",
      "MusicLoadModule soitanto.dat | graphics ch1 title kb buffers=7",
      "MusicPlayModule | graphics ch1 title kb buffers=7",
      "MusicStopModule | graphics ch1 title kb buffers=7",
      "MusicFreeModule | graphics ch1 title kb buffers=7",
      "CloseGraphics | text ch1 title kb buffers=7",
      "MusicClose | text ch1 title kb buffers=7",
      "Release | text buffers=7",
  };
  EXPECT_EQ(rig.journal.lines, expected_journal);
  ExpectAllReleased(rig);
}

TEST(MainRoutineTest, StartUpLinesAreTheQuotedTextsAndPausesComeBetweenThem) {
  // Lengths in characters, as the lines stand on screen.
  auto characters = [](std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
  };
  EXPECT_EQ(characters(kWaitLine), 39u);
  EXPECT_EQ(characters(kMemoryLine), 74u);
  EXPECT_EQ(characters(kEmsLine), 74u);
  EXPECT_EQ(characters(kSvgaCheckLine), 29u);
  EXPECT_NE(kWaitLine.find("\xC3\xA4"), std::string_view::npos) << "ä in UTF-8";
  EXPECT_NE(kClosingLine.find("my\xC3\xB6s"), std::string_view::npos) << "ö in UTF-8";

  ShowRig rig;
  ASSERT_EQ(rig.Run(), 0);
  const std::vector<ClockTime> expected = {Milliseconds(0), Milliseconds(0), Milliseconds(1000),
                                           Milliseconds(1000), Milliseconds(1300)};
  ASSERT_GE(rig.console.times.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(rig.console.times[n], expected[n]);
  // The three pauses lie between the first line and the display check.
  EXPECT_GE(rig.backend.open_time - rig.console.times[0], Milliseconds(2650));
}

TEST(MainRoutineTest, EveryWorkBufferIsAllZerosWhenStartUpEnds) {
  ShowRig rig;
  // Leave dirty memory behind for the allocations to pick up.
  {
    std::vector<std::unique_ptr<FrameBuffer>> dirty;
    for (int n = 0; n < 7; ++n) {
      dirty.push_back(std::make_unique<FrameBuffer>());
      dirty.back()->fill(0xA5);
    }
  }
  ASSERT_TRUE(rig.routine.StartUp());
  ASSERT_EQ(rig.machine.work_buffers.Count(), 7);
  for (int n = 1; n <= 7; ++n) {
    const FrameBuffer& buffer = rig.machine.WorkBuffer(n);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()))
        << "WorkBuffer" << n;
  }
  rig.routine.ReleaseAll();
  ExpectAllReleased(rig);
}

TEST(MainRoutineTest, AnyStatusWordButTheWholeSuccessWordIsTheFailureEnd) {
  for (int status : {0x0000, 0x014F, 0x004E, 0x104F, 0x4F00, 0xFFFF}) {
    SCOPED_TRACE(status);
    ShowRig rig;
    rig.backend.status = static_cast<std::uint16_t>(status);
    EXPECT_EQ(rig.Run(), 1);

    std::vector<std::string> expected_lines = rig.StartUpLines();
    expected_lines.emplace_back(kSvgaFailedLine);
    expected_lines.emplace_back(kEmptyLine);
    EXPECT_EQ(rig.console.lines, expected_lines);
    EXPECT_EQ(rig.console.notes, std::vector<std::string>{"no display to open a window on"});

    const std::vector<std::string> expected_tail = {
        "OpenGraphics | text ch1 title kb buffers=7", "CloseGraphics | text ch1 title kb buffers=7",
        "MusicClose | text ch1 title kb buffers=7", "Release | text buffers=7"};
    EXPECT_EQ(Tail(rig.journal.lines, 4), expected_tail);
    for (const std::string& line : rig.journal.lines) {
      EXPECT_EQ(line.find("MusicLoadModule"), std::string::npos) << "music loaded: " << line;
    }
    ExpectAllReleased(rig);
  }
}

bool IsRuntimeErrorReport(const std::string& line, int number) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at ", number);
  static const std::regex place("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  return line.rfind(expected, 0) == 0 && std::regex_match(line, place);
}

// Lightning's own opening of its data file, as the show's scene does it.
void OpenLightning(Machine& machine) {
  machine.music.StartMusic(kModuleFileName);
  machine.music.WaitForPosition(1);
  OpenChannel(machine.channels, "salama.dat", 2);
}

TEST(MainRoutineTest, MissingDataFileEndsWithItsReportAndGivesEverythingBack) {
  struct Case {
    const char* file;
    int exit_code;
    const char* report;  // empty: a run-time error report with that number
    std::size_t lines_before;
  };
  // Every data file is looked at before the check line, the two the show
  // opens later too, so none is missed minutes into the show; the module
  // is the music system's own error.
  const Case cases[] = {
      {"kuviaa.dat", 2, "", 4},
      {"src.dat", 2, "", 4},
      {"salama.dat", 2, "", 4},
      {"soitanto.dat", 1, "MIDAS Error: Unable to open file", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ShowRig rig({{0, 0}, {1, 0}, {18, 0}});
    std::filesystem::remove(rig.folder.Path() / c.file);
    // Where the show looked, as the process names its current folder.
    const std::string folder = std::filesystem::current_path().string();
    EXPECT_EQ(rig.Run(OpenLightning), c.exit_code);
    // The report, then on standard error which file was missing and where
    // it was looked for.
    const std::string note = "vgashow: " + std::string(c.file) + ": no such file in " + folder;
    EXPECT_EQ(rig.console.notes, std::vector<std::string>{note});
    ASSERT_GE(rig.console.transcript.size(), 2u);
    EXPECT_EQ(rig.console.transcript.back(), "err: " + note);
    EXPECT_EQ(rig.console.transcript[rig.console.transcript.size() - 2].rfind(
                  *c.report == '\0' ? "out: Runtime" : "out: MIDAS", 0),
              0u);

    ASSERT_EQ(rig.console.lines.size(), c.lines_before + 1);
    const std::vector<std::string> start = rig.StartUpLines();
    for (std::size_t n = 0; n < c.lines_before; ++n) EXPECT_EQ(rig.console.lines[n], start[n]);
    const std::string& report = rig.console.lines.back();
    if (*c.report == '\0') {
      EXPECT_TRUE(IsRuntimeErrorReport(report, c.exit_code)) << report;
    } else {
      EXPECT_EQ(report, c.report);
    }
    // The music system is closed and the keyboard given back, in that order.
    ASSERT_GE(rig.journal.lines.size(), 2u);
    EXPECT_EQ(rig.journal.lines[rig.journal.lines.size() - 2].rfind("MusicClose", 0), 0u);
    EXPECT_EQ(rig.journal.lines.back().rfind("Release", 0), 0u);
    ExpectAllReleased(rig);
  }
}

TEST(MainRoutineTest, DataFileThatIsADirectoryIsAccessDenied) {
  for (const char* file : {"kuviaa.dat", "src.dat"}) {
    SCOPED_TRACE(file);
    ShowRig rig;
    std::filesystem::remove(rig.folder.Path() / file);
    std::filesystem::create_directory(rig.folder.Path() / file);
    EXPECT_EQ(rig.Run(), 5);
    EXPECT_TRUE(IsRuntimeErrorReport(rig.console.lines.back(), 5)) << rig.console.lines.back();
    EXPECT_EQ(rig.console.notes, std::vector<std::string>{"vgashow: " + std::string(file) +
                                                          " is a directory, not a file"});
    ExpectAllReleased(rig);
  }
  ShowRig rig;
  std::filesystem::remove(rig.folder.Path() / "soitanto.dat");
  std::filesystem::create_directory(rig.folder.Path() / "soitanto.dat");
  EXPECT_EQ(rig.Run(), 1);
  EXPECT_EQ(rig.console.lines.back(), "MIDAS Error: Unable to open file");
  ExpectAllReleased(rig);
}

TEST(MainRoutineTest, UnreadableDataFileIsAccessDenied) {
  // Permissions do not bind the superuser: the case runs as nobody.
  for (const char* file : {"kuviaa.dat", "src.dat"}) {
    SCOPED_TRACE(file);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 90;
      {
        ShowRig rig;
        chmod(rig.folder.Path().c_str(), 0755);
        chmod((rig.folder.Path() / file).c_str(), 0);
        // Only the effective user changes, so the folder can still be
        // cleaned up as its owner afterwards.
        const bool superuser = geteuid() == 0;
        if (superuser && seteuid(65534) != 0) _exit(91);
        code = rig.Run();
        if (superuser && seteuid(0) != 0) _exit(94);
        if (code == 5 && !IsRuntimeErrorReport(rig.console.lines.back(), 5)) code = 92;
        if (rig.keyboard.held || rig.machine.work_buffers.Count() != 0) code = 93;
        const std::vector<std::string> note = {"vgashow: " + std::string(file) +
                                               ": permission denied"};
        if (code == 5 && rig.console.notes != note) code = 95;
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define VGASHOW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VGASHOW_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VGASHOW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VGASHOW_THREAD_SANITIZER 1
#endif
#endif

#ifndef VGASHOW_ADDRESS_SANITIZER
// Bytes of address space in use now.
long AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// Runs the show with the address space limited to about what is in use, so
// that the work buffers cannot all be had; ends the process with the show's
// exit code, or with 90 and up when the end was not as it should be.
[[noreturn]] void RunShortOfMemory() {
  int code = 90;
  // Buffers of this size are mapped one by one, not carved out of heap that
  // writing the data files freed, so each counts against the limit.
  mallopt(M_MMAP_THRESHOLD, 16 * 1024);
  {
    ShowRig rig;
    const rlim_t limit = static_cast<rlim_t>(AddressSpaceBytes() + 64000);
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(91);
    code = rig.Run();
    const std::vector<std::string> start = rig.StartUpLines();
    const std::vector<std::string>& lines = rig.console.lines;
    if (code == 0) {
      code = 95;  // all seven buffers fitted after all
    } else if (lines.size() != 5 || !std::equal(lines.begin(), lines.begin() + 4, start.begin())) {
      code = 92;
    } else if (!IsRuntimeErrorReport(lines.back(), 203)) {
      code = 93;
    } else if (!rig.journal.lines.empty() || rig.machine.work_buffers.Count() != 0) {
      code = 94;
    } else if (rig.console.notes !=
               std::vector<std::string>{"vgashow: not enough memory for the show's seven "
                                        "picture buffers"}) {
      code = 96;
    }
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &unlimited);
  }
  _exit(code);
}

// A death test runs in a freshly started copy of the test program, whose
// heap has no freed room left over from other tests. The address sanitizer
// needs more address space than the limit leaves, so its build has no such
// test (rather than one that skips, which CI takes for a fault).
TEST(MainRoutineDeathTest, OutOfMemoryForTheBuffersIsRuntimeError203WithNothingElseClaimed) {
#ifdef VGASHOW_THREAD_SANITIZER
  // ThreadSanitizer allocates through an allocator of its own, which takes
  // no notice of malloc's mmap threshold and maps its memory in large
  // regions: the limit stops the sanitizer, never the work buffers. CI
  // accepts this one skip there and no other.
  GTEST_SKIP() << "the address-space limit cannot reach the work buffers under ThreadSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunShortOfMemory(), ::testing::ExitedWithCode(203), "");
}
#endif

TEST(MainRoutineTest, EmptyDataFilesReadAsEndOfFileAndTheShowGoesOn) {
  ShowRig rig;
  for (const char* file : {"kuviaa.dat", "src.dat"}) rig.folder.Write(file, {});
  std::vector<int> bytes;
  EXPECT_EQ(rig.Run([&](Machine& machine) {
    bytes.push_back(ReadDataByte(machine.channels.TitleFile()));
    bytes.push_back(ReadDataByte(machine.channels.Channel(1)));
    bytes.push_back(ReadDataByte(machine.channels.Channel(1)));
    testing::PlayToLastPosition(machine);
  }),
            0);
  EXPECT_EQ(bytes, (std::vector<int>{0x1A, 0x1A, 0x1A}));
  EXPECT_EQ(rig.console.lines.back(), kClosingLine);
}

TEST(MainRoutineTest, StopRequestEndsAtOnceWithItsCodeAndNoClosingLine) {
  // Window closed (0), SIGINT (130), SIGTERM (143): during the start-up
  // pauses, or in the middle of the show.
  for (int code : {0, 130, 143}) {
    SCOPED_TRACE(code);
    {
      ShowRig rig;
      rig.stop.Request(code);
      EXPECT_EQ(rig.Run(), code);
      EXPECT_EQ(rig.console.lines,
                (std::vector<std::string>{std::string(kEmptyLine), std::string(kWaitLine)}));
      EXPECT_TRUE(rig.journal.lines.empty());
      EXPECT_TRUE(rig.console.notes.empty()) << "a stop says nothing";
      ExpectAllReleased(rig);
    }
    {
      ShowRig rig;
      EXPECT_EQ(rig.Run([&](Machine& machine) {
        machine.music.StartMusic(kModuleFileName);
        rig.stop.Request(code);
        machine.music.WaitForPosition(kLastPosition);
        ADD_FAILURE() << "the show went on after the stop";
      }),
                code);
      EXPECT_EQ(rig.console.lines, rig.StartUpLines());
      EXPECT_TRUE(rig.console.notes.empty()) << "a stop says nothing";
      EXPECT_EQ(Tail(rig.journal.lines, 3), ReleaseLines());
      ExpectAllReleased(rig);
    }
  }
}

TEST(MainRoutineTest, RuntimeErrorInsideTheShowReleasesInOrderThenReports) {
  ShowRig rig;
  EXPECT_EQ(rig.Run([](Machine& machine) {
    machine.music.StartMusic(kModuleFileName);
    CloseChannel(machine.channels, 2);
  }),
            103);
  EXPECT_TRUE(IsRuntimeErrorReport(rig.console.lines.back(), 103)) << rig.console.lines.back();
  EXPECT_EQ(
      rig.console.notes,
      std::vector<std::string>{"vgashow: a data channel that was never opened cannot be closed"});
  EXPECT_EQ(Tail(rig.journal.lines, 3), ReleaseLines());
  ExpectAllReleased(rig);
}

}  // namespace
}  // namespace vgashow
