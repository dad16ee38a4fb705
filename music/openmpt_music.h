#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "music/music_system.h"
#include "music/row_timeline.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"

namespace vgashow {

class Console;
class LoadedModule;
class ModuleRenderer;

// The music system over libopenmpt: endless play, no dither, 44,100 Hz
// stereo 16-bit.
//
// On the real clock the sound goes out through an SDL audio callback. Each
// callback renders the next device buffer and notes when it was handed
// over, and the renderer records the frame at which each (order, row)
// starts. A query maps the present moment, less the device latency, onto
// that record, so it reports the row being heard. SDL does not tell the
// latency: it starts as one device buffer, and where the sound goes to a
// PulseAudio server (or PipeWire's PulseAudio interface) a thread asks the
// server how much of it is queued and takes the latency from its answers.
// With no usable sound device a thread hands buffers over on the same
// schedule and the music plays silently on the same timeline.
//
// On a virtual clock no device is opened: the module is rendered lazily up
// to the virtual now, and a query reports the row of the frame at that
// moment exactly.
class OpenMptMusic final : public MusicSystem {
 public:
  // Largest device buffer asked for, in frames.
  static constexpr int kDeviceFrames = 1024;

  // Notes for the user (no sound device, an order list that never reaches
  // a position the show waits for) go to `notes` when given, otherwise to
  // standard error.
  explicit OpenMptMusic(Clock& clock, Console* notes = nullptr);
  ~OpenMptMusic() override;
  OpenMptMusic(const OpenMptMusic&) = delete;
  OpenMptMusic& operator=(const OpenMptMusic&) = delete;

  void MusicSetDefaults() override;
  void MusicInit() override;
  ModuleHandle MusicLoadModule(const char* file_name) override;
  void MusicPlayModule(ModuleHandle module) override;
  MusicInfo MusicGetInfo() override;
  ClockTime NextRowChange() override;
  void MusicStopModule(ModuleHandle module) override;
  void MusicFreeModule(ModuleHandle module) override;
  void MusicClose() override;

  // Virtual clock: asks the player to keep what it renders, for a caller
  // that writes the sound track (off by default, so nothing piles up).
  void KeepRenderedAudio(bool keep) { keep_audio_ = keep; }
  // Virtual clock: every frame rendered since the last call, interleaved
  // stereo 16-bit at 44,100 Hz, continuing from frame 0 of the play. The
  // player renders up to the clock's now and, when asked for the next row
  // change, on to that row's start, so the sound may run a little ahead of
  // the clock; the caller cuts it to the length it needs.
  std::vector<std::int16_t> TakeRenderedAudio();
  // Virtual clock: told of every row start as the player finds it, with its
  // frame counted from the play's frame 0 (heard at PlayStart()). Rows are
  // found ahead of the clock, in order. Called with the player's lock held:
  // the observer must not call back into the music system.
  using RowObserver = std::function<void(std::int64_t frame, const MusicInfo& info)>;
  void ObserveRows(RowObserver observer);
  // When frame 0 of the module playing now was heard; false in `playing`
  // when none plays.
  struct PlayState {
    bool playing = false;
    ClockTime start{0};
  };
  PlayState Play();

  // Sound is going out through a device (false: silent or virtual).
  bool HasDevice() const { return device_ != 0; }
  // One device buffer handed over: when, the first frame it holds and how
  // many. Called on the audio thread, for measurements.
  using BufferObserver =
      std::function<void(ClockTime handed_at, std::int64_t first_frame, int frames)>;
  void ObserveBuffers(BufferObserver observer);
  // How long after a buffer is handed over its first frame is heard: one
  // device buffer until the sound server has told more.
  ClockTime Latency() const { return ClockTime{latency_ns_.load(std::memory_order_relaxed)}; }
  // How long a picture published now takes to reach the screen (the
  // display's own figure). With one set, Position and Row on a device are
  // those heard when a picture published now is seen, and waits end that
  // much before their row is heard, so that picture and sound meet.
  using ScreenDelay = std::function<ClockTime()>;
  void SetScreenDelay(ScreenDelay delay);
  // The sound goes to a PulseAudio server, whose latency is asked for.
  bool AsksServerLatency() const { return server_latency_; }

 private:
  enum class Output { kNone, kDevice, kSilent, kVirtual };

  // When a device buffer was handed over, and which frame started it.
  struct Handover {
    ClockTime at{0};
    std::int64_t first_frame = 0;
    int frames = 0;
    bool valid = false;
  };

  static void AudioCallback(void* self, std::uint8_t* stream, int length);
  void FillDeviceBuffer(std::int16_t* samples, int frames, ClockTime now);
  void RunSilentOutput();
  void StopSilentOutput();
  void RunLatencyProbe();
  // The newest handover once it is no older than `earliest`; nothing when
  // the probe is told to stop first.
  std::optional<Handover> WaitForHandoverFrom(ClockTime earliest);
  void StopLatencyProbe();
  void StopPlaying();
  LoadedModule& ModuleAt(ModuleHandle module);
  void RenderVirtualTo(std::int64_t frames);
  // Real clock, with mutex_ held: the frame being heard at `now`.
  std::int64_t HeardFrame(ClockTime now);
  // With mutex_ held: the screen delay now, 0 without one.
  ClockTime ScreenDelayNow() const;
  void Note(const std::string& text);

  Clock& clock_;
  Console* notes_ = nullptr;
  Output output_ = Output::kNone;
  std::uint32_t device_ = 0;  // SDL_AudioDeviceID
  bool audio_subsystem_ = false;
  int device_frames_ = kDeviceFrames;
  bool server_latency_ = false;
  std::atomic<std::int64_t> latency_ns_{SpanOf(kDeviceFrames).count()};

  std::vector<std::unique_ptr<LoadedModule>> modules_;
  ModuleHandle playing_ = kNoModule;

  // Shared with the audio thread or the silent-output thread.
  std::mutex mutex_;
  std::unique_ptr<ModuleRenderer> renderer_;
  RowTimeline timeline_;
  Handover handover_;
  std::condition_variable handed_over_;
  std::int64_t heard_frame_ = 0;
  BufferObserver observer_;
  RowObserver row_observer_;
  ScreenDelay screen_delay_;

  ClockTime play_start_{0};
  bool keep_audio_ = false;
  std::vector<std::int16_t> rendered_audio_;

  std::unique_ptr<StopSignal> silent_stop_;
  std::thread silent_thread_;
  std::unique_ptr<StopSignal> probe_stop_;
  std::thread probe_thread_;
};

}  // namespace vgashow
