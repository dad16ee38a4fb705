#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "music/music_system.h"
#include "platform/clock.h"

namespace vgashow::testing {

// A music system that answers each status query from a list, for tests of
// the loops that follow the music. Past the end of the list it repeats the
// last entry. Each query may move a virtual clock on, to stand in for time.
class ScriptedMusic final : public MusicSystem {
 public:
  explicit ScriptedMusic(std::vector<MusicInfo> answers) : answers_(std::move(answers)) {}

  void MusicSetDefaults() override { calls.push_back("MusicSetDefaults"); }
  void MusicInit() override { calls.push_back("MusicInit"); }
  ModuleHandle MusicLoadModule(const char* file_name) override {
    calls.push_back(std::string("MusicLoadModule ") + file_name);
    return 1;
  }
  void MusicPlayModule(ModuleHandle) override { calls.push_back("MusicPlayModule"); }
  MusicInfo MusicGetInfo() override {
    ++query_count;
    if (answers_.empty()) return {};
    const MusicInfo info = answers_[next_ < answers_.size() ? next_ : answers_.size() - 1];
    if (next_ < answers_.size()) ++next_;
    return info;
  }
  ClockTime NextRowChange() override { return clock_ ? clock_->Now() : ClockTime{0}; }
  void MusicStopModule(ModuleHandle) override { calls.push_back("MusicStopModule"); }
  void MusicFreeModule(ModuleHandle) override { calls.push_back("MusicFreeModule"); }
  void MusicClose() override { calls.push_back("MusicClose"); }

  // Lets NextRowChange answer "now" on this clock.
  void UseClock(const Clock& clock) { clock_ = &clock; }
  std::size_t AnswersGiven() const { return next_; }

  std::vector<std::string> calls;
  long query_count = 0;

 private:
  std::vector<MusicInfo> answers_;
  std::size_t next_ = 0;
  const Clock* clock_ = nullptr;
};

}  // namespace vgashow::testing
