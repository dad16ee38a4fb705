/*
 * Drives one module through the music system and polls its status for the show. A wait takes a
 * fresh snapshot, tests it, and sleeps until the next row change before it looks again, so the
 * snapshot holds the matching status when the wait returns.
 */
#include "music/show_music.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace vgashow {

char* ToZeroTerminated(std::string_view name, ModuleFileName& destination) {
  const std::size_t length = std::min<std::size_t>(name.size(), destination.size() - 1);
  std::memcpy(destination.data(), name.data(), length);
  destination[length] = '\0';
  return destination.data();
}

void ShowMusic::StartMusic(std::string_view file_name) {
  ToZeroTerminated(file_name, module_file_name_);
  current_module_ = system_.MusicLoadModule(module_file_name_.data());
  system_.MusicPlayModule(current_module_);
}

void ShowMusic::StopMusic() {
  if (current_module_ == kNoModule) return;
  const ModuleHandle module = current_module_;
  // Cleared before the calls, so that Playing() is already false while they run.
  current_module_ = kNoModule;
  system_.MusicStopModule(module);
  system_.MusicFreeModule(module);
}

void ShowMusic::QueryMusicInfo() {
  platform_.HandOver();
  music_info_ = system_.MusicGetInfo();
}

void ShowMusic::SleepToNextRow() {
  platform_.SleepUntil(system_.NextRowChange());
}

void ShowMusic::WaitForPosition(std::int16_t n) {
  for (;;) {
    QueryMusicInfo();
    // Only an exact match ends the wait: a position already passed is waited for until it comes
    // round again.
    if (static_cast<std::int32_t>(music_info_.Position) == static_cast<std::int32_t>(n)) {
      if (wait_observer_) wait_observer_("WaitForPosition", n);
      return;
    }
    SleepToNextRow();
  }
}

void ShowMusic::WaitForRow(std::int16_t n) {
  for (;;) {
    QueryMusicInfo();
    // A row already passed ends the wait at once, whatever the position.
    if (static_cast<std::int32_t>(music_info_.Row) >= static_cast<std::int32_t>(n)) {
      if (wait_observer_) wait_observer_("WaitForRow", n);
      return;
    }
    SleepToNextRow();
  }
}

}  // namespace vgashow
