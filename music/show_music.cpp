/*
 * Plays the module for the show and holds the show back until the music reaches a given position
 * or row. Each wait repeats a status query, a test of the snapshot and a sleep until the next row
 * change. The query also compares the rows heard with a mark taken when the step or wait began, so
 * that a wait the music can no longer meet gets reported.
 */
#include "music/show_music.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/fatal.h"

#include "platform/platform.h"

namespace vgashow {
namespace {

constexpr std::int64_t kRowsInAPattern = 64;

}  // namespace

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
  // Nothing is heard yet.
  step_rows_ = 0;
  cannot_end_seen_ = false;
}

void ShowMusic::StopMusic() {
  if (current_module_ == kNoModule) return;
  const ModuleHandle module = current_module_;
  // Cleared before the calls below, so a second StopMusic returns at the test above and the module
  // is freed once.
  current_module_ = kNoModule;
  system_.MusicStopModule(module);
  system_.MusicFreeModule(module);
}

void ShowMusic::QueryMusicInfo() {
  platform_.HandOver();
  music_info_ = system_.MusicGetInfo();
  CheckTheStepCanEnd();
}

void ShowMusic::BeginStep(int step, std::string_view words) {
  step_ = step;
  step_words_ = words;
  MarkStep();
}

void ShowMusic::MarkStep() {
  const std::optional<PlayProgress> progress = system_.Progress();
  step_rows_ = progress ? progress->rows : 0;
  cannot_end_seen_ = false;
}

void ShowMusic::CheckTheStepCanEnd() {
  const std::optional<PlayProgress> progress = system_.Progress();
  if (!progress) return;
  // Twice a pass and a pattern: a pass that loops back may begin anywhere
  // in the song, and a wait may begin anywhere in a pass.
  const bool looped = progress->pass_rows &&
                      progress->rows - step_rows_ > 2 * *progress->pass_rows + kRowsInAPattern;
  // With a pass of 256 rows the bound is 2 * 256 + 64 = 576, so the music counts as looped from
  // the 577th row after the mark.
  const bool cannot_end = progress->ended || looped;
  // The exchange stores this query's finding and yields the previous one, so the code below runs
  // only when two queries in a row found it.
  if (!std::exchange(cannot_end_seen_, cannot_end) || !cannot_end) return;
  if (progress->virtual_clock) throw FatalEnd(1, {}, NeverEndsWords(progress->ended));
  if (said_cannot_end_ || progress->told) return;
  said_cannot_end_ = true;
  platform_.console().WriteNote("vgashow: " + NeverEndsWords(progress->ended) +
                                "; the show waits on it as ever");
}

std::string ShowMusic::NeverEndsWords(bool ended) const {
  // A wait in progress goes before the step's own words: step 3 inside WaitForRow(32) gives "step
  // 3 (WaitForRow 32) can never end".
  std::string what = wait_words_.empty() ? step_words_ : wait_words_;
  if (what.empty()) what = "the show";
  std::string words = step_ > 0 ? "step " + std::to_string(step_) + " (" + what + ")" : what;
  return words + " can never end: the music of " + std::string(module_file_name_.data()) +
         (ended ? " has played to its end" : " plays round again") + " without reaching it";
}

void ShowMusic::SleepToNextRow() {
  platform_.SleepUntil(system_.NextRowChange());
}

void ShowMusic::WaitForPosition(std::int16_t n) {
  wait_words_ = "WaitForPosition " + std::to_string(n);
  // Rows are counted from this wait, not from the step's start, so a wait late in a long step gets
  // the full allowance.
  MarkStep();
  for (;;) {
    QueryMusicInfo();
    if (static_cast<std::int32_t>(music_info_.Position) == static_cast<std::int32_t>(n)) {
      wait_words_.clear();
      if (wait_observer_) wait_observer_("WaitForPosition", n);
      return;
    }
    SleepToNextRow();
  }
}

void ShowMusic::WaitForRow(std::int16_t n) {
  wait_words_ = "WaitForRow " + std::to_string(n);
  MarkStep();
  for (;;) {
    QueryMusicInfo();
    // At or past n is enough, unlike the equality a position needs: at row 40 a wait for row 32
    // returns without sleeping.
    if (static_cast<std::int32_t>(music_info_.Row) >= static_cast<std::int32_t>(n)) {
      wait_words_.clear();
      if (wait_observer_) wait_observer_("WaitForRow", n);
      return;
    }
    SleepToNextRow();
  }
}

}  // namespace vgashow
