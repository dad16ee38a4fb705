// What every one of the 97 steps of the script does, on the whole show of
// small data files on the virtual clock: the colour registers, the two
// palettes, the Screen and the first two work buffers as each step begins
// and as the next one begins, every picture published while a fade runs
// and the clock at each, and a reference hash of what each step published.
// A fade with another delay or another number of steps, an upload, palette
// copy, fill, flash or buffer copy lost or changed, or any other change in
// what the show draws fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/show_fixture.h"
#include "music/openmpt_music.h"
#include "platform/keyboard_capture.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "show/step_log.h"
#include "support/headless_host.h"
#include "support/show_files.h"
#include "support/step_log_lines.h"

namespace vgashow {
namespace {

using testing::FixtureShow;
using testing::LogLine;
using testing::ParseLogLine;

// What a step may change, and what it must leave as it was.
struct Seen {
  ClockTime at{0};
  VideoMode mode = VideoMode::kText;
  DacLevels dac{};
  Palette current{};
  Palette picture{};
  FrameBuffer screen{};
  FrameBuffer work_buffer_1{};
  FrameBuffer work_buffer_2{};
};

// One picture handed to the display: when, in which step, with which colours.
struct Publish {
  int step = 0;
  ClockTime at{0};
  DacLevels dac{};
};

// FNV-1a, 64 bits, over the bytes in order.
class Fnv1a {
 public:
  void Add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
      hash_ = (hash_ ^ bytes[n]) * 0x100000001b3ULL;
    }
  }
  void Add(std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    Add(bytes, sizeof bytes);
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The distinct pictures a step published, in order: a picture the same as
// the one published just before (a still picture handed over at every music
// query) counts once.
struct StepPictures {
  int count = 0;
  Fnv1a hash;
};

// A published picture as bytes: mode, size, colours, pixels.
std::vector<std::uint8_t> PictureBytes(const DisplayFrameView& frame) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(frame.mode));
  for (const int size : {frame.width, frame.height}) {
    bytes.push_back(static_cast<std::uint8_t>(size));
    bytes.push_back(static_cast<std::uint8_t>(size >> 8));
  }
  if (frame.dac != nullptr) bytes.insert(bytes.end(), frame.dac->begin(), frame.dac->end());
  if (frame.pixels != nullptr)
    bytes.insert(bytes.end(), frame.pixels, frame.pixels + frame.pixel_bytes);
  return bytes;
}

// The whole show over the fixture's files, watched: the machine as each
// step begins and once the script has returned, every publish, and the
// distinct pictures of each step.
struct WatchedShow : testing::HeadlessHost, StepLogSink {
  explicit WatchedShow(const FixtureShow& data) {
    data.WriteTo(folder);
    backend.OnPublish([this](const DisplayFrameView& frame) { Published(frame); });
  }

  void Take(std::string text) override {
    const LogLine line = ParseLogLine(text);
    if (line.Ends() || begins.contains(line.step)) return;
    step = line.step;
    begins[step] = Look();
  }

  void Published(const DisplayFrameView& frame) {
    if (step == 0) return;  // the start-up lines, before the script
    if (frame.dac != nullptr) publishes.push_back({step, clock.Now(), *frame.dac});
    std::vector<std::uint8_t> bytes = PictureBytes(frame);
    if (bytes == last_picture) return;
    StepPictures& pictures = pictures_of[step];
    ++pictures.count;
    pictures.hash.Add(bytes.data(), bytes.size());
    last_picture = std::move(bytes);
  }

  Seen Look() {
    Seen seen;
    seen.at = clock.Now();
    seen.mode = machine.display().Mode();
    seen.dac = machine.display().Dac();
    seen.current = machine.palettes.current_palette;
    seen.picture = machine.palettes.picture_palette;
    seen.screen = machine.Screen();
    seen.work_buffer_1 = machine.WorkBuffer(1);
    seen.work_buffer_2 = machine.WorkBuffer(2);
    return seen;
  }

  int Run() {
    return routine.Run([this](Machine& m) {
      ShowScript(m, &log);
      begins[kScriptSteps + 1] = Look();
    });
  }

  // The machine before step n, and after it (before step n + 1).
  const Seen& Before(int n) const { return begins.at(n); }
  const Seen& After(int n) const { return begins.at(n + 1); }

  testing::ScratchFolder folder;
  testing::WorkingDirectory here{folder.Path()};
  OpenMptMusic music_system{clock};
  Machine machine{platform, music_system};
  NoKeyboard keyboard;
  MainRoutine routine{machine, keyboard};
  StepLog log{*this};

  int step = 0;
  std::map<int, Seen> begins;
  std::vector<Publish> publishes;
  std::map<int, StepPictures> pictures_of;
  std::vector<std::uint8_t> last_picture;
};

const FixtureShow& Fixture() {
  static const FixtureShow show = testing::MakeFixtureShow();
  return show;
}

// One run of the show for all the tests of this program.
const WatchedShow& TheShow() {
  static const std::unique_ptr<WatchedShow> show = [] {
    auto watched = std::make_unique<WatchedShow>(Fixture());
    EXPECT_EQ(watched->Run(), 0);
    return watched;
  }();
  return *show;
}

// What a step does to the colour registers, the palettes and the buffers.
enum class Does {
  kNothingSeen,          // a wait, a title bank, the music's start: nothing changes
  kFadeIn,               // 64 steps of FadeIn at the delay
  kFadeOut,              // 64 steps of FadeOut at the delay
  kFadeDownTo,           // 64 steps of FadeDownTo at the delay
  kUpload,               // the DAC takes PicturePalette
  kBlackUpload,          // PicturePalette all 0, and the DAC takes it
  kTakePicturePalette,   // CurrentPalette takes PicturePalette
  kWhiteCurrentPalette,  // CurrentPalette all 63
  kBlackPicturePalette,  // PicturePalette all 0
  kWhiteDac,             // every DAC entry (63, 63, 63)
  kBlackDac,             // every DAC entry (0, 0, 0)
  kShowWorkBuffer1,      // the Screen takes WorkBuffer1
  kCopyWorkBuffer2To1,   // WorkBuffer1 takes WorkBuffer2
  kClearScreen,          // the Screen all 0
  kPictureMode,          // 320x200: the Screen clear, the DAC at its default colours
  kTitleMode,            // 640x480: the DAC at its default colours
  kLoadTitle,            // PicturePalette takes the title's colours
  kDecodeToScreen,       // the Screen and PicturePalette may change, nothing else
  kDecodeElsewhere,      // a work buffer and PicturePalette may change
  kEffect,               // an effect run: its own tests say what it does
};

struct StepRule {
  int step;
  Does does;
  std::uint16_t delay_ms = 0;  // fades
  int title = 0;               // kLoadTitle: 0 or 1
};

// The script, step by step.
const std::vector<StepRule>& Steps() {
  using enum Does;
  static const std::vector<StepRule> steps = {
      // The first title, faded in as the music starts.
      {1, kNothingSeen},
      {2, kBlackUpload},
      {3, kLoadTitle, 0, 0},
      {4, kNothingSeen},
      {5, kFadeIn, 10},
      {6, kNothingSeen},
      {7, kFadeOut, 10},
      {8, kPictureMode},
      // Record 1 out of white.
      {9, kWhiteCurrentPalette},
      {10, kNothingSeen},
      {11, kWhiteDac},
      {12, kDecodeToScreen},
      {13, kFadeDownTo, 15},
      {14, kNothingSeen},
      {15, kFadeOut, 10},
      {16, kClearScreen},
      // Record 2 and the first smoke.
      {17, kDecodeElsewhere},
      {18, kUpload},
      {19, kTakePicturePalette},
      {20, kNothingSeen},
      {21, kShowWorkBuffer1},
      {22, kNothingSeen},
      {23, kEffect},
      {24, kFadeOut, 5},
      // The second title.
      {25, kTitleMode},
      {26, kNothingSeen},
      {27, kBlackUpload},
      {28, kLoadTitle, 0, 1},
      {29, kNothingSeen},
      {30, kFadeIn, 10},
      {31, kNothingSeen},
      {32, kFadeOut, 10},
      {33, kPictureMode},
      // The zoom scroller.
      {34, kDecodeElsewhere},
      {35, kDecodeElsewhere},
      {36, kUpload},
      {37, kCopyWorkBuffer2To1},
      {38, kTakePicturePalette},
      {39, kEffect},
      {40, kFadeOut, 3},
      {41, kClearScreen},
      // Records 5 and 6 out of white.
      {42, kWhiteCurrentPalette},
      {43, kNothingSeen},
      {44, kWhiteDac},
      {45, kDecodeToScreen},
      {46, kFadeDownTo, 5},
      {47, kNothingSeen},
      {48, kFadeOut, 5},
      {49, kClearScreen},
      {50, kWhiteCurrentPalette},
      {51, kNothingSeen},
      {52, kWhiteDac},
      {53, kDecodeToScreen},
      {54, kFadeDownTo, 5},
      {55, kNothingSeen},
      {56, kFadeOut, 5},
      {57, kClearScreen},
      // Turning colours and turning smoke.
      {58, kDecodeElsewhere},
      {59, kUpload},
      {60, kEffect},
      {61, kEffect},
      {62, kFadeOut, 5},
      {63, kClearScreen},
      // Record 8 faded in, smoke and the white flash.
      {64, kBlackDac},
      {65, kDecodeElsewhere},
      {66, kShowWorkBuffer1},
      {67, kNothingSeen},
      {68, kFadeIn, 5},
      {69, kNothingSeen},
      {70, kEffect},
      {71, kWhiteDac},
      {72, kWhiteCurrentPalette},
      {73, kBlackPicturePalette},
      {74, kFadeDownTo, 10},
      {75, kClearScreen},
      // The zoom.
      {76, kDecodeElsewhere},
      {77, kUpload},
      {78, kNothingSeen},
      {79, kShowWorkBuffer1},
      {80, kEffect},
      {81, kEffect},
      // The lightning.
      {82, kEffect},
      // Record 10 in the lightning's colours, then faded in.
      {83, kClearScreen},
      {84, kDecodeToScreen},
      {85, kFadeIn, 10},
      {86, kNothingSeen},
      {87, kFadeOut, 10},
      {88, kClearScreen},
      // Record 11 out of white, and the end.
      {89, kNothingSeen},
      {90, kBlackUpload},
      {91, kDecodeToScreen},
      {92, kWhiteCurrentPalette},
      {93, kWhiteDac},
      {94, kNothingSeen},
      {95, kFadeDownTo, 10},
      {96, kFadeOut, 10},
      {97, kNothingSeen},
  };
  return steps;
}

bool IsFade(Does does) {
  return does == Does::kFadeIn || does == Does::kFadeOut || does == Does::kFadeDownTo;
}

// One step of a fade, written here from the rule: every component one level
// towards its target, if it is not there yet.
void FadeStep(Does does, Palette& current, const Palette& target) {
  for (std::size_t k = 0; k < current.size(); ++k) {
    const std::uint8_t goal = does == Does::kFadeOut ? 0 : target[k];
    if (does == Does::kFadeIn && current[k] < goal) ++current[k];
    if (does != Does::kFadeIn && current[k] > goal) --current[k];
  }
}

template <typename Levels>
bool AllAt(const Levels& levels, std::uint8_t level) {
  return std::all_of(levels.begin(), levels.end(), [=](std::uint8_t v) { return v == level; });
}

DacLevels AsDac(const Palette& palette) {
  DacLevels dac{};
  std::copy(palette.begin(), palette.end(), dac.begin());
  return dac;
}

// The machine a step must leave, from the machine it found; the fades'
// results are worked out step by step here.
Seen Expected(const StepRule& rule, const Seen& before) {
  using enum Does;
  Seen after = before;
  switch (rule.does) {
    case kFadeIn:
    case kFadeOut:
    case kFadeDownTo:
      for (int n = 0; n < kFadeSteps; ++n) FadeStep(rule.does, after.current, after.picture);
      after.dac = AsDac(after.current);
      break;
    case kUpload:
      after.dac = AsDac(before.picture);
      break;
    case kBlackUpload:
      after.picture.fill(0);
      after.dac.fill(0);
      break;
    case kTakePicturePalette:
      after.current = before.picture;
      break;
    case kWhiteCurrentPalette:
      after.current.fill(63);
      break;
    case kBlackPicturePalette:
      after.picture.fill(0);
      break;
    case kWhiteDac:
      after.dac.fill(63);
      break;
    case kBlackDac:
      after.dac.fill(0);
      break;
    case kShowWorkBuffer1:
      after.screen = before.work_buffer_1;
      break;
    case kCopyWorkBuffer2To1:
      after.work_buffer_1 = before.work_buffer_2;
      break;
    case kClearScreen:
      after.screen.fill(0);
      break;
    case kPictureMode:
      after.mode = VideoMode::kVga320x200;
      after.dac = DefaultDacLevels();
      after.screen.fill(0);
      break;
    case kTitleMode:
      after.mode = VideoMode::kVbe640x480;
      after.dac = DefaultDacLevels();
      break;
    case kLoadTitle:
      after.picture = Fixture().title_palettes[static_cast<std::size_t>(rule.title)];
      break;
    case kNothingSeen:
    case kDecodeToScreen:
    case kDecodeElsewhere:
    case kEffect:
      break;
  }
  return after;
}

// Where the machine after a step differs from what the step must leave.
std::string Differences(const StepRule& rule, const Seen& expected, const Seen& seen) {
  using enum Does;
  std::string differences;
  const bool decode = rule.does == kDecodeToScreen || rule.does == kDecodeElsewhere;
  if (seen.mode != expected.mode) differences += " the display mode;";
  if (seen.dac != expected.dac) differences += " the DAC;";
  if (seen.current != expected.current) differences += " CurrentPalette;";
  // A decode replaces PicturePalette when its record carries one, and the
  // buffer it decodes into: the whole show's own test checks both.
  if (!decode && seen.picture != expected.picture) differences += " PicturePalette;";
  // The 640x480 mode set is not said to touch the 320x200 memory.
  const bool screen_free = rule.does == kDecodeToScreen || rule.does == kTitleMode;
  if (!screen_free && seen.screen != expected.screen) differences += " the Screen;";
  if (rule.does != kDecodeElsewhere) {
    if (seen.work_buffer_1 != expected.work_buffer_1) differences += " WorkBuffer1;";
    if (seen.work_buffer_2 != expected.work_buffer_2) differences += " WorkBuffer2;";
  }
  return differences;
}

TEST(ScriptStepsTest, EveryStepChangesWhatItMustAndNothingElse) {
  const WatchedShow& show = TheShow();
  ASSERT_EQ(show.begins.size(), static_cast<std::size_t>(kScriptSteps + 1));
  ASSERT_EQ(Steps().size(), static_cast<std::size_t>(kScriptSteps));
  int checked = 0;
  for (const StepRule& rule : Steps()) {
    if (rule.does == Does::kEffect) continue;
    SCOPED_TRACE("step " + std::to_string(rule.step));
    const Seen expected = Expected(rule, show.Before(rule.step));
    EXPECT_EQ(Differences(rule, expected, show.After(rule.step)), "");
    ++checked;
  }
  EXPECT_EQ(checked, 89);
}

// The states the flashes, copies and fills must reach, said outright, so
// that a fault cannot hide behind a state that was already there.
TEST(ScriptStepsTest, FlashesFillsAndCopiesReachTheirColours) {
  const WatchedShow& show = TheShow();
  const FixtureShow& data = Fixture();
  for (int step : {11, 44, 52, 71, 93}) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(AllAt(show.Before(step).dac, 63)) << "the screen was not white already";
    EXPECT_TRUE(AllAt(show.After(step).dac, 63));
  }
  EXPECT_TRUE(AllAt(show.After(64).dac, 0));
  for (int step : {9, 42, 50, 72, 92}) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(AllAt(show.Before(step).current, 63));
    EXPECT_TRUE(AllAt(show.After(step).current, 63));
  }
  // Uploads and copies of the pictures' own palettes.
  struct Upload {
    int step;
    int record;
  };
  for (const Upload c : {Upload{18, 2}, Upload{36, 4}, Upload{59, 7}, Upload{77, 9}}) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(show.After(c.step).dac, AsDac(data.palettes[static_cast<std::size_t>(c.record - 1)]));
    EXPECT_NE(show.Before(c.step).dac, show.After(c.step).dac);
  }
  EXPECT_EQ(show.After(19).current, data.palettes[1]);
  EXPECT_EQ(show.After(38).current, data.palettes[3]);
  // Record 8 goes onto the Screen under black, before its fade in.
  EXPECT_TRUE(show.After(66).screen == data.pictures[7]);
  EXPECT_TRUE(AllAt(show.After(66).dac, 0));
}

// Each fade: 64 pictures published, one per step of the rule, each followed
// by its delay on the clock, and the next step begins 64 delays after the
// fade did.
TEST(ScriptStepsTest, EachFadeShowsItsSixtyFourStepsAtItsDelay) {
  const WatchedShow& show = TheShow();
  std::map<int, std::vector<const Publish*>> published;
  for (const Publish& publish : show.publishes) published[publish.step].push_back(&publish);
  int fades = 0;
  for (const StepRule& rule : Steps()) {
    if (!IsFade(rule.does)) continue;
    ++fades;
    SCOPED_TRACE("step " + std::to_string(rule.step) + ", delay " + std::to_string(rule.delay_ms));
    const Seen& before = show.Before(rule.step);
    const std::vector<const Publish*>& seen = published[rule.step];
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kFadeSteps));
    Palette current = before.current;
    for (int n = 0; n < kFadeSteps; ++n) {
      FadeStep(rule.does, current, before.picture);
      const Publish& publish = *seen[static_cast<std::size_t>(n)];
      EXPECT_EQ(publish.dac, AsDac(current)) << "fade step " << n + 1;
      EXPECT_EQ(publish.at, before.at + Milliseconds(n * rule.delay_ms)) << "fade step " << n + 1;
    }
    EXPECT_EQ(show.After(rule.step).at, before.at + Milliseconds(kFadeSteps * rule.delay_ms));
  }
  EXPECT_EQ(fades, 19);
}

// ---- Reference hashes ----

const char* const kHashesFile = "tests/show/script_steps_hashes.txt";
const char* const kAcceptSetting = "VGASHOW_ACCEPT_HASHES";

std::string HashLines(const WatchedShow& show) {
  std::ostringstream out;
  for (int step = 1; step <= kScriptSteps; ++step) {
    const auto found = show.pictures_of.find(step);
    const StepPictures pictures = found == show.pictures_of.end() ? StepPictures{} : found->second;
    out << step << ' ' << pictures.count << ' ' << std::hex << std::setw(16) << std::setfill('0')
        << pictures.hash.Value() << std::dec << '\n';
  }
  return out.str();
}

std::string ReadReference(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') text += line + '\n';
  }
  return text;
}

// The steps whose lines differ, for the failure message.
std::string DifferingSteps(const std::string& expected, const std::string& got) {
  std::istringstream a(expected);
  std::istringstream b(got);
  std::string line_a;
  std::string line_b;
  std::string steps;
  while (std::getline(b, line_b)) {
    if (!std::getline(a, line_a)) line_a.clear();
    if (line_a != line_b) steps += "\n  reference: " + line_a + "\n  now:       " + line_b;
  }
  return steps;
}

// Every step's distinct published pictures, hashed, against the reference
// checked in beside this test; VGASHOW_ACCEPT_HASHES=1 writes the reference
// anew from this run instead, for a change in what the show draws that has
// been looked at and found right.
TEST(ScriptStepsTest, WhatEachStepPublishesMatchesItsReferenceHash) {
  const WatchedShow& show = TheShow();
  const std::string lines = HashLines(show);
  const std::string path = std::string(VGASHOW_SOURCE_DIR) + "/" + kHashesFile;
  const char* accept = std::getenv(kAcceptSetting);
  if (accept != nullptr && std::string(accept) == "1") {
    std::ofstream out(path);
    out << "# What each step of the script publishes on the whole show of small data\n"
           "# files: the step, how many distinct pictures it published, and the\n"
           "# 64-bit FNV-1a hash of those pictures in order (mode, size, DAC, pixels).\n"
           "# Written by the test ScriptStepsTest.WhatEachStepPublishesMatchesItsReferenceHash\n"
           "# with VGASHOW_ACCEPT_HASHES=1; see the README.\n"
        << lines;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    std::printf("wrote %s\n", path.c_str());
    return;
  }
  const std::string reference = ReadReference(path);
  ASSERT_FALSE(reference.empty()) << "no reference hashes in " << path;
  EXPECT_EQ(reference, lines) << "steps whose pictures differ from the reference:"
                              << DifferingSteps(reference, lines)
                              << "\nIf the change is meant, look at the pictures and accept them "
                                 "with "
                              << kAcceptSetting << "=1.";
  // Every scene draws something: no step of a fade or an effect is blank.
  for (const StepRule& rule : Steps()) {
    if (!IsFade(rule.does) && rule.does != Does::kEffect) continue;
    EXPECT_GT(show.pictures_of.count(rule.step), 0u) << "step " << rule.step;
  }
}

}  // namespace
}  // namespace vgashow
