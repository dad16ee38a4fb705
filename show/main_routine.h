#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "data/file_names.h"
#include "effects/machine.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/keyboard_capture.h"

namespace vgashow {

// The start-up and closing lines of the console, in UTF-8.
inline constexpr std::string_view kEmptyLine = "";
inline constexpr std::string_view kWaitLine = "odota että tää laskee..................";
inline constexpr std::string_view kMemoryLine =
    "Jos tää jummaa tähän voi olla johtuu muistista: perusmuistii vaatii 580 kt";
// Padded so that it ends under the end of the memory line.
inline constexpr std::string_view kEmsLine =
    "                                                         EMS vaatii 600 kt";
inline constexpr std::string_view kSvgaCheckLine = "kattoo SVGA..................";
inline constexpr std::string_view kSvgaFailedLine =
    "sulla on SVGA ongelma (VESA 1.0) ei toimi käytä univbe tai jotai";
inline constexpr std::string_view kClosingLine = "vois olla myös laulu.   [c2e8:00a3]";

// The pauses between the start-up lines.
inline constexpr std::uint16_t kFirstPauseMs = 1000;
inline constexpr std::uint16_t kSecondPauseMs = 300;
inline constexpr std::uint16_t kCheckPauseMs = 1350;

// The timeline of scenes, run once the 640x480 mode is set.
using ShowScriptFunction = std::function<void(Machine&)>;
// Called as the display check's pause, the last of the start-up, begins,
// with the pause's length.
using CheckPauseFunction = std::function<void(ClockTime pause)>;

// The main routine over one machine. It claims the show's resources in a
// fixed order and keeps track of what it holds, so that every way out (the
// two ends of its own and every fatal end) releases exactly that, in the
// same fixed order.
class MainRoutine {
 public:
  MainRoutine(Machine& machine, KeyboardCapture& keyboard, CheckPauseFunction at_check_pause = {})
      : machine_(machine), keyboard_(keyboard), at_check_pause_(std::move(at_check_pause)) {}
  // Whatever is still held is released, without a word on the console.
  ~MainRoutine();
  MainRoutine(const MainRoutine&) = delete;
  MainRoutine& operator=(const MainRoutine&) = delete;

  // The whole run: start-up, the display check, the script and one of the
  // ends. Returns the process's exit code; every fatal end (FatalEnd) is
  // turned into its report and code here.
  int Run(const ShowScriptFunction& script);

  // Greets, claims the buffers, the keyboard, the music system and the two
  // data files, then sets the 640x480 mode. True when the mode can be had.
  bool StartUp();
  // Text mode, music system closed, channel 1 and the title file closed,
  // keyboard given back, buffers freed: each step only for what is held.
  // A step that fails has already let go of its resource, so calling
  // ReleaseAll again goes on with the steps after it.
  void ReleaseAll();
  // Why the last step that failed on a way out did, empty when none has.
  const std::string& ReleaseFailure() const { return release_failure_; }

 private:
  // The lightning's file and the module opened and closed again at start-up.
  void CheckLaterFiles();
  int NormalEnd();
  int FailureEnd();
  // Releases everything, then writes the end's report on the console and
  // its detail as a note.
  int EarlyEnd(const FatalEnd& end);
  // ReleaseAll to the last step, whatever fails on the way.
  void ReleaseEverything() noexcept;

  Machine& machine_;
  KeyboardCapture& keyboard_;
  CheckPauseFunction at_check_pause_;
  bool display_claimed_ = false;
  bool keyboard_captured_ = false;
  bool music_open_ = false;
  std::uint16_t vbe_status_ = 0;
  std::string release_failure_;
};

// Runs the show on a fresh machine over these seams, its data files read
// from `data_folder` (empty: the current folder); returns the exit code.
int RunShow(Platform& platform, MusicSystem& music_system, KeyboardCapture& keyboard,
            const ShowScriptFunction& script, const std::filesystem::path& data_folder = {},
            CheckPauseFunction at_check_pause = {});

}  // namespace vgashow
