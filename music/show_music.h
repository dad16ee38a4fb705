#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

  Platform& platform_;
  MusicSystem& system_;
  ModuleHandle current_module_ = kNoModule;
  ModuleFileName module_file_name_{};
  MusicInfo music_info_{};
  WaitObserver wait_observer_;
};

}  // namespace vgashow
