// The music player that runs in the page's AudioWorklet: libopenmpt over the
// modules the page hands it, loaded and set for play by the native player's
// own LoadedModule (endless play, no dither, the same resampler), 44,100 Hz
// stereo 16-bit, rendered in blocks of 1,024 frames and given to the
// worklet as floats. Row starts are found by the native player's own
// ModuleRenderer, so both report the same frames for the same module. The
// worklet calls the exported functions below.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>
#include <vector>

#include "music/module_renderer.h"
#include "music/module_setup.h"
#include "music/row_timeline.h"

namespace vgashow {
namespace {

constexpr std::int64_t kBlockFrames = 1024;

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
    try {
      auto loaded = std::make_unique<LoadedModule>(incoming_);
      if (loaded->Note()) message_ = *loaded->Note();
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
      loaded.PrepareToPlay();
    } catch (const std::exception& error) {
      message_ = error.what();
      return false;
    }
    // Each row start found goes to Starts() as frame, order, row.
    renderer_ = std::make_unique<ModuleRenderer>(
        loaded.Module(), [this](std::int64_t frame, const MusicInfo& info) {
          starts_.push_back(static_cast<std::int32_t>(frame));
          starts_.push_back(info.Position);
          starts_.push_back(info.Row);
        });
    playing_ = handle;
    return true;
  }

  void Stop() {
    renderer_.reset();
    starts_.clear();
    playing_ = -1;
  }

  void Free(int handle) {
    if (!Valid(handle)) return;
    if (handle == playing_) Stop();
    modules_[handle].reset();
  }

  // One block: 1,024 frames into Left() and Right() (silence when nothing
  // plays); the row starts found go to Starts().
  void RenderBlock() {
    starts_.clear();
    MixBlock();
  }

  // Renders up to `max_blocks` blocks on the way to where row `row` of
  // order `order` starts, for a play that begins there: the row starts found
  // in them stay in Starts(), and once the start is found the block that
  // holds it is in Left() and Right(). The frame of that start, -1 when the
  // song reaches `end_order` first, or kSkipGoesOn when the blocks allowed
  // ran out first (the next call goes on from there). A skip in slices
  // keeps each call of the worklet short: the worklet renders on the
  // browser's audio thread, and a skip into the show's last scene is over
  // two minutes of music.
  static constexpr double kSkipGoesOn = -2;
  double Skip(int order, int row, int end_order, int max_blocks) {
    starts_.clear();
    if (!renderer_) return -1;
    // An endless song that never gets there is given up after an hour.
    constexpr std::int64_t kGiveUpFrames = 3600LL * 44100;
    for (int block = 0; block < max_blocks; ++block) {
      if (renderer_->RenderedFrames() >= kGiveUpFrames) return -1;
      const std::size_t seen = starts_.size();
      MixBlock();
      for (std::size_t n = seen; n + 2 < starts_.size(); n += 3) {
        if (starts_[n + 1] == order && starts_[n + 2] == row) return starts_[n];
        if (starts_[n + 1] == end_order) return -1;
      }
    }
    return kSkipGoesOn;
  }

  const float* Left() const { return left_.data(); }
  const float* Right() const { return right_.data(); }
  const std::int32_t* Starts() const { return starts_.data(); }
  int StartWords() const { return static_cast<int>(starts_.size()); }
  double RenderedFrames() const {
    return renderer_ ? static_cast<double>(renderer_->RenderedFrames()) : 0.0;
  }

 private:
  void MixBlock() {
    if (!renderer_) {
      left_.fill(0.0f);
      right_.fill(0.0f);
      return;
    }
    renderer_->Render(samples_.data(), kBlockFrames);
    constexpr float kScale = 1.0f / 32768.0f;
    for (std::size_t n = 0; n < left_.size(); ++n) {
      left_[n] = static_cast<float>(samples_[2 * n]) * kScale;
      right_[n] = static_cast<float>(samples_[2 * n + 1]) * kScale;
    }
  }

  bool Valid(int handle) const {
    return handle >= 0 && static_cast<std::size_t>(handle) < modules_.size() && modules_[handle];
  }

  std::vector<std::uint8_t> incoming_;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  std::unique_ptr<ModuleRenderer> renderer_;
  int playing_ = -1;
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
EMSCRIPTEN_KEEPALIVE double player_skip(Player* player, int order, int row, int end_order,
                                        int max_blocks) {
  return player->Skip(order, row, end_order, max_blocks);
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
