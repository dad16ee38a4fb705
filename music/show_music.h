#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "music/music_system.h"

namespace vgashow {

class Platform;

// Room for a path of the longest a Linux path may be (PATH_MAX, 4096 bytes
// with the terminating zero): the module is named with its data folder.
using ModuleFileName = std::array<char, 4096>;

// Copies up to 4095 characters of `name` and a zero byte into `destination`.
char* ToZeroTerminated(std::string_view name, ModuleFileName& destination);

// The show's side of the music: starting and stopping the module, and the
// snapshot of its status that every test of the show reads.
class ShowMusic {
 public:
  ShowMusic(Platform& platform, MusicSystem& system) : platform_(platform), system_(system) {}

  void StartMusic(std::string_view file_name);
  void StopMusic();
  // Refreshes the MusicInfo snapshot; hands time over to the platform.
  void QueryMusicInfo();
  // Returns once Position equals n (both widened to 32-bit signed).
  void WaitForPosition(std::int16_t n);
  // Returns once Row is at least n (both widened to 32-bit signed).
  void WaitForRow(std::int16_t n);

  // The script's step `step` begins, named `words` (for the words about a
  // wait that can never end).
  //
  // Every test of the show is on the music's position and row, so a step
  // whose test the music has not met while it played through every row it
  // will ever play again (or after it played to an end) can never end. On
  // a virtual clock the show then ends (exit 1) with one line naming the
  // step, its wait and the module's file; on the real clock the wait goes
  // on as ever, the window can be closed, and the same line is given once
  // as a note, unless the module's load already said so.
  void BeginStep(int step, std::string_view words);

  // Told of the end of every wait, with its name and target, for whoever
  // watches the show (the step log); the wait itself does not change.
  using WaitObserver = std::function<void(std::string_view wait, std::int16_t n)>;
  void ObserveWaits(WaitObserver observer) { wait_observer_ = std::move(observer); }

  const MusicInfo& Info() const { return music_info_; }
  MusicSystem& System() { return system_; }
  bool Playing() const { return current_module_ != kNoModule; }

 private:
  // Sleeps until the status next changes.
  void SleepToNextRow();
  // After each query: ends the show, or says once, when the step can never
  // end. A step's test sees the query's snapshot after the query, so only a
  // second query that finds it so acts.
  void CheckTheStepCanEnd();
  std::string NeverEndsWords(bool ended) const;
  void MarkStep();

  Platform& platform_;
  MusicSystem& system_;
  ModuleHandle current_module_ = kNoModule;
  ModuleFileName module_file_name_{};
  MusicInfo music_info_{};
  WaitObserver wait_observer_;
  int step_ = 0;
  std::string step_words_;
  std::string wait_words_;
  // Row changes heard when the step (or its wait) began.
  std::int64_t step_rows_ = 0;
  bool cannot_end_seen_ = false;
  bool said_cannot_end_ = false;
};

}  // namespace vgashow
