#include "music/openmpt_music.h"

#include <filesystem>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "music/module_check.h"
#include "music/module_file.h"
#include "music/module_renderer.h"
#include "music/row_scan.h"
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

// The frames rendered ahead of the turn, then the renderer's own: an output
// started on it plays the start row's first frame first.
class OpenMptMusic::LeadInSource final : public FrameSource {
 public:
  LeadInSource(ModuleRenderer& renderer, std::vector<std::int16_t> lead)
      : renderer_(renderer),
        lead_(std::move(lead)),
        left_(static_cast<std::int64_t>(lead_.size() / 2)) {}

  void Render(std::int16_t* samples, std::int64_t frames) override {
    const std::int64_t left = left_.load();
    const std::int64_t taken = std::min(left, frames);
    const std::size_t from = lead_.size() - 2 * static_cast<std::size_t>(left);
    std::copy_n(lead_.data() + from, 2 * taken, samples);
    left_.store(left - taken);
    if (frames > taken) renderer_.Render(samples + 2 * taken, frames - taken);
  }
  std::int64_t RenderedFrames() const override { return renderer_.RenderedFrames() - left_.load(); }

 private:
  ModuleRenderer& renderer_;
  std::vector<std::int16_t> lead_;
  std::atomic<std::int64_t> left_{0};
};

// A silent start's play rendered ahead: the module, its renderer, the row
// starts it found and the latest audio, filled by the prerender thread until
// MusicLoadModule joins it.
struct OpenMptMusic::Prerender {
  std::string file_name;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<LoadedModule> module;
  std::unique_ptr<ModuleRenderer> renderer;
  RowTimeline timeline;
  std::optional<std::int64_t> start_frame;
  std::vector<std::int16_t> audio;
  std::int64_t audio_first = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

OpenMptMusic::OpenMptMusic(Clock& clock, Console* notes, SoundOutputOpener open_output,
                           StopSignal* stop)
    : clock_(clock), notes_(notes), open_output_(std::move(open_output)), stop_(stop) {}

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

void OpenMptMusic::MusicInit() {
  if (mode_ != Mode::kNone) return;
  if (clock_.IsVirtual()) {
    mode_ = Mode::kVirtual;
    return;
  }
  OpenedOutput opened =
      open_output_ ? open_output_(clock_) : OpenedOutput{MakeSilentOutput(clock_), std::nullopt};
  SetOutput(std::move(opened.output));
  if (opened.note) Note(*opened.note);
  mode_ = Mode::kLive;
}

void OpenMptMusic::StartOutput(FrameSource& source) {
  output_source_ = &source;
  if (output_->Start(source)) return;
  Note("the sound server would not play (" + output_->Failure() + "); the music plays silently");
  SetOutput(MakeSilentOutput(clock_));
  output_->Start(source);
}

// The heard clock of the stopped output carries its last reading forward
// at the music's rate, so the frame it says is heard now is where the
// sound would be: silent play goes on from there.
void OpenMptMusic::KeepOutputPlaying() {
  if (mode_ != Mode::kLive || silent_ || output_source_ == nullptr || !output_->Failed()) return;
  const ClockTime now = clock_.Now();
  const std::int64_t heard = output_->HeardFrameAt(now).value_or(output_source_->RenderedFrames());
  Note("the sound stopped (" + output_->Failure() + "); the music plays on silently");
  output_->Stop();
  SetOutput(ContinueSilently(clock_, *output_source_, std::max<std::int64_t>(0, heard), now));
}

ModuleHandle OpenMptMusic::MusicLoadModule(const char* file_name) {
  const std::vector<std::uint8_t> bytes = ReadModuleFile(file_name);
  std::unique_ptr<LoadedModule> loaded = TakePrerenderedModule(bytes);
  const bool prerendered = loaded != nullptr;
  try {
    if (!loaded) loaded = std::make_unique<LoadedModule>(bytes);
  } catch (const std::exception& error) {
    const std::string fault = ModuleFault(bytes);
    throw MusicError(error.what(), std::filesystem::path(file_name).filename().string() + ": " +
                                       (fault.empty() ? error.what() : fault));
  }
  loaded->SetPassRows(RowsInOnePass(bytes));
  if (const std::string fault = OrderListFault(bytes); !fault.empty()) {
    Note(std::filesystem::path(file_name).filename().string() + ": " + fault);
  }
  // On a virtual clock such a wait ends the show when it comes.
  if (loaded->Note() && mode_ != Mode::kVirtual) Note(*loaded->Note());
  modules_.push_back(std::move(loaded));
  const auto handle = static_cast<ModuleHandle>(modules_.size() - 1);
  if (prerendered) prerendered_module_ = handle;
  return handle;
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
  // A silent start whose play was rendered ahead goes on with it.
  const bool prerendered = module == prerendered_module_ && prerender_ &&
                           silent_until_.has_value() && mode_ == Mode::kLive;
  prerendered_module_ = kNoModule;
  if (!prerendered) {
    StopPrerender();
    try {
      loaded.PrepareToPlay();
    } catch (const std::exception& error) {
      throw MusicError(error.what());
    }
  }
  {
    std::lock_guard lock(mutex_);
    timeline_.Clear();
    silent_start_frame_.reset();
    silent_audio_.clear();
    silent_audio_first_ = 0;
  }
  if (prerendered) {
    TakePrerenderedPlay();
  } else {
    // On the output's thread once it plays; the row starts go to the
    // timeline under the lock.
    auto renderer = std::make_unique<ModuleRenderer>(
        loaded.Module(),
        [this](std::int64_t frame, const MusicInfo& info) { RowStarted(frame, info); });
    std::lock_guard lock(mutex_);
    renderer_ = std::move(renderer);
  }
  {
    std::lock_guard lock(mutex_);
    play_start_ = clock_.Now();
    rendered_audio_.clear();
  }
  silent_ = silent_until_.has_value() && mode_ == Mode::kLive;
  playing_ = module;
  if (mode_ != Mode::kLive || silent_) return;
  StartOutput(*renderer_);
  WaitUntilHeard(0);
}

void OpenMptMusic::WaitUntilHeard(std::int64_t frame) {
  StopSignal never;
  StopSignal& stop = stop_ != nullptr ? *stop_ : never;
  const ClockTime limit = clock_.Now() + kFirstFrameLimit;
  for (;;) {
    // A stop request ends the show at its next hand-over.
    if (stop.Requested()) return;
    KeepOutputPlaying();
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
    clock_.SleepUntil(next, stop);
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
    if (silent_) KeepSilentAudio(buffer);
    if (keep_audio_) {
      std::lock_guard lock(mutex_);
      rendered_audio_.insert(rendered_audio_.end(), buffer.begin(), buffer.end());
    }
  }
}

std::int64_t OpenMptMusic::QueriedFrameNow() {
  if (!RendersOnTheClock()) {
    KeepOutputPlaying();
    return HeardFrameOrBefore(clock_.Now() + ScreenDelayNow());
  }
  const ClockTime now = clock_.Now();
  const std::int64_t frame = std::max<std::int64_t>(0, FramesIn(now - play_start_));
  RenderVirtualTo(frame + 1);
  return frame;
}

MusicInfo OpenMptMusic::MusicGetInfo() {
  if (!renderer_) return {};
  const std::int64_t frame = QueriedFrameNow();
  std::lock_guard lock(mutex_);
  timeline_.ForgetBefore(frame);
  const MusicInfo info = timeline_.At(frame);
  last_info_.store((std::uint32_t{info.Position} << 16) | info.Row, std::memory_order_relaxed);
  return info;
}

std::optional<PlayProgress> OpenMptMusic::Progress() {
  if (!renderer_ || playing_ == kNoModule) return std::nullopt;
  const std::int64_t frame = QueriedFrameNow();
  const LoadedModule& module = ModuleAt(playing_);
  PlayProgress progress;
  progress.pass_rows = module.PassRows();
  progress.told = module.Note().has_value();
  progress.virtual_clock = mode_ == Mode::kVirtual;
  const std::int64_t end = renderer_->EndFrame();
  progress.ended = end >= 0 && frame >= end;
  std::lock_guard lock(mutex_);
  progress.rows = timeline_.StartsBy(frame);
  return progress;
}

ClockTime OpenMptMusic::NextRowChange() {
  const ClockTime now = clock_.Now();
  if (!renderer_) return now + Milliseconds(1);
  if (RendersOnTheClock()) {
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
  KeepOutputPlaying();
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
  silent_ = false;
  // Once stopped, the output no longer renders.
  if (output_) output_->Stop();
  output_source_ = nullptr;
  lead_in_.reset();
  // Destroyed once the lock is let go.
  std::unique_ptr<ModuleRenderer> stopped;
  std::lock_guard lock(mutex_);
  stopped = std::move(renderer_);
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
  StopPrerender();
  StopPlaying();
  modules_.clear();
  SetOutput(nullptr);
  mode_ = Mode::kNone;
}

void OpenMptMusic::SetOutput(std::unique_ptr<SoundOutput> output) {
  std::lock_guard lock(output_mutex_);
  output_ = std::move(output);
  if (output_) output_->SetPaused(paused_);
}

void OpenMptMusic::SetPaused(bool paused) {
  std::lock_guard lock(output_mutex_);
  paused_ = paused;
  if (output_) output_->SetPaused(paused);
}

MusicInfo OpenMptMusic::LastInfo() const {
  const std::uint32_t packed = last_info_.load(std::memory_order_relaxed);
  return {static_cast<std::uint16_t>(packed >> 16), static_cast<std::uint16_t>(packed & 0xFFFF)};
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

// A start at a row: the module plays on the clock, unheard, as it would on
// a virtual clock, and the output starts only at the turn.

// Told again at the script's start, when a prerender may still be reading it.
void OpenMptMusic::PlaySilentlyUntil(MusicInfo row) {
  silent_until_ = row;
}

void OpenMptMusic::RowStarted(std::int64_t frame, const MusicInfo& info) {
  std::lock_guard lock(mutex_);
  const bool ahead = prerender_ && prerender_->renderer && !renderer_;
  RowTimeline& timeline = ahead ? prerender_->timeline : timeline_;
  std::optional<std::int64_t>& start = ahead ? prerender_->start_frame : silent_start_frame_;
  timeline.Add(frame, info);
  if (silent_until_ && !start && info == *silent_until_) start = frame;
  if (row_observer_) row_observer_(frame, info);
}

// The rendering while silent runs at most one sleep of the show ahead of the
// clock; the last two seconds of it are kept for the turn.
void OpenMptMusic::KeepSilentAudio(const std::vector<std::int16_t>& buffer) {
  constexpr std::size_t kKeptSamples = 2 * 2 * kMusicRate;
  std::lock_guard lock(mutex_);
  silent_audio_.insert(silent_audio_.end(), buffer.begin(), buffer.end());
  if (silent_audio_.size() > 2 * kKeptSamples) {
    const std::size_t dropped = silent_audio_.size() - kKeptSamples;
    silent_audio_.erase(silent_audio_.begin(),
                        silent_audio_.begin() + static_cast<std::ptrdiff_t>(dropped));
    silent_audio_first_ += static_cast<std::int64_t>(dropped / 2);
  }
}

std::optional<ClockTime> OpenMptMusic::StartMoment(ClockTime by) {
  if (!silent_ || !renderer_) return std::nullopt;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    found = silent_start_frame_.has_value();
  }
  // Every row that starts by then is found once the frame at `by` is rendered.
  if (!found) RenderVirtualTo(std::max<std::int64_t>(0, FramesIn(by - play_start_)) + 1);
  std::lock_guard lock(mutex_);
  if (!silent_start_frame_) return std::nullopt;
  return play_start_ + SpanOf(*silent_start_frame_);
}

void OpenMptMusic::GoOnThroughDevice() {
  if (!silent_ || !renderer_ || !output_) return;
  std::vector<std::int16_t> lead;
  std::int64_t frame = 0;
  {
    std::lock_guard lock(mutex_);
    silent_ = false;
    silent_until_.reset();
    // The start row's first frame: the clock has turned real there and may
    // have moved on a little since.
    frame = silent_start_frame_.value_or(
        std::max<std::int64_t>(0, FramesIn(clock_.Now() - play_start_)));
    const std::int64_t kept_from = std::clamp<std::int64_t>(
        frame - silent_audio_first_, 0, static_cast<std::int64_t>(silent_audio_.size() / 2));
    lead.assign(silent_audio_.begin() + static_cast<std::ptrdiff_t>(2 * kept_from),
                silent_audio_.end());
    silent_audio_.clear();
  }
  lead_in_ = std::make_unique<LeadInSource>(*renderer_, std::move(lead));
  StartOutput(*lead_in_);
  WaitUntilHeard(frame);
}

void OpenMptMusic::PrerenderSilentStart(const std::string& file_name) {
  if (!silent_until_ || prerender_) return;
  prerender_ = std::make_unique<Prerender>();
  prerender_->file_name = file_name;
  prerender_->thread = std::thread([this] { RunPrerender(); });
}

// Renders as the show would from the play's frame 0, a second past the
// start row (the catch-up's own rendering never runs further ahead than one
// of its sleeps), or until an hour of music has not reached it.
void OpenMptMusic::RunPrerender() {
  Prerender& ahead = *prerender_;
  try {
    ahead.bytes = ReadModuleFile(ahead.file_name.c_str());
    auto loaded = std::make_unique<LoadedModule>(ahead.bytes);
    loaded->PrepareToPlay();
    auto renderer = std::make_unique<ModuleRenderer>(
        loaded->Module(),
        [this](std::int64_t frame, const MusicInfo& info) { RowStarted(frame, info); });
    ahead.module = std::move(loaded);
    {
      std::lock_guard lock(mutex_);
      ahead.renderer = std::move(renderer);
    }
    constexpr std::int64_t kGiveUpFrames = 3600LL * kMusicRate;
    constexpr std::size_t kKeptSamples = 2 * 2 * kMusicRate;
    std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(kVirtualSliceFrames));
    while (!ahead.stop.load() && ahead.renderer->RenderedFrames() < kGiveUpFrames) {
      std::optional<std::int64_t> start;
      {
        std::lock_guard lock(mutex_);
        start = ahead.start_frame;
      }
      if (start && ahead.renderer->RenderedFrames() >= *start + kMusicRate) break;
      ahead.renderer->Render(buffer.data(), kVirtualSliceFrames);
      ahead.audio.insert(ahead.audio.end(), buffer.begin(), buffer.end());
      if (ahead.audio.size() > 2 * kKeptSamples) {
        const std::size_t dropped = ahead.audio.size() - kKeptSamples;
        ahead.audio.erase(ahead.audio.begin(),
                          ahead.audio.begin() + static_cast<std::ptrdiff_t>(dropped));
        ahead.audio_first += static_cast<std::int64_t>(dropped / 2);
      }
    }
  } catch (const std::exception&) {
    std::lock_guard lock(mutex_);
    ahead.renderer.reset();
    ahead.module.reset();
  }
}

std::unique_ptr<LoadedModule> OpenMptMusic::TakePrerenderedModule(
    const std::vector<std::uint8_t>& bytes) {
  if (!prerender_) return nullptr;
  if (prerender_->thread.joinable()) prerender_->thread.join();
  // The same bytes, whatever path names them.
  if (prerender_->bytes != bytes || !prerender_->module || !prerender_->renderer) {
    prerender_.reset();
    return nullptr;
  }
  return std::move(prerender_->module);
}

// The play rendered ahead becomes the play.
void OpenMptMusic::TakePrerenderedPlay() {
  std::lock_guard lock(mutex_);
  Prerender& ahead = *prerender_;
  timeline_ = std::move(ahead.timeline);
  silent_start_frame_ = ahead.start_frame;
  silent_audio_ = std::move(ahead.audio);
  silent_audio_first_ = ahead.audio_first;
  renderer_ = std::move(ahead.renderer);
  prerender_.reset();
}

void OpenMptMusic::StopPrerender() {
  if (!prerender_) return;
  prerender_->stop.store(true);
  if (prerender_->thread.joinable()) prerender_->thread.join();
  prerender_.reset();
  prerendered_module_ = kNoModule;
}

}  // namespace vgashow
