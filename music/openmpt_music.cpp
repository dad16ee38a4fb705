#include "music/openmpt_music.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "music/module_check.h"
#include "music/module_file.h"
#include "music/module_renderer.h"
#include "music/pulse_latency.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/sdl_init.h"

namespace vgashow {
namespace {

// The virtual clock looks at most this far ahead for the next row change.
constexpr std::int64_t kLookAheadFrames = 10 * kMusicRate;
// The server's latency is read after every buffer until this many readings
// could be placed, then now and then; the latency is the median of the latest
// readings, taken once there are enough of them that one stray reading does
// not count.
constexpr std::size_t kQuickReadings = 60;
constexpr ClockTime kSlowReadingGap = Milliseconds(250);
constexpr std::size_t kReadingsKept = 101;
constexpr std::size_t kReadingsNeeded = 9;

}  // namespace

// A module as libopenmpt loaded it, with the log it writes to for its life.
class LoadedModule {
 public:
  explicit LoadedModule(const std::vector<std::uint8_t>& bytes) {
    try {
      module_ = std::make_unique<openmpt::module>(bytes, log_);
    } catch (const std::exception& error) {
      throw MusicError(error.what());
    }
  }

  openmpt::module& Module() { return *module_; }
  bool played = false;

 private:
  std::ostringstream log_;
  std::unique_ptr<openmpt::module> module_;
};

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

namespace {

int StartAudioSubsystem() {
  auto subsystems = LockSdlSubsystems();
  return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

void StopAudioSubsystem() {
  auto subsystems = LockSdlSubsystems();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

void OpenMptMusic::MusicSetDefaults() {
  device_frames_ = kDeviceFrames;
  latency_ns_ = SpanOf(device_frames_).count();
}

void OpenMptMusic::MusicInit() {
  if (output_ != Output::kNone) return;
  if (clock_.IsVirtual()) {
    output_ = Output::kVirtual;
    return;
  }
  if (StartAudioSubsystem() != 0) {
    Note(std::string("no usable sound device (") + SDL_GetError() + "); the music plays silently");
    output_ = Output::kSilent;
    return;
  }
  audio_subsystem_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = kMusicRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = static_cast<Uint16>(device_frames_);
  wanted.callback = &OpenMptMusic::AudioCallback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    Note(std::string("no usable sound device (") + SDL_GetError() + "); the music plays silently");
    StopAudioSubsystem();
    audio_subsystem_ = false;
    output_ = Output::kSilent;
    return;
  }
  if (obtained.samples > 0 && obtained.samples <= kDeviceFrames) device_frames_ = obtained.samples;
  latency_ns_ = SpanOf(device_frames_).count();
  const char* driver = SDL_GetCurrentAudioDriver();
  server_latency_ = driver != nullptr && (std::strcmp(driver, "pulseaudio") == 0 ||
                                          std::strcmp(driver, "pipewire") == 0);
  output_ = Output::kDevice;
}

ModuleHandle OpenMptMusic::MusicLoadModule(const char* file_name) {
  const std::vector<std::uint8_t> bytes = ReadModuleFile(file_name);
  if (!ModuleFileLoadable(bytes)) throw MusicError("Invalid module file");
  auto loaded = std::make_unique<LoadedModule>(bytes);
  if (const auto unreachable = FirstUnreachableShowPosition(PlayerOrderList(loaded->Module()))) {
    Note(UnreachablePositionNote(*unreachable));
  }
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
  if (output_ == Output::kNone) throw MusicError("Music system not initialized");
  StopPlaying();
  openmpt::module& player = loaded.Module();
  try {
    player.set_repeat_count(-1);
    player.ctl_set_integer("dither", 0);
    if (loaded.played) player.set_position_order_row(0, 0);
  } catch (const std::exception& error) {
    throw MusicError(error.what());
  }
  loaded.played = true;
  {
    std::lock_guard lock(mutex_);
    // Called with mutex_ held, from a render.
    renderer_ =
        std::make_unique<ModuleRenderer>(player, [this](std::int64_t frame, const MusicInfo& info) {
          timeline_.Add(frame, info);
          if (row_observer_) row_observer_(frame, info);
        });
    timeline_.Clear();
    handover_ = {};
    heard_frame_ = 0;
    play_start_ = clock_.Now();
    rendered_audio_.clear();
  }
  playing_ = module;
  if (output_ == Output::kDevice) SDL_PauseAudioDevice(device_, 0);
  if (output_ == Output::kDevice && server_latency_) {
    probe_stop_ = std::make_unique<StopSignal>();
    probe_thread_ = std::thread([this] { RunLatencyProbe(); });
  }
  if (output_ == Output::kSilent) {
    silent_stop_ = std::make_unique<StopSignal>();
    silent_thread_ = std::thread([this] { RunSilentOutput(); });
  }
}

void OpenMptMusic::AudioCallback(void* self, std::uint8_t* stream, int length) {
  auto& music = *static_cast<OpenMptMusic*>(self);
  // The device asks for whole frames of two 16-bit samples.
  music.FillDeviceBuffer(reinterpret_cast<std::int16_t*>(stream), length / 4, music.clock_.Now());
}

void OpenMptMusic::FillDeviceBuffer(std::int16_t* samples, int frames, ClockTime now) {
  std::lock_guard lock(mutex_);
  if (!renderer_) {
    std::fill(samples, samples + 2 * frames, std::int16_t{0});
    return;
  }
  const std::int64_t first_frame = renderer_->RenderedFrames();
  renderer_->Render(samples, frames);
  handover_ = {now, first_frame, frames, true};
  handed_over_.notify_all();
  if (observer_) observer_(now, first_frame, frames);
}

// Hands buffers over on the schedule a device would keep, without a device.
void OpenMptMusic::RunSilentOutput() {
  std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(device_frames_));
  for (std::int64_t k = 0;; ++k) {
    const ClockTime at = play_start_ + SpanOf(k * device_frames_);
    if (!clock_.SleepUntil(at, *silent_stop_)) return;
    FillDeviceBuffer(buffer.data(), device_frames_, at);
  }
}

void OpenMptMusic::StopSilentOutput() {
  if (!silent_thread_.joinable()) return;
  silent_stop_->Request(0);
  silent_thread_.join();
}

// Each reading of the server is taken just after a buffer was handed over,
// before the next one, and set against that handover; the latency follows
// the median of the readings that could be placed.
void OpenMptMusic::RunLatencyProbe() {
  PulseLatencyProbe probe;
  if (!probe.Connected()) return;
  std::vector<ClockTime> estimates;
  ClockTime earliest = clock_.Now();
  for (;;) {
    const std::optional<Handover> last = WaitForHandoverFrom(earliest);
    if (!last) return;
    if (!clock_.SleepUntil(FreshReadingAt(last->at), *probe_stop_)) return;
    const ClockTime asked_at = clock_.Now();
    const std::vector<ClockTime> queued = probe.QueuedLatencies();
    const ClockTime answered_at = clock_.Now();
    earliest = answered_at + (estimates.size() < kQuickReadings ? ClockTime{0} : kSlowReadingGap);
    bool same_handover = false;
    {
      std::lock_guard lock(mutex_);
      same_handover = handover_.valid && handover_.at == last->at;
    }
    // Two streams of this process cannot be told apart; a buffer handed
    // over meanwhile may or may not be in the figure.
    if (queued.size() != 1 || !same_handover) continue;
    const auto estimate =
        HandoverLatency({last->at, SpanOf(last->frames), asked_at, answered_at, queued.front()});
    if (!estimate) continue;
    estimates.push_back(*estimate);
    if (estimates.size() > kReadingsKept) estimates.erase(estimates.begin());
    if (estimates.size() < kReadingsNeeded) continue;
    latency_ns_ = MedianLatency(estimates)->count();
  }
}

std::optional<OpenMptMusic::Handover> OpenMptMusic::WaitForHandoverFrom(ClockTime earliest) {
  std::unique_lock lock(mutex_);
  while (!handover_.valid || handover_.at < earliest) {
    if (probe_stop_->Requested()) return std::nullopt;
    handed_over_.wait_for(lock, std::chrono::milliseconds(50));
  }
  return handover_;
}

void OpenMptMusic::StopLatencyProbe() {
  if (!probe_thread_.joinable()) return;
  probe_stop_->Request(0);
  probe_thread_.join();
}

void OpenMptMusic::ObserveBuffers(BufferObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// A buffer handed over at t starts to be heard one latency later; the
// frames after its first follow at the rate. The answer never goes back and
// never passes the last frame rendered.
std::int64_t OpenMptMusic::HeardFrame(ClockTime now) {
  if (!handover_.valid) return heard_frame_;
  std::int64_t frame = handover_.first_frame + FramesIn(now - handover_.at - Latency());
  frame = std::min(frame, renderer_->RenderedFrames() - 1);
  heard_frame_ = std::max(heard_frame_, frame);
  return heard_frame_;
}

void OpenMptMusic::RenderVirtualTo(std::int64_t frames) {
  std::vector<std::int16_t> buffer;
  while (renderer_->RenderedFrames() < frames) {
    const std::int64_t slice =
        std::min<std::int64_t>(frames - renderer_->RenderedFrames(), kDeviceFrames);
    buffer.resize(2 * static_cast<std::size_t>(slice));
    renderer_->Render(buffer.data(), slice);
    if (keep_audio_) rendered_audio_.insert(rendered_audio_.end(), buffer.begin(), buffer.end());
  }
}

MusicInfo OpenMptMusic::MusicGetInfo() {
  std::lock_guard lock(mutex_);
  if (!renderer_) return {};
  const ClockTime now = clock_.Now();
  std::int64_t frame = 0;
  if (output_ == Output::kVirtual) {
    frame = std::max<std::int64_t>(0, FramesIn(now - play_start_));
    RenderVirtualTo(frame + 1);
  } else {
    frame = HeardFrame(now + ScreenDelayNow());
  }
  timeline_.ForgetBefore(frame);
  return timeline_.At(frame);
}

ClockTime OpenMptMusic::NextRowChange() {
  std::lock_guard lock(mutex_);
  const ClockTime now = clock_.Now();
  if (!renderer_) return now + Milliseconds(1);
  if (output_ == Output::kVirtual) {
    const std::int64_t frame = std::max<std::int64_t>(0, FramesIn(now - play_start_));
    const std::int64_t limit = frame + kLookAheadFrames;
    for (;;) {
      if (const auto start = timeline_.NextStartAfter(frame)) return play_start_ + SpanOf(*start);
      const std::int64_t rendered = renderer_->RenderedFrames();
      if (rendered >= limit) return play_start_ + SpanOf(rendered);
      RenderVirtualTo(std::min<std::int64_t>(rendered + kDeviceFrames, limit));
    }
  }
  const ClockTime screen_delay = ScreenDelayNow();
  const std::int64_t heard = HeardFrame(now + screen_delay);
  if (!handover_.valid) return now + Milliseconds(1);
  if (const auto start = timeline_.NextStartAfter(heard)) {
    const ClockTime at =
        handover_.at + Latency() + SpanOf(*start - handover_.first_frame) - screen_delay;
    return std::max(at, now);
  }
  // Not rendered yet: look again once the next buffer has been handed over.
  const ClockTime next_buffer = handover_.at + SpanOf(device_frames_) + Milliseconds(1);
  return std::max(next_buffer, now + Milliseconds(1));
}

void OpenMptMusic::StopPlaying() {
  if (playing_ == kNoModule) return;
  StopSilentOutput();
  StopLatencyProbe();
  // Once paused, the callback no longer runs.
  if (output_ == Output::kDevice) SDL_PauseAudioDevice(device_, 1);
  std::lock_guard lock(mutex_);
  renderer_.reset();
  timeline_.Clear();
  handover_ = {};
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
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (audio_subsystem_) {
    StopAudioSubsystem();
    audio_subsystem_ = false;
  }
  output_ = Output::kNone;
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
  return {renderer_ != nullptr, play_start_};
}

std::vector<std::int16_t> OpenMptMusic::TakeRenderedAudio() {
  std::lock_guard lock(mutex_);
  return std::exchange(rendered_audio_, {});
}

}  // namespace vgashow
