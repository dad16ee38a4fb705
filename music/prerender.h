#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "music/lead_in.h"
#include "music/module_renderer.h"
#include "music/module_setup.h"
#include "music/music_system.h"
#include "music/play_rows.h"

namespace vgashow {

// A silent start's play rendered ahead on a thread of its own, while the
// start-up pauses: the module a file names, loaded and rendered unheard
// from the play's frame 0 to a second past the start row's first frame
// (the catch-up's own rendering never runs further ahead than one of its
// sleeps), or until an hour of music has not reached that row. A failure
// to read or load leaves nothing to take: the show's own load then meets
// it and says it.
//
// Lock rule: none of its own. The thread starts in the constructor; until
// it is joined (TakeModule, Stop, the destructor) everything but the stop
// request is the thread's, and after it the show's. Its row starts are told
// on the thread, to its own PlayRows (which locks) and to `also_told`.
class Prerender {
 public:
  Prerender(std::string file_name, MusicInfo start_row, ModuleRenderer::RowStarted also_told);
  ~Prerender();
  Prerender(const Prerender&) = delete;
  Prerender& operator=(const Prerender&) = delete;

  // Waits for the rendering to end by itself. The module, when the file
  // held `bytes` (the show's module, whatever path named it) and the play
  // was rendered; nothing otherwise, and nothing to take after.
  std::unique_ptr<LoadedModule> TakeModule(const std::vector<std::uint8_t>& bytes);
  // After TakeModule gave the module: the play rendered so far, and its
  // latest stretch for the turn.
  ModulePlay TakePlay() { return std::move(play_); }
  RenderedTail TakeTail() { return std::move(tail_); }
  // Ends the rendering where it is.
  void Stop();

 private:
  void Run(const std::string& file_name, MusicInfo start_row,
           const ModuleRenderer::RowStarted& also_told);
  void RenderPastStartRow();
  void Join();

  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<LoadedModule> module_;
  ModulePlay play_;
  RenderedTail tail_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vgashow
