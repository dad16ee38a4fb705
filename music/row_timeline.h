#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "music/music_rate.h"
#include "music/music_system.h"
#include "platform/clock.h"

namespace vgashow {

// Whole frames of music at 44,100 Hz that fit in `span` (rounded down;
// negative spans give negative counts).
std::int64_t FramesIn(ClockTime span);
// The shortest span that holds `frames` frames: FramesIn(SpanOf(n)) == n.
ClockTime SpanOf(std::int64_t frames);

// Where each row starts in a rendered stream of music: the frame of the
// first sample of each (order, row), in ascending order.
class RowTimeline {
 public:
  struct Start {
    std::int64_t frame = 0;
    MusicInfo info;
    // Row starts added up to this one, itself included.
    std::int64_t count = 0;
  };

  // `frame` is at or after the last start added; a start equal in
  // (order, row) to the one before is no change and is not kept.
  void Add(std::int64_t frame, MusicInfo info);
  // The row playing at `frame`: that of the last start at or before it
  // (the first row when `frame` lies before every start).
  MusicInfo At(std::int64_t frame) const;
  // How many row starts lie at or before `frame` (0 before the first),
  // counting those forgotten too.
  std::int64_t StartsBy(std::int64_t frame) const;
  // The first start after `frame`, if one is known.
  std::optional<std::int64_t> NextStartAfter(std::int64_t frame) const;
  // Drops the starts that no frame from `frame` on can need.
  void ForgetBefore(std::int64_t frame);
  void Clear() {
    starts_.clear();
    added_ = 0;
  }
  bool Empty() const { return starts_.empty(); }
  std::size_t Size() const { return starts_.size(); }

 private:
  std::deque<Start> starts_;
  std::int64_t added_ = 0;
};

}  // namespace vgashow
