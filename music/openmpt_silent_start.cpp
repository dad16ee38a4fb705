// OpenMptMusic's start at a row: the module plays on the clock, unheard, as
// it would on a virtual clock, and the output starts only at the turn, on
// the frames rendered ahead of it and then the renderer's own.
#include <memory>
#include <optional>
#include <string>

#include "music/openmpt_music.h"

namespace vgashow {

void OpenMptMusic::PlaySilentlyUntil(MusicInfo row) {
  silent_.PlayUntil(row);
}

std::optional<ClockTime> OpenMptMusic::StartMoment(ClockTime by) {
  if (!silent_.Silent() || !play_) return std::nullopt;
  // Every row that starts by then is found once the frame at `by` is rendered.
  if (!play_.rows->StartFrame()) {
    on_clock_.RenderTo(*play_.renderer, play_clock_.FrameAt(by) + 1, SilentTail());
  }
  const std::optional<std::int64_t> start = play_.rows->StartFrame();
  if (!start) return std::nullopt;
  return play_clock_.MomentOf(*start);
}

void OpenMptMusic::GoOnThroughDevice() {
  if (!silent_.Silent() || !play_ || !live_.Opened()) return;
  silent_.Turn();
  // The start row's first frame: the clock has turned real there and may
  // have moved on a little since.
  const std::int64_t frame = play_.rows->StartFrame().value_or(play_clock_.FrameAt(clock_.Now()));
  lead_in_ = std::make_unique<LeadInSource>(*play_.renderer, silent_tail_.From(frame));
  silent_tail_.Clear();
  live_.Start(*lead_in_);
  live_.WaitUntilHeard(frame);
}

void OpenMptMusic::PrerenderSilentStart(const std::string& file_name) {
  if (!silent_.Row() || prerender_) return;
  prerender_ = std::make_unique<Prerender>(
      file_name, *silent_.Row(),
      [this](std::int64_t frame, const MusicInfo& info) { TellObserver(frame, info); });
}

std::unique_ptr<LoadedModule> OpenMptMusic::TakePrerenderedModule(
    const std::vector<std::uint8_t>& bytes) {
  if (!prerender_) return nullptr;
  std::unique_ptr<LoadedModule> module = prerender_->TakeModule(bytes);
  if (!module) prerender_.reset();
  return module;
}

bool OpenMptMusic::TakePrerenderedPlay(ModuleHandle module) {
  const bool ahead = module == prerendered_module_ && prerender_ && silent_.Row().has_value() &&
                     mode_ == Mode::kLive;
  if (!ahead) {
    StopPrerender();
    prerendered_module_ = kNoModule;
    return false;
  }
  prerendered_module_ = kNoModule;
  play_ = prerender_->TakePlay();
  silent_tail_ = prerender_->TakeTail();
  prerender_.reset();
  return true;
}

// Its destructor ends the rendering and joins its thread.
void OpenMptMusic::StopPrerender() {
  if (!prerender_) return;
  prerender_.reset();
  prerendered_module_ = kNoModule;
}

}  // namespace vgashow
