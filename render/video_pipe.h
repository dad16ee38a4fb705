#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/music_rate.h"
#include "platform/stop_signal.h"

namespace vgashow {

// How a video is coded: H.264 and AAC in .mp4 or .mkv, VP9 and Opus in
// .webm, every frame's RGB exactly (FFV1, with FLAC) in .mkv, or an animated
// picture without sound: GIF (each frame with a 256-colour palette of its
// own) or lossless WebP.
enum class VideoContainer { kMp4, kMkv, kWebm, kLosslessMkv, kGif, kWebp };

// Whether the container holds the sound too.
bool CarriesSound(VideoContainer container);

// The container named by the file's extension (.mp4, .mkv, .webm, .gif,
// .webp, in any case); nullopt for any other.
std::optional<VideoContainer> ContainerOfPath(const std::filesystem::path& path);

// The first executable regular file called `name` in the folders of
// `search_path`, a PATH value (the program's own is read once, with its
// other settings). Empty and relative entries are skipped, so the answer
// never depends on the current directory; a name holding a '/' is not a
// program name and finds nothing, and neither does an empty search path.
std::optional<std::filesystem::path> FindProgramOnPath(std::string_view name,
                                                       std::string_view search_path);

// An ffmpeg process encoding raw RGB24 frames and 44,100 Hz stereo 16-bit
// sound into one video file of a VideoContainer; for one without sound the
// sound is dropped here. Frames go through one pipe and sound through another (fds 3 and 4 of
// the child). ffmpeg interleaves its inputs by time, so it may stop reading
// either pipe until the other catches up: sound is therefore queued here and
// written whenever its pipe has room, also while a frame waits for the video
// pipe, which keeps both sides moving. Write the sound up to a frame's time
// before the frame; the queue then stays short.
//
// A write error (ffmpeg ended early) throws std::runtime_error, and so does
// Finish when ffmpeg did not exit with 0; either way ffmpeg is reaped. Any
// call after Finish or a failure throws std::logic_error.
//
// The output file is kept only after Finish succeeds; a pipe destroyed before
// that, or one that failed, ends ffmpeg and removes the partial file. Writes
// never raise SIGPIPE in the process, whatever its signal settings. Not
// thread-safe: one thread feeds a pipe.
class VideoPipe {
 public:
  static constexpr int kAudioRate = kMusicRate;
  static constexpr int kAudioChannels = 2;

  // Starts `ffmpeg` (a path, not looked up) writing `output`, overwriting an
  // existing file. Throws std::runtime_error naming the program when it
  // cannot be started, std::invalid_argument for a size or rate below 1.
  VideoPipe(const std::filesystem::path& ffmpeg, const std::filesystem::path& output,
            VideoContainer container, int width, int height, int frames_per_second);
  // Without a successful Finish: closes the pipes, ends ffmpeg (SIGTERM, then
  // SIGKILL), reaps it and removes the output. Never throws.
  ~VideoPipe();
  VideoPipe(const VideoPipe&) = delete;
  VideoPipe& operator=(const VideoPipe&) = delete;

  // Queues `frames` interleaved stereo sample pairs and writes what the pipe
  // takes now. Never blocks.
  void WriteAudio(const std::int16_t* samples, std::size_t frames);
  // Writes one frame of FrameBytes() bytes, rows top to bottom, R G B per
  // pixel; returns once all of it is in the pipe, feeding queued sound
  // meanwhile.
  void WriteFrame(const std::uint8_t* rgb);
  // Writes the queued sound, closes the pipes and waits for ffmpeg to end.
  // An ffmpeg that exits with 0 but leaves no file of the container asked
  // for (empty, or without its first box or element) is a failure too.
  void Finish();

  // From now on every wait on ffmpeg (a full pipe, its end) also watches
  // `stop`: a request ends ffmpeg, removes the output and throws
  // std::runtime_error, so a stopped or stuck ffmpeg never holds the
  // program past a stop.
  void WatchStop(const StopSignal& stop) { stop_ = &stop; }

  std::size_t FrameBytes() const { return frame_bytes_; }
  // ffmpeg's process id; it stays valid as a number after ffmpeg is reaped.
  pid_t ProcessId() const { return pid_; }

 private:
  // Owns one descriptor.
  class Descriptor {
   public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    int Release();
    void Close();

   private:
    int fd_ = -1;
  };

  void RequireRunning() const;
  // Writes what the sound pipe takes now. Returns false on a write error,
  // with errno set.
  bool DrainAudio();
  bool AudioQueued() const { return audio_sent_ < audio_queue_.size(); }
  // Reaps ffmpeg, removes the output and throws std::runtime_error.
  [[noreturn]] void FailWriting(int error);
  // Closes the pipes, ends ffmpeg after `grace_ms` (SIGTERM, then SIGKILL)
  // unless it ends by itself, and returns its wait status.
  int Terminate(int grace_ms) noexcept;
  void RemoveOutput() noexcept;
  // poll() with the stop watched; returns poll's result, 0 on a timeout.
  int PollWatchingStop(pollfd* fds, nfds_t count);
  // Throws once a watched stop is requested.
  void ThrowIfStopped();
  // Whether the output holds the start of a file of container_.
  bool OutputLooksWhole(std::string& why) const;
  // ": " and the last line ffmpeg wrote on its standard error, or empty.
  std::string LastErrorLine() const;

  std::filesystem::path output_;
  VideoContainer container_ = VideoContainer::kMp4;
  const StopSignal* stop_ = nullptr;
  std::size_t frame_bytes_ = 0;
  pid_t pid_ = -1;
  bool running_ = false;
  Descriptor video_fd_;
  Descriptor audio_fd_;
  Descriptor errors_fd_;
  std::vector<std::uint8_t> audio_queue_;
  std::size_t audio_sent_ = 0;
};

}  // namespace vgashow
