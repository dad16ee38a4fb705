#include "music/row_scan.h"

#include <array>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "music/module_check.h"
#include "music/module_file.h"

namespace vgashow {
namespace {

constexpr std::int32_t kScanRate = 8000;
// 4 ms: a tick lasts at least 2.5 s / 255 (the fastest tempo), about 9.8 ms,
// so every row is seen in at least two slices.
constexpr std::size_t kScanSlice = 32;

}  // namespace

std::optional<bool> ModuleReachesRow(std::span<const std::uint8_t> bytes, MusicInfo target,
                                     std::uint16_t end_position) {
  if (!ModuleFileLoadable(bytes)) return std::nullopt;
  try {
    std::ostringstream log;
    openmpt::module module(bytes.data(), bytes.size(), log);
    module.set_repeat_count(0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::array<std::int16_t, kScanSlice> scratch{};
    for (;;) {
      const MusicInfo info{static_cast<std::uint16_t>(module.get_current_order()),
                           static_cast<std::uint16_t>(module.get_current_row())};
      if (info.Position == end_position) return false;
      if (info == target) return true;
      if (module.read(kScanRate, kScanSlice, scratch.data()) == 0) return false;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
