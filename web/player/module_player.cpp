// The music player that runs in the page's AudioWorklet: libopenmpt over the
// modules the page hands it, endless play, no dither, 44,100 Hz stereo
// 16-bit, rendered in blocks of 1,024 frames (the native device buffer) and
// given to the worklet as floats. Row starts are found as the native player
// finds them, in the same slices, so both report the same frames for the
// same module. The worklet calls the exported functions below.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "music/module_check.h"
#include "music/row_timeline.h"

namespace vgashow {
namespace {

// Rows are found by rendering in slices of at most this many frames (1.0 ms).
constexpr std::int64_t kSliceFrames = 44;
// Around the frame where the next row should start, slices are one frame
// long, so that row starts come out exact.
constexpr std::int64_t kExactWindowFrames = 16;
// Frames per tick times tempo: a tick lasts 2.5 s / tempo.
constexpr double kTickFramesTimesTempo = kMusicRate * 2.5;
constexpr std::int64_t kBlockFrames = 1024;

// A module as libopenmpt loaded it, with the log it writes to for its life.
struct LoadedModule {
  explicit LoadedModule(const std::vector<std::uint8_t>& bytes)
      : module(std::make_unique<openmpt::module>(bytes, log)) {}

  std::ostringstream log;
  std::unique_ptr<openmpt::module> module;
  bool played = false;
};

// Renders one module and notes the frame at which each (order, row) starts.
// libopenmpt reports the row of the tick that holds the last frame it
// rendered, so a change seen after a slice started somewhere in it: slices
// are a single frame around the predicted start of the next row, which
// makes that start exact, and elsewhere a row seen in a slice is taken to
// start at its last frame, at most 43 frames late.
class RowFindingRenderer {
 public:
  explicit RowFindingRenderer(openmpt::module& module) : module_(module) {}

  // The next `frames` frames into `samples` (interleaved stereo); every row
  // start found on the way goes to `starts` as frame, order, row.
  void Render(std::int16_t* samples, std::int64_t frames, std::vector<std::int32_t>& starts) {
    while (frames > 0) {
      const std::int64_t slice = SliceLength(frames);
      const auto count = static_cast<std::size_t>(slice);
      const std::size_t got = module_.read_interleaved_stereo(kMusicRate, count, samples);
      // Played to its end despite the endless setting: silence from here.
      std::fill(samples + 2 * got, samples + 2 * count, std::int16_t{0});
      const MusicInfo info{static_cast<std::uint16_t>(module_.get_current_order()),
                           static_cast<std::uint16_t>(module_.get_current_row())};
      if (!last_ || info != *last_) {
        const std::int64_t start = rendered_ + slice - 1;
        starts.push_back(static_cast<std::int32_t>(start));
        starts.push_back(info.Position);
        starts.push_back(info.Row);
        last_ = info;
        PredictNextRow(start);
      }
      rendered_ += slice;
      samples += 2 * slice;
      frames -= slice;
    }
  }

  std::int64_t RenderedFrames() const { return rendered_; }

 private:
  std::int64_t SliceLength(std::int64_t wanted) const {
    const std::int64_t window_start = predicted_row_start_ - kExactWindowFrames;
    if (rendered_ >= window_start && rendered_ <= predicted_row_start_ + kExactWindowFrames) {
      return 1;
    }
    std::int64_t slice = std::min(wanted, kSliceFrames);
    if (rendered_ < window_start) slice = std::min(slice, window_start - rendered_);
    return slice;
  }

  // A row lasts speed ticks at the tempo in force when it starts.
  void PredictNextRow(std::int64_t row_start) {
    const std::int32_t speed = module_.get_current_speed();
    const std::int32_t tempo = module_.get_current_tempo();
    predicted_row_start_ = row_start;
    if (speed > 0 && tempo > 0) {
      predicted_row_start_ += static_cast<std::int64_t>(speed * kTickFramesTimesTempo / tempo);
    }
  }

  openmpt::module& module_;
  std::int64_t rendered_ = 0;
  std::int64_t predicted_row_start_ = 0;
  std::optional<MusicInfo> last_;
};

}  // namespace

class Player {
 public:
  std::uint8_t* Buffer(std::size_t size) {
    incoming_.assign(size, 0);
    return incoming_.data();
  }

  // Loads the bytes last written to Buffer(); the handle, or -1 with the
  // reason in Message(). A module the show cannot reach the end of loads,
  // with a note in Message().
  int Load() {
    message_.clear();
    if (!ModuleFileLoadable(incoming_)) {
      message_ = "Invalid module file";
      return -1;
    }
    try {
      auto loaded = std::make_unique<LoadedModule>(incoming_);
      if (const auto unreachable = FirstUnreachableShowPosition(PlayerOrderList(*loaded->module))) {
        message_ = UnreachablePositionNote(*unreachable);
      }
      modules_.push_back(std::move(loaded));
    } catch (const std::exception& error) {
      message_ = error.what();
      return -1;
    }
    incoming_.clear();
    return static_cast<int>(modules_.size() - 1);
  }

  const char* Message() const { return message_.c_str(); }

  bool Play(int handle) {
    Stop();
    if (!Valid(handle)) return false;
    LoadedModule& loaded = *modules_[handle];
    try {
      loaded.module->set_repeat_count(-1);
      loaded.module->ctl_set_integer("dither", 0);
      if (loaded.played) loaded.module->set_position_order_row(0, 0);
    } catch (const std::exception& error) {
      message_ = error.what();
      return false;
    }
    loaded.played = true;
    renderer_ = std::make_unique<RowFindingRenderer>(*loaded.module);
    return true;
  }

  void Stop() {
    renderer_.reset();
    starts_.clear();
  }

  void Free(int handle) {
    if (!Valid(handle)) return;
    if (renderer_ && modules_[handle]->played) Stop();
    modules_[handle].reset();
  }

  // One block: 1,024 frames into Left() and Right() (silence when nothing
  // plays); the row starts found go to Starts().
  void RenderBlock() {
    starts_.clear();
    if (!renderer_) {
      left_.fill(0.0f);
      right_.fill(0.0f);
      return;
    }
    renderer_->Render(samples_.data(), kBlockFrames, starts_);
    constexpr float kScale = 1.0f / 32768.0f;
    for (std::size_t n = 0; n < left_.size(); ++n) {
      left_[n] = static_cast<float>(samples_[2 * n]) * kScale;
      right_[n] = static_cast<float>(samples_[2 * n + 1]) * kScale;
    }
  }

  const float* Left() const { return left_.data(); }
  const float* Right() const { return right_.data(); }
  const std::int32_t* Starts() const { return starts_.data(); }
  int StartWords() const { return static_cast<int>(starts_.size()); }
  double RenderedFrames() const {
    return renderer_ ? static_cast<double>(renderer_->RenderedFrames()) : 0.0;
  }

 private:
  bool Valid(int handle) const {
    return handle >= 0 && static_cast<std::size_t>(handle) < modules_.size() && modules_[handle];
  }

  std::vector<std::uint8_t> incoming_;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  std::unique_ptr<RowFindingRenderer> renderer_;
  std::string message_;
  std::array<std::int16_t, 2 * kBlockFrames> samples_{};
  std::array<float, kBlockFrames> left_{};
  std::array<float, kBlockFrames> right_{};
  std::vector<std::int32_t> starts_;
};

}  // namespace vgashow

// The worklet creates one player and passes it to every call.
extern "C" {

using vgashow::Player;

EMSCRIPTEN_KEEPALIVE Player* player_create() {
  return new Player();
}
EMSCRIPTEN_KEEPALIVE void player_destroy(Player* player) {
  delete player;
}
EMSCRIPTEN_KEEPALIVE std::uint8_t* player_buffer(Player* player, int size) {
  return player->Buffer(static_cast<std::size_t>(std::max(size, 0)));
}
EMSCRIPTEN_KEEPALIVE int player_load(Player* player) {
  return player->Load();
}
EMSCRIPTEN_KEEPALIVE const char* player_message(const Player* player) {
  return player->Message();
}
EMSCRIPTEN_KEEPALIVE int player_play(Player* player, int handle) {
  return player->Play(handle) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void player_stop(Player* player) {
  player->Stop();
}
EMSCRIPTEN_KEEPALIVE void player_free(Player* player, int handle) {
  player->Free(handle);
}
EMSCRIPTEN_KEEPALIVE void player_render_block(Player* player) {
  player->RenderBlock();
}
EMSCRIPTEN_KEEPALIVE const float* player_left(const Player* player) {
  return player->Left();
}
EMSCRIPTEN_KEEPALIVE const float* player_right(const Player* player) {
  return player->Right();
}
EMSCRIPTEN_KEEPALIVE const std::int32_t* player_starts(const Player* player) {
  return player->Starts();
}
EMSCRIPTEN_KEEPALIVE int player_start_words(const Player* player) {
  return player->StartWords();
}
EMSCRIPTEN_KEEPALIVE double player_rendered_frames(const Player* player) {
  return player->RenderedFrames();
}
}
