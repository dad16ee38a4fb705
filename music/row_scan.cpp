#include "music/row_scan.h"

#include <algorithm>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <vector>

#include "music/module_check.h"
#include "music/module_file.h"

namespace vgashow {
namespace {

constexpr std::int32_t kScanRate = 8000;
// A tick lasts 2.5 s / tempo, and a tempo slide raises the tempo by at most
// 15 a tick: slices of half the shortest tick the next one can be see
// every tick, so every row. At least 32 frames (4 ms), for speed.
constexpr std::int64_t kShortestSlice = 32;
constexpr std::int32_t kFastestTempoStep = 15;
// The scan gives up after an hour of music, as the start's prerendering does.
constexpr std::int64_t kScanLimitFrames = 3600LL * kScanRate;

std::size_t SliceFrames(const openmpt::module& module) {
  const std::int32_t tempo = std::max(1, module.get_current_tempo()) + kFastestTempoStep;
  const auto half_tick = static_cast<std::int64_t>(kScanRate * 2.5 / tempo / 2);
  return static_cast<std::size_t>(std::max(kShortestSlice, half_tick));
}

// Plays the module once through, as the player plays it, and hands `visit`
// each (order, row) it reports, at every slice, until `visit` says stop
// (true), the song ends or loops back (false), or the hour is over (false).
// Nothing when the bytes are no module the player can load.
template <typename Visit>
std::optional<bool> ScanRows(std::span<const std::uint8_t> bytes, Visit&& visit) {
  if (!ModuleFileLoadable(bytes)) return std::nullopt;
  try {
    std::ostringstream log;
    openmpt::module module(bytes.data(), bytes.size(), log);
    module.set_repeat_count(0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::vector<std::int16_t> scratch;
    std::int64_t played = 0;
    for (;;) {
      const MusicInfo info{static_cast<std::uint16_t>(module.get_current_order()),
                           static_cast<std::uint16_t>(module.get_current_row())};
      if (visit(info)) return true;
      if (played >= kScanLimitFrames) return false;
      scratch.resize(SliceFrames(module));
      const std::size_t got = module.read(kScanRate, scratch.size(), scratch.data());
      if (got == 0) return false;
      played += static_cast<std::int64_t>(got);
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<bool> ModuleReachesRow(std::span<const std::uint8_t> bytes, MusicInfo target,
                                     std::uint16_t end_position) {
  std::optional<bool> reached;
  const std::optional<bool> scanned = ScanRows(bytes, [&](const MusicInfo& info) {
    if (info.Position == end_position) reached = false;
    if (!reached && info == target) reached = true;
    return reached.has_value();
  });
  if (!scanned) return std::nullopt;
  return reached.value_or(false);
}

std::optional<std::int64_t> RowsInOnePass(std::span<const std::uint8_t> bytes) {
  std::int64_t rows = 0;
  std::optional<MusicInfo> last;
  const std::optional<bool> scanned = ScanRows(bytes, [&](const MusicInfo& info) {
    if (!last || info != *last) ++rows;
    last = info;
    return false;
  });
  if (!scanned) return std::nullopt;
  return rows;
}

std::optional<bool> ModuleFileReachesRow(const char* file_name, MusicInfo target,
                                         std::uint16_t end_position) {
  try {
    const std::vector<std::uint8_t> bytes = ReadModuleFile(file_name);
    return ModuleReachesRow(bytes, target, end_position);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vgashow
