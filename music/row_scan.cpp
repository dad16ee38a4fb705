#include "music/row_scan.h"

#include <algorithm>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "music/module_check.h"
#include "music/module_file.h"

namespace vgashow {
namespace {

constexpr std::int32_t kScanRate = 8000;
// A tick lasts at least 2.5 s / 255 (the fastest tempo), 78 frames here, and
// a row lasts at least as many ticks as its speed. While the row playing
// cannot have ended yet, one slice goes up to the earliest moment it can;
// after that, slices of one shortest tick see every row, since no row is
// shorter, and a slow song costs few reads.
constexpr std::int64_t kShortestTickFrames = kScanRate * 10 / (4 * 255);
constexpr std::int64_t kShortestSlice = kShortestTickFrames;
// The scan gives up after half an hour of music: that bounds what the
// slowest song costs (every channel playing, the slowest speed and tempo).
constexpr std::int64_t kScanLimitFrames = 1800LL * kScanRate;

enum class ScanEnd { kStopped, kEnded, kGaveUp, kUnreadable };

// Plays the module once through, as the player plays it, and hands `visit`
// each (order, row) it reports, after every slice, until `visit` says stop,
// the song ends or loops back, or the half hour is over.
template <typename Visit>
ScanEnd ScanRows(std::span<const std::uint8_t> bytes, Visit&& visit) {
  if (!ModuleFileLoadable(bytes)) return ScanEnd::kUnreadable;
  try {
    std::ostringstream log;
    // The scan needs the patterns and the order list only. By default the
    // player's loader also plays the whole song through to find its
    // subsongs (a play the scan then repeats), and reads and converts every
    // sample's data, which muted samples never use; the loader's
    // subsongs are only used for seeking, which the scan does not do, and
    // the order of rows never depends on sample data.
    const std::map<std::string, std::string> load_settings{
        {"load.skip_subsongs_init", "1"},
        {"load.skip_samples", "1"},
    };
    openmpt::module_ext module(bytes.data(), bytes.size(), log, load_settings);
    module.set_repeat_count(0);
    // The interpolation filter stays at the player's default: the sound is
    // thrown away and rows are counted in ticks, which no filter changes,
    // while a new filter length builds the filter's table afresh, which
    // costs more than a whole scan of a short song.
    // Every channel plays its commands, at no volume; and every sample or
    // instrument is muted, so that the mixer does not step through sample
    // data either (a tiny loop played high is thousands of loop turns a
    // second at any rate). Muting a channel instead would leave out its
    // jumps and breaks.
    if (auto* interactive = static_cast<openmpt::ext::interactive*>(
            module.get_interface(openmpt::ext::interactive_id))) {
      for (std::int32_t channel = 0; channel < module.get_num_channels(); ++channel) {
        interactive->set_channel_volume(channel, 0.0);
      }
      const std::int32_t instruments = module.get_num_instruments() > 0
                                           ? module.get_num_instruments()
                                           : module.get_num_samples();
      for (std::int32_t instrument = 0; instrument < instruments; ++instrument) {
        interactive->set_instrument_mute_status(instrument, true);
      }
    }
    // Floating-point samples: no conversion to 16 bits and no dither, for a
    // sound that is thrown away.
    std::vector<float> scratch;
    std::int64_t played = 0;
    // The row playing began at or after this frame: the end of the slice
    // before the one that first showed it.
    std::int64_t row_began_by = 0;
    std::int64_t before_last_read = 0;
    std::optional<MusicInfo> row;
    for (;;) {
      const MusicInfo info{static_cast<std::uint16_t>(module.get_current_order()),
                           static_cast<std::uint16_t>(module.get_current_row())};
      if (!row || info != *row) {
        row = info;
        row_began_by = before_last_read;
      }
      if (visit(info)) return ScanEnd::kStopped;
      if (played >= kScanLimitFrames) return ScanEnd::kGaveUp;
      const std::int64_t shortest_row =
          std::max<std::int64_t>(1, module.get_current_speed()) * kShortestTickFrames;
      const std::int64_t slice = std::max(kShortestSlice, row_began_by + shortest_row - played);
      const auto frames = static_cast<std::size_t>(slice);
      if (scratch.size() < frames) scratch.resize(frames);
      before_last_read = played;
      const std::size_t got = module.read(kScanRate, frames, scratch.data());
      if (got == 0) return ScanEnd::kEnded;
      played += static_cast<std::int64_t>(got);
    }
  } catch (const std::exception&) {
    return ScanEnd::kUnreadable;
  }
}

// Whether the play reaches `target` before it first reports `end_position`.
struct StartQuestion {
  MusicInfo target;
  std::uint16_t end_position = 0;
};

// One play of the module that answers the question, if any, and counts the
// rows of the pass; with `stop_when_answered`, it ends as soon as the
// question is answered. Every public scan is this one play, so the fuzz
// target's play covers the same code as the program's.
StartPointScan ScanOnce(std::span<const std::uint8_t> bytes,
                        const std::optional<StartQuestion>& question, bool stop_when_answered) {
  std::optional<bool> reached;
  std::int64_t rows = 0;
  std::optional<MusicInfo> last;
  const ScanEnd end = ScanRows(bytes, [&](const MusicInfo& info) {
    if (question && !reached) {
      if (info.Position == question->end_position) reached = false;
      if (!reached && info == question->target) reached = true;
    }
    if (!last || info != *last) ++rows;
    last = info;
    return stop_when_answered && reached.has_value();
  });
  StartPointScan scan;
  if (end == ScanEnd::kUnreadable) return scan;
  if (question) scan.reaches = end == ScanEnd::kEnded ? reached.value_or(false) : reached;
  if (end == ScanEnd::kEnded) scan.pass_rows = rows;
  return scan;
}

}  // namespace

std::optional<bool> ModuleReachesRow(std::span<const std::uint8_t> bytes, MusicInfo target,
                                     std::uint16_t end_position) {
  return ScanOnce(bytes, StartQuestion{target, end_position}, true).reaches;
}

std::optional<std::int64_t> RowsInOnePass(std::span<const std::uint8_t> bytes) {
  return ScanOnce(bytes, std::nullopt, false).pass_rows;
}

StartPointScan ScanStartPointAndPass(std::span<const std::uint8_t> bytes, MusicInfo target,
                                     std::uint16_t end_position) {
  return ScanOnce(bytes, StartQuestion{target, end_position}, false);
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
