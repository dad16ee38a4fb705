#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/fatal.h"

namespace vgashow {

// The player's status as the show reads it: the order-list entry and the
// row of its pattern that are heard now.
struct MusicInfo {
  std::uint16_t Position = 0;
  std::uint16_t Row = 0;

  friend bool operator==(const MusicInfo&, const MusicInfo&) = default;
};

// The music system failed: "MIDAS Error: " and its message, exit code 1.
class MusicError final : public FatalEnd {
 public:
  explicit MusicError(const std::string& message) : FatalEnd(1, "MIDAS Error: " + message) {}
};

// A loaded module, as the music system names it.
using ModuleHandle = int;
inline constexpr ModuleHandle kNoModule = -1;

// The music system: the eight operations the show calls. Implementations
// hide which library plays. Every failure throws MusicError, whose report is
// the "MIDAS Error: " line.
class MusicSystem {
 public:
  virtual ~MusicSystem() = default;

  // Every setting at its default: the sound device found by itself, 44,100 Hz.
  // Nothing to do where the defaults are the only settings there are.
  virtual void MusicSetDefaults() {}
  // Opens the sound device (or, with none usable, plays silently on the same
  // timeline and says so on standard error).
  virtual void MusicInit() = 0;
  // Loads the whole module named by a zero-terminated file name.
  virtual ModuleHandle MusicLoadModule(const char* file_name) = 0;
  // Plays from order position 0, row 0, without end.
  virtual void MusicPlayModule(ModuleHandle module) = 0;
  // The status of the sound heard at this moment of the clock.
  virtual MusicInfo MusicGetInfo() = 0;
  // The moment of the clock at which the status will next change, so that a
  // wait can sleep until then; never earlier than now.
  virtual ClockTime NextRowChange() = 0;
  virtual void MusicStopModule(ModuleHandle module) = 0;
  virtual void MusicFreeModule(ModuleHandle module) = 0;
  // Releases exactly what was set up, also when no module was ever played.
  virtual void MusicClose() = 0;
};

}  // namespace vgashow
