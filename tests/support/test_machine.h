#pragma once

#include <memory>
#include <vector>

#include "effects/machine.h"
#include "support/headless_host.h"
#include "support/scripted_music.h"

namespace vgashow::testing {

// A whole machine on headless seams: memory display, virtual clock,
// recording console and scripted music, with the seven work buffers
// allocated.
struct TestMachine : HeadlessHost {
  explicit TestMachine(std::vector<MusicInfo> answers = {{0, 0}})
      : music_system(std::move(answers)) {
    music_system.UseClock(clock);
    for (int n = 0; n < kWorkBufferCount; ++n) machine.work_buffers.AllocateNext();
  }

  ScriptedMusic music_system;
  Machine machine{platform, music_system};
};

}  // namespace vgashow::testing
