#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "music/module_renderer.h"
#include "music/music_system.h"
#include "music/row_timeline.h"

namespace openmpt {
class module;
}

namespace vgashow {

// The row starts of one play, as its renderer finds them, and the frame at
// which the row a silent start waits for first begins. Frames count from
// the play's frame 0.
//
// Lock rule: mutex_ guards everything here. Add is called on whichever
// thread renders (the output's, the show's while it renders on the clock,
// or the prerender's); every other call is the show's. Nothing is called
// out with it held.
class PlayRows {
 public:
  explicit PlayRows(std::optional<MusicInfo> start_row) : start_row_(start_row) {}

  void Add(std::int64_t frame, const MusicInfo& info);
  // The row playing at `frame`, the starts before it no longer kept: a
  // query never goes back.
  MusicInfo QueryAt(std::int64_t frame);
  // Row starts at or before `frame` (RowTimeline::StartsBy).
  std::int64_t StartsBy(std::int64_t frame) const;
  std::optional<std::int64_t> NextStartAfter(std::int64_t frame) const;
  // Where the start row first begins, once rendered that far.
  std::optional<std::int64_t> StartFrame() const;

 private:
  mutable std::mutex mutex_;
  RowTimeline timeline_;
  std::optional<MusicInfo> start_row_;
  std::optional<std::int64_t> start_frame_;
};

// One play of a module: its renderer, and the rows the renderer tells as
// it renders (the renderer goes first, so it never tells rows that are
// gone).
struct ModulePlay {
  ModulePlay() = default;
  ~ModulePlay() = default;
  ModulePlay(ModulePlay&&) = default;
  ModulePlay(const ModulePlay&) = delete;
  ModulePlay& operator=(const ModulePlay&) = delete;
  // The renderer that is replaced goes before the rows it told.
  ModulePlay& operator=(ModulePlay&& other) noexcept {
    renderer.reset();
    rows = std::move(other.rows);
    renderer = std::move(other.renderer);
    return *this;
  }

  explicit operator bool() const { return renderer != nullptr; }

  std::unique_ptr<PlayRows> rows;
  std::unique_ptr<ModuleRenderer> renderer;
};

// A play of `module` from its frame 0 that notes where `start_row` begins;
// each row start also goes to `also_told` when given, after the play's own
// rows have it.
ModulePlay MakePlay(openmpt::module& module, std::optional<MusicInfo> start_row,
                    ModuleRenderer::RowStarted also_told);

}  // namespace vgashow
