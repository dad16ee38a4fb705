#include "music/openmpt_music.h"

#include <algorithm>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "music/module_file.h"
#include "music/module_renderer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/stop_signal.h"

namespace vgashow {
namespace {

// The virtual clock renders in slices of this many frames, and looks at
// most this far ahead for the next row change.
constexpr std::int64_t kVirtualSliceFrames = 1024;
constexpr std::int64_t kLookAheadFrames = 10 * kMusicRate;
// How long play waits for its first frame to be heard, for an output that
// never tells; a sound server may first play out what its sink had
// rendered ahead (an idle null sink: two seconds).
constexpr ClockTime kFirstFrameLimit = Milliseconds(5000);

}  // namespace

OpenMptMusic::OpenMptMusic(Clock& clock, Console* notes) : clock_(clock), notes_(notes) {}

void OpenMptMusic::Note(const std::string& text) {
  const std::string line = "vgashow: " + text;
  if (notes_ != nullptr) {
    notes_->WriteNote(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

OpenMptMusic::~OpenMptMusic() {
  MusicClose();
}

void OpenMptMusic::MusicSetDefaults() {}

void OpenMptMusic::MusicInit() {
  if (mode_ != Mode::kNone) return;
  if (clock_.IsVirtual()) {
    mode_ = Mode::kVirtual;
    return;
  }
  OpenedOutput opened = OpenSoundOutput(clock_);
  output_ = std::move(opened.output);
  if (opened.note) Note(*opened.note);
  mode_ = Mode::kLive;
}

ModuleHandle OpenMptMusic::MusicLoadModule(const char* file_name) {
  const std::vector<std::uint8_t> bytes = ReadModuleFile(file_name);
  std::unique_ptr<LoadedModule> loaded;
  try {
    loaded = std::make_unique<LoadedModule>(bytes);
  } catch (const std::exception& error) {
    throw MusicError(error.what());
  }
  if (loaded->Note()) Note(*loaded->Note());
  modules_.push_back(std::move(loaded));
  return static_cast<ModuleHandle>(modules_.size() - 1);
}

LoadedModule& OpenMptMusic::ModuleAt(ModuleHandle module) {
  if (module < 0 || static_cast<std::size_t>(module) >= modules_.size() || !modules_[module]) {
    throw MusicError("Invalid module handle");
  }
  return *modules_[module];
}

void OpenMptMusic::MusicPlayModule(ModuleHandle module) {
  LoadedModule& loaded = ModuleAt(module);
  if (mode_ == Mode::kNone) throw MusicError("Music system not initialized");
  StopPlaying();
  try {
    loaded.PrepareToPlay();
  } catch (const std::exception& error) {
    throw MusicError(error.what());
  }
  // On the output's thread once it plays; the row starts go to the
  // timeline under the lock.
  renderer_ = std::make_unique<ModuleRenderer>(loaded.Module(),
                                               [this](std::int64_t frame, const MusicInfo& info) {
                                                 std::lock_guard lock(mutex_);
                                                 timeline_.Add(frame, info);
                                                 if (row_observer_) row_observer_(frame, info);
                                               });
  {
    std::lock_guard lock(mutex_);
    timeline_.Clear();
    play_start_ = clock_.Now();
    rendered_audio_.clear();
  }
  playing_ = module;
  if (mode_ != Mode::kLive) return;
  if (!output_->Start(*renderer_)) {
    Note("the sound server would not play (" + output_->Failure() + "); the music plays silently");
    output_ = MakeSilentOutput(clock_);
    output_->Start(*renderer_);
  }
  WaitUntilHeard(0);
}

void OpenMptMusic::WaitUntilHeard(std::int64_t frame) {
  StopSignal never;
  const ClockTime limit = clock_.Now() + kFirstFrameLimit;
  for (;;) {
    const ClockTime now = clock_.Now();
    const ClockTime seen_at = now + ScreenDelayNow();
    const std::optional<std::int64_t> heard = output_->HeardFrameAt(seen_at);
    if ((heard && *heard >= frame) || now >= limit) return;
    ClockTime next = now + Milliseconds(1);
    if (heard) {
      if (const auto first = output_->HeardTimeOf(frame)) {
        next = std::clamp(*first - (seen_at - now), now, next);
      }
    }
    clock_.SleepUntil(next, never);
  }
}

std::int64_t OpenMptMusic::HeardFrameOrBefore(ClockTime at) {
  const std::optional<std::int64_t> heard = output_->HeardFrameAt(at);
  if (!heard) return -1;
  // Never past the last frame rendered, for a model that runs ahead.
  return std::min(*heard, renderer_->RenderedFrames() - 1);
}

std::optional<std::int64_t> OpenMptMusic::HeardFrameAt(ClockTime at) {
  if (mode_ != Mode::kLive || !renderer_) return std::nullopt;
  return output_->HeardFrameAt(at);
}

std::optional<ClockTime> OpenMptMusic::HeardTimeOf(std::int64_t frame) {
  if (mode_ != Mode::kLive || !renderer_) return std::nullopt;
  return output_->HeardTimeOf(frame);
}

void OpenMptMusic::RenderVirtualTo(std::int64_t frames) {
  std::vector<std::int16_t> buffer;
  while (renderer_->RenderedFrames() < frames) {
    const std::int64_t slice =
        std::min<std::int64_t>(frames - renderer_->RenderedFrames(), kVirtualSliceFrames);
    buffer.resize(2 * static_cast<std::size_t>(slice));
    renderer_->Render(buffer.data(), slice);
    if (keep_audio_) {
      std::lock_guard lock(mutex_);
      rendered_audio_.insert(rendered_audio_.end(), buffer.begin(), buffer.end());
    }
  }
}

MusicInfo OpenMptMusic::MusicGetInfo() {
  if (!renderer_) return {};
  const ClockTime now = clock_.Now();
  std::int64_t frame = 0;
  if (mode_ == Mode::kVirtual) {
    frame = std::max<std::int64_t>(0, FramesIn(now - play_start_));
    RenderVirtualTo(frame + 1);
  } else {
    frame = HeardFrameOrBefore(now + ScreenDelayNow());
  }
  std::lock_guard lock(mutex_);
  timeline_.ForgetBefore(frame);
  return timeline_.At(frame);
}

ClockTime OpenMptMusic::NextRowChange() {
  const ClockTime now = clock_.Now();
  if (!renderer_) return now + Milliseconds(1);
  if (mode_ == Mode::kVirtual) {
    const std::int64_t frame = std::max<std::int64_t>(0, FramesIn(now - play_start_));
    const std::int64_t limit = frame + kLookAheadFrames;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (const auto start = timeline_.NextStartAfter(frame)) {
          return play_start_ + SpanOf(*start);
        }
      }
      const std::int64_t rendered = renderer_->RenderedFrames();
      if (rendered >= limit) return play_start_ + SpanOf(rendered);
      RenderVirtualTo(std::min<std::int64_t>(rendered + kVirtualSliceFrames, limit));
    }
  }
  const ClockTime screen_delay = ScreenDelayNow();
  const std::int64_t heard = HeardFrameOrBefore(now + screen_delay);
  std::optional<std::int64_t> start;
  {
    std::lock_guard lock(mutex_);
    start = timeline_.NextStartAfter(heard);
  }
  // Not rendered yet, or the output does not know yet: look again soon.
  if (!start) return now + Milliseconds(1);
  const std::optional<ClockTime> at = output_->HeardTimeOf(*start);
  if (!at) return now + Milliseconds(1);
  return std::max(*at - screen_delay, now);
}

void OpenMptMusic::StopPlaying() {
  if (playing_ == kNoModule) return;
  // Once stopped, the output no longer renders.
  if (output_) output_->Stop();
  renderer_.reset();
  std::lock_guard lock(mutex_);
  timeline_.Clear();
  playing_ = kNoModule;
}

void OpenMptMusic::MusicStopModule(ModuleHandle module) {
  if (module == playing_) StopPlaying();
}

void OpenMptMusic::MusicFreeModule(ModuleHandle module) {
  ModuleAt(module);
  if (module == playing_) StopPlaying();
  modules_[module].reset();
}

void OpenMptMusic::MusicClose() {
  StopPlaying();
  modules_.clear();
  output_.reset();
  mode_ = Mode::kNone;
}

void OpenMptMusic::SetScreenDelay(ScreenDelay delay) {
  std::lock_guard lock(mutex_);
  screen_delay_ = std::move(delay);
}

ClockTime OpenMptMusic::ScreenDelayNow() const {
  return screen_delay_ ? std::max(ClockTime{0}, screen_delay_()) : ClockTime{0};
}

void OpenMptMusic::ObserveRows(RowObserver observer) {
  std::lock_guard lock(mutex_);
  row_observer_ = std::move(observer);
}

OpenMptMusic::PlayState OpenMptMusic::Play() {
  std::lock_guard lock(mutex_);
  return {playing_ != kNoModule, play_start_};
}

std::vector<std::int16_t> OpenMptMusic::TakeRenderedAudio() {
  std::lock_guard lock(mutex_);
  return std::exchange(rendered_audio_, {});
}

}  // namespace vgashow
