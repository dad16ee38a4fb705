/*
 * Converts between clock spans and music frames, and keeps the row starts as a deque sorted by
 * frame. Lookups are binary searches that rely on Add being called in ascending order. Each start
 * carries its running count, so counts stay right after old starts are dropped from the front.
 */
#include "music/row_timeline.h"

#include <algorithm>

namespace vgashow {
namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Floor division, also for negative numerators.
std::int64_t FloorDivide(std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t quotient = numerator / denominator;
  // C++ division truncates toward zero: -7 / 2 gives -3 with remainder -1, so one is taken off to
  // reach -4.
  return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}
}  // namespace

// Whole seconds and the remainder are scaled apart so that no product
// overflows, whatever the length of the show.
std::int64_t FramesIn(ClockTime span) {
  const std::int64_t ns = span.count();
  const std::int64_t seconds = FloorDivide(ns, kNanosecondsPerSecond);
  const std::int64_t rest = ns - seconds * kNanosecondsPerSecond;
  return seconds * kMusicRate + rest * kMusicRate / kNanosecondsPerSecond;
}

ClockTime SpanOf(std::int64_t frames) {
  const std::int64_t seconds = FloorDivide(frames, kMusicRate);
  const std::int64_t rest = frames - seconds * kMusicRate;
  // Rounds up so that FramesIn gives the same count back: one frame becomes 22,676 ns, while
  // 22,675 would convert to 0 frames.
  const std::int64_t rest_ns = (rest * kNanosecondsPerSecond + kMusicRate - 1) / kMusicRate;
  return ClockTime{seconds * kNanosecondsPerSecond + rest_ns};
}

void RowTimeline::Add(std::int64_t frame, MusicInfo info) {
  if (!starts_.empty() && starts_.back().info == info) return;
  ++added_;
  starts_.push_back({frame, info, added_});
}

std::int64_t RowTimeline::StartsBy(std::int64_t frame) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), frame,
                                      [](std::int64_t f, const Start& s) { return f < s.frame; });
  // Before the first kept start, the answer is the number forgotten: if its count is 4, three came
  // earlier.
  if (after == starts_.begin()) return after == starts_.end() ? added_ : after->count - 1;
  return std::prev(after)->count;
}

MusicInfo RowTimeline::At(std::int64_t frame) const {
  if (starts_.empty()) return {};
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), frame,
                                      [](std::int64_t f, const Start& s) { return f < s.frame; });
  return after == starts_.begin() ? starts_.front().info : std::prev(after)->info;
}

std::optional<std::int64_t> RowTimeline::NextStartAfter(std::int64_t frame) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), frame,
                                      [](std::int64_t f, const Start& s) { return f < s.frame; });
  if (after == starts_.end()) return std::nullopt;
  return after->frame;
}

// The start in force at `frame` stays: with starts at 0, 100 and 200, frame 150 drops only 0.
void RowTimeline::ForgetBefore(std::int64_t frame) {
  while (starts_.size() > 1 && starts_[1].frame <= frame) starts_.pop_front();
}

}  // namespace vgashow
