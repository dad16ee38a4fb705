#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "data/channels.h"
#include "music/show_music.h"
#include "platform/frame_buffer.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "screen/palette.h"

namespace vgashow {

// The state the show shares: the host, the palettes, the seven work buffers,
// the data channels, the random generator and the music. The main routine
// owns one and passes it by reference to everything it runs; a test builds a
// fresh one around headless seams. It lives with the effects: every effect
// runs on it, and the last two fields are effect state that one effect
// leaves for the next, so no layer below could hold it and none above could
// hand it to them.
class Machine {
 public:
  // The data files are read from `data_folder` (empty: the current folder);
  // the notes about their records go to the host's console.
  Machine(Platform& host, MusicSystem& music_system, std::filesystem::path data_folder = {})
      : platform(host), music(host, music_system), channels(std::move(data_folder)) {
    channels.SetNotes(&platform.console());
  }

  Display& display() { return platform.display(); }
  FrameBuffer& Screen() { return platform.display().Screen(); }
  FrameBuffer& WorkBuffer(int n) { return work_buffers.WorkBuffer(n); }

  Platform& platform;
  ShowMusic music;
  Palettes palettes;
  WorkBuffers work_buffers;
  DataChannels channels;
  RandomGenerator random;
  // TitleBank: the window position the title loader has set.
  std::uint16_t title_bank = 0;
  // ScrollOffset: the zoom scroller's drift, one source byte per frame.
  std::uint16_t scroll_offset = 0;
  // ZoomFactor: the zoom pulse's scale in twentieths; the scatter zoom goes
  // on from where the pulse left it.
  std::int16_t zoom_factor = 0;
};

}  // namespace vgashow
