#include "music/openmpt_music.h"

#include <filesystem>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "music/module_check.h"
#include "music/module_file.h"
#include "music/row_scan.h"
#include "platform/console.h"
#include "platform/stop_signal.h"

namespace vgashow {

OpenMptMusic::OpenMptMusic(Clock& clock, Console* notes, SoundOutputOpener open_output,
                           StopSignal* stop)
    : clock_(clock),
      notes_(notes),
      open_output_(std::move(open_output)),
      live_(
          clock, [this](const std::string& text) { Note(text); }, stop) {}

OpenMptMusic::~OpenMptMusic() {
  MusicClose();
}

void OpenMptMusic::Note(const std::string& text) {
  const std::string line = "vgashow: " + text;
  if (notes_ != nullptr) {
    notes_->WriteNote(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void OpenMptMusic::MusicInit() {
  if (mode_ != Mode::kNone) return;
  if (clock_.IsVirtual()) {
    mode_ = Mode::kVirtual;
    return;
  }
  live_.Open(open_output_);
  mode_ = Mode::kLive;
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
  const ModuleHandle handle = modules_.Add(std::move(loaded));
  if (prerendered) prerendered_module_ = handle;
  return handle;
}

void OpenMptMusic::MusicPlayModule(ModuleHandle module) {
  LoadedModule& loaded = modules_.At(module);
  if (mode_ == Mode::kNone) throw MusicError("Music system not initialized");
  StopPlaying();
  // A silent start whose play was rendered ahead goes on with it.
  if (!TakePrerenderedPlay(module)) {
    try {
      loaded.PrepareToPlay();
    } catch (const std::exception& error) {
      throw MusicError(error.what());
    }
    silent_tail_.Clear();
    // On the output's thread once it plays.
    play_ =
        MakePlay(loaded.Module(), silent_.Row(),
                 [this](std::int64_t frame, const MusicInfo& info) { TellObserver(frame, info); });
  }
  on_clock_.ClearAudio();
  {
    std::lock_guard lock(mutex_);
    play_state_ = {true, clock_.Now()};
    play_clock_.start = play_state_.start;
  }
  silent_.Begin(mode_ == Mode::kLive);
  modules_.Plays(module);
  if (mode_ != Mode::kLive || silent_.Silent()) return;
  live_.Start(*play_.renderer);
  live_.WaitUntilHeard(0);
}

void OpenMptMusic::TellObserver(std::int64_t frame, const MusicInfo& info) {
  std::lock_guard lock(mutex_);
  if (row_observer_) row_observer_(frame, info);
}

std::int64_t OpenMptMusic::QueriedFrameNow() {
  if (!RendersOnTheClock()) return live_.HeardFrameNow(*play_.renderer);
  return on_clock_.FrameNow(play_, play_clock_, clock_.Now(), SilentTail());
}

MusicInfo OpenMptMusic::MusicGetInfo() {
  if (!play_) return {};
  const MusicInfo info = play_.rows->QueryAt(QueriedFrameNow());
  last_info_.store((std::uint32_t{info.Position} << 16) | info.Row, std::memory_order_relaxed);
  return info;
}

std::optional<PlayProgress> OpenMptMusic::Progress() {
  if (!play_ || modules_.Playing() == kNoModule) return std::nullopt;
  const std::int64_t frame = QueriedFrameNow();
  const LoadedModule& module = modules_.At(modules_.Playing());
  PlayProgress progress;
  progress.pass_rows = module.PassRows();
  progress.told = module.Note().has_value();
  progress.virtual_clock = mode_ == Mode::kVirtual;
  const std::int64_t end = play_.renderer->EndFrame();
  progress.ended = end >= 0 && frame >= end;
  progress.rows = play_.rows->StartsBy(frame);
  return progress;
}

ClockTime OpenMptMusic::NextRowChange() {
  if (!play_) return clock_.Now() + Milliseconds(1);
  if (RendersOnTheClock()) {
    return on_clock_.NextRowChange(play_, play_clock_, clock_.Now(), SilentTail());
  }
  return live_.NextRowChange(*play_.rows, *play_.renderer);
}

std::optional<std::int64_t> OpenMptMusic::HeardFrameAt(ClockTime at) {
  if (mode_ != Mode::kLive || !play_) return std::nullopt;
  return live_.HeardFrameAt(at);
}

std::optional<ClockTime> OpenMptMusic::HeardTimeOf(std::int64_t frame) {
  if (mode_ != Mode::kLive || !play_) return std::nullopt;
  return live_.HeardTimeOf(frame);
}

void OpenMptMusic::StopPlaying() {
  modules_.StopPlay([this] { EndPlay(); });
}

// The output stops before the play it renders goes.
void OpenMptMusic::EndPlay() {
  silent_.Stop();
  live_.Stop();
  lead_in_.reset();
  play_ = ModulePlay{};
  std::lock_guard lock(mutex_);
  play_state_.playing = false;
}

void OpenMptMusic::MusicStopModule(ModuleHandle module) {
  modules_.Stop(module, [this] { EndPlay(); });
}

void OpenMptMusic::MusicFreeModule(ModuleHandle module) {
  modules_.Free(module, [this] { EndPlay(); });
}

void OpenMptMusic::MusicClose() {
  StopPrerender();
  modules_.Close([this] { EndPlay(); });
  live_.Close();
  mode_ = Mode::kNone;
}

void OpenMptMusic::SetPaused(bool paused) {
  live_.SetPaused(paused);
}

void OpenMptMusic::SetScreenDelay(ScreenDelay delay) {
  live_.SetScreenDelay(std::move(delay));
}

MusicInfo OpenMptMusic::LastInfo() const {
  const std::uint32_t packed = last_info_.load(std::memory_order_relaxed);
  return {static_cast<std::uint16_t>(packed >> 16), static_cast<std::uint16_t>(packed & 0xFFFF)};
}

void OpenMptMusic::ObserveRows(RowObserver observer) {
  std::lock_guard lock(mutex_);
  row_observer_ = std::move(observer);
}

OpenMptMusic::PlayState OpenMptMusic::Play() {
  std::lock_guard lock(mutex_);
  return play_state_;
}

std::vector<std::int16_t> OpenMptMusic::TakeRenderedAudio() {
  return on_clock_.TakeAudio();
}

}  // namespace vgashow
