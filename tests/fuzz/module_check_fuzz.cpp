// Any file as the module: the check before the player and the order list's
// check read offsets and counts from the file without reading past it, and a file it lets through
// loads in libopenmpt, and starts to play, without a crash: either it plays
// or libopenmpt refuses it with an exception.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <span>
#include <sstream>

#include "music/module_check.h"
#include "music/music_rate.h"

namespace {

// A few milliseconds of sound, as the first slices the show renders.
constexpr std::size_t kFramesPlayed = 256;
constexpr std::int32_t kRate = vgashow::kMusicRate;

void LoadAndStart(const std::uint8_t* data, std::size_t size) {
  try {
    std::ostringstream log;
    openmpt::module module(data, size, log);
    vgashow::FirstUnreachableShowPosition(vgashow::PlayerOrderList(module));
    module.set_repeat_count(-1);
    module.ctl_set_integer("dither", 0);
    std::int16_t sound[2 * kFramesPlayed];
    module.read_interleaved_stereo(kRate, kFramesPlayed, sound);
  } catch (const std::exception&) {
    // libopenmpt refuses the file: the music system's error, no crash.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // The structure check reads every input, signature or not, and so does
  // the order list's check for patterns the header does not count.
  vgashow::CheckS3m(bytes);
  vgashow::OrderListFault(bytes);
  if (vgashow::ModuleFileLoadable(bytes)) LoadAndStart(data, size);
  return 0;
}
