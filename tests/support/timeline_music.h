#pragma once

#include <cstdint>
#include <vector>

#include "music/music_system.h"
#include "platform/clock.h"

namespace vgashow::testing {

// A music system that plays a made-up timeline on the show's clock: for
// each order position the rows it plays, in order, each `row` long. Past
// the last row it stays there. It lets a test give the script rows that no
// module would play, such as a pattern that skips from row 16 to row 50.
class TimelineMusic final : public MusicSystem {
 public:
  TimelineMusic(const Clock& clock, std::vector<std::vector<std::uint16_t>> rows, ClockTime row)
      : clock_(clock), row_(row) {
    for (std::size_t position = 0; position < rows.size(); ++position) {
      for (std::uint16_t r : rows[position]) {
        starts_.push_back({static_cast<std::uint16_t>(position), r});
      }
    }
  }

  // Positions 0 to 18 of 64 rows each.
  static std::vector<std::vector<std::uint16_t>> PlainRows() {
    std::vector<std::vector<std::uint16_t>> rows(19);
    for (auto& position : rows) {
      for (std::uint16_t r = 0; r < 64; ++r) position.push_back(r);
    }
    return rows;
  }

  void MusicSetDefaults() override {}
  void MusicInit() override {}
  ModuleHandle MusicLoadModule(const char*) override { return 1; }
  void MusicPlayModule(ModuleHandle) override {
    playing_ = true;
    start_ = clock_.Now();
  }
  MusicInfo MusicGetInfo() override {
    if (!playing_ || starts_.empty()) return {};
    return starts_[Index()];
  }
  ClockTime NextRowChange() override {
    if (!playing_) return clock_.Now() + Milliseconds(1);
    const std::size_t index = Index();
    if (index + 1 >= starts_.size()) return clock_.Now() + row_;
    return start_ + row_ * static_cast<std::int64_t>(index + 1);
  }
  void MusicStopModule(ModuleHandle) override { playing_ = false; }
  void MusicFreeModule(ModuleHandle) override {}
  void MusicClose() override { playing_ = false; }

 private:
  std::size_t Index() const {
    const auto index = static_cast<std::size_t>((clock_.Now() - start_) / row_);
    return index < starts_.size() ? index : starts_.size() - 1;
  }

  const Clock& clock_;
  ClockTime row_{0};
  std::vector<MusicInfo> starts_;
  bool playing_ = false;
  ClockTime start_{0};
};

}  // namespace vgashow::testing
