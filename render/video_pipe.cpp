#include "render/video_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

#include "platform/error_text.h"

namespace vgashow {
namespace {

// The child's ends are moved to this number or above before the spawn, so
// that placing them on 3 and 4 never overwrites one with the other.
constexpr int kFirstFreeDescriptor = 5;
constexpr int kChildVideoDescriptor = 3;
constexpr int kChildAudioDescriptor = 4;

// Frames of the larger sizes are megabytes; a wider video pipe means fewer
// wake-ups per frame. The kernel may refuse, which only costs speed.
constexpr int kVideoPipeBytes = 1 << 20;

constexpr int kTerminateGraceMs = 1000;
// How often a wait on ffmpeg looks at the stop signal.
constexpr int kStopWatchMs = 50;
constexpr int kFailureGraceMs = 2000;

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status))
    return "ffmpeg failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  if (WIFSIGNALED(status)) {
    const int signo = WTERMSIG(status);
    const char* name = sigdescr_np(signo);
    return "ffmpeg was killed by signal " + std::to_string(signo) +
           (name != nullptr ? std::string(" (") + name + ")" : std::string());
  }
  return "ffmpeg ended with wait status " + std::to_string(status);
}

// Keeps SIGPIPE from the calling thread while it writes to the pipes, so a
// reader that went away shows as EPIPE and never ends the process; the
// process's signal dispositions stay untouched. A SIGPIPE our writes raised
// is taken off the pending set before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_mask_);
    was_pending_ = IsPending();
  }
  ~SigpipeBlock() {
    if (!was_pending_ && IsPending()) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  bool IsPending() const {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }

  sigset_t sigpipe_{};
  sigset_t previous_mask_{};
  bool was_pending_ = false;
};

// Owns posix_spawn's two helper objects.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

// The compatible codings: H.264 or VP9 in 4:2:0.
void AppendLossyCoding(std::vector<std::string>& arguments, VideoContainer container) {
  const auto append = [&arguments](std::initializer_list<const char*> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
  };
  // The colours are converted with the BT.709 matrix into the limited range
  // and tagged so (primaries, transfer, matrix, range): a player that
  // honours the tags shows the DAC's colours, and one that guesses from the
  // size guesses BT.709 at HD sizes anyway. The chroma of 4:2:0 is the plain
  // average of each 2x2 block (flags=area): at the default size a picture
  // pixel is 2x2 or 4x4 to 4x5 frame pixels on even columns, so the block at
  // its centre holds its own colour only, where the default bicubic filter
  // mixes in the neighbours' colours (docs/quality.md has the figures).
  append({"-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=area,format=yuv420p",
          "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
          "-color_range", "tv"});
  switch (container) {
    case VideoContainer::kMp4:
    case VideoContainer::kMkv:
      // Pixel art: -tune animation (more reference frames, lighter
      // deblocking) keeps the hard pixel edges. What moves a picture pixel's
      // colour away from the DAC's is the quantisation (coded losslessly,
      // none does): the chroma is coded 12 steps finer than the luma, and
      // deblocking, psychovisual rate-distortion and adaptive quantisation,
      // which each trade a flat colour's accuracy for the look of texture,
      // are off. scripts/measure-video.sh measures how close the colours
      // stay and how large the file is (docs/quality.md).
      append({"-c:v", "libx264", "-preset", "medium", "-tune", "animation", "-crf", "18",
              "-x264-params", "no-deblock=1:chroma-qp-offset=-12:psy-rd=0,0:aq-mode=0", "-c:a",
              "aac", "-b:a", "192k"});
      if (container == VideoContainer::kMp4) {
        append({"-movflags", "+faststart", "-f", "mp4"});
      } else {
        append({"-f", "matroska"});
      }
      break;
    case VideoContainer::kWebm:
      append({"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "realtime", "-cpu-used",
              "8", "-row-mt", "1", "-c:a", "libopus", "-b:a", "160k", "-f", "webm"});
      break;
    default:
      break;
  }
}

// One list, read top to bottom as the command line it makes; most of its
// length is the reasons for the choices.
std::vector<std::string> FfmpegArguments(  // NOLINT(readability-function-size)
    const std::filesystem::path& ffmpeg, const std::string& output, VideoContainer container,
    int width, int height, int frames_per_second) {
  // The samples are the host's int16_t, in its byte order.
  const char* sample_format = std::endian::native == std::endian::big ? "s16be" : "s16le";
  std::vector<std::string> arguments = {
      ffmpeg.string(),
      "-nostdin",
      "-hide_banner",
      "-loglevel",
      "error",
      // Opening an input would otherwise wait for its first packet, and
      // ffmpeg opens its inputs one after the other before it reads either
      // freely: a sound packet is 4096 samples, more than one frame's worth,
      // so opening the sound input would wait for sound that only comes
      // after frames the full video pipe no longer takes.
      "-max_ts_probe",
      "0",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "rgb24",
      "-s",
      std::to_string(width) + "x" + std::to_string(height),
      "-r",
      std::to_string(frames_per_second),
      "-i",
      "pipe:" + std::to_string(kChildVideoDescriptor),
      "-max_ts_probe",
      "0",
      "-f",
      sample_format,
      "-ar",
      std::to_string(VideoPipe::kAudioRate),
      "-ac",
      std::to_string(VideoPipe::kAudioChannels),
      "-i",
      "pipe:" + std::to_string(kChildAudioDescriptor),
      "-map",
      "0:v:0",
  };
  const auto append = [&arguments](std::initializer_list<const char*> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
  };
  if (CarriesSound(container)) append({"-map", "1:a:0"});
  switch (container) {
    case VideoContainer::kLosslessMkv:
      // FFV1 codes the RGB planes themselves, with no colour conversion at
      // all, so every decoded frame is the renderer's frame to the bit. FLAC
      // blocks are cut to AAC's 1,024 samples: with the default 4,608 ffmpeg
      // waits for sound that the renderer sends only after frames the full
      // video pipe no longer takes.
      append({"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-g", "1", "-c:a", "flac",
              "-frame_size", "1024", "-f", "matroska"});
      break;
    case VideoContainer::kGif:
      // The renderer writes a GIF itself, each frame with its own DAC.
      throw std::logic_error("a GIF is not written through ffmpeg");
    case VideoContainer::kWebp:
      append({"-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0", "-f", "webp"});
      break;
    case VideoContainer::kMp4:
    case VideoContainer::kMkv:
    case VideoContainer::kWebm:
      AppendLossyCoding(arguments, container);
      break;
  }
  arguments.push_back("-y");
  arguments.push_back(output);
  return arguments;
}

// `fd` moved to kFirstFreeDescriptor or above, close-on-exec, where the
// spawn's dup2s onto the child's own descriptors cannot overwrite it; -1
// when it was -1 or cannot be moved, with errno telling why.
int AboveChildDescriptors(int fd) {
  if (fd < 0 || fd >= kFirstFreeDescriptor) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

// A pipe whose read end (for the child) sits at kFirstFreeDescriptor or above
// and whose write end (ours) does not block. Both ends are close-on-exec; the
// spawn's dup2 clears that flag on the child's copy only.
std::pair<int, int> OpenPipe() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot open a pipe to ffmpeg: " + ErrorText(errno));
  }
  const int read_end = AboveChildDescriptors(ends[0]);
  const int error = errno;
  if (read_end < 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
    const int failure = read_end < 0 ? error : errno;
    if (read_end >= 0) close(read_end);
    close(ends[1]);
    throw std::runtime_error("cannot open a pipe to ffmpeg: " + ErrorText(failure));
  }
  return {read_end, ends[1]};
}

// Waits up to `timeout_ms` for the child to end; returns whether it did.
bool AwaitExit(pid_t pid, int timeout_ms, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return true;
    if (reaped < 0 && errno != EINTR) {
      // Not our child any more: nothing is left to wait for.
      status = 0;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int WaitBlocking(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

}  // namespace

std::optional<VideoContainer> ContainerOfPath(const std::filesystem::path& path) {
  const std::string extension = Lowercase(path.extension().string());
  if (extension == ".mp4") return VideoContainer::kMp4;
  if (extension == ".mkv") return VideoContainer::kMkv;
  if (extension == ".webm") return VideoContainer::kWebm;
  if (extension == ".gif") return VideoContainer::kGif;
  if (extension == ".webp") return VideoContainer::kWebp;
  return std::nullopt;
}

bool CarriesSound(VideoContainer container) {
  return container != VideoContainer::kGif && container != VideoContainer::kWebp;
}

std::optional<std::filesystem::path> FindProgramOnPath(std::string_view name,
                                                       std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view folders = search_path;
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

VideoPipe::Descriptor& VideoPipe::Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int VideoPipe::Descriptor::Release() {
  return std::exchange(fd_, -1);
}

void VideoPipe::Descriptor::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

VideoPipe::VideoPipe(const std::filesystem::path& ffmpeg, const std::filesystem::path& output,
                     VideoContainer container, int width, int height, int frames_per_second) {
  if (width < 1 || height < 1 || frames_per_second < 1) {
    throw std::invalid_argument("video size and frame rate must be positive");
  }
  if (output.empty()) throw std::invalid_argument("no video output file given");
  // ffmpeg gets the output as an absolute path, so a name that starts with
  // '-' or holds a ':' is never read as an option or a protocol.
  output_ = std::filesystem::absolute(output);
  container_ = container;
  frame_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;

  const auto [video_read, video_write] = OpenPipe();
  Descriptor child_video(video_read);
  video_fd_ = Descriptor(video_write);
  const auto [audio_read, audio_write] = OpenPipe();
  Descriptor child_audio(audio_read);
  audio_fd_ = Descriptor(audio_write);
  fcntl(video_fd_.Get(), F_SETPIPE_SZ, kVideoPipeBytes);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, child_video.Get(), kChildVideoDescriptor);
  posix_spawn_file_actions_adddup2(&setup.actions, child_audio.Get(), kChildAudioDescriptor);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // ffmpeg's words go to a file in memory: on a failure its last line is
  // the reason given, in the one line the renderer says.
  errors_fd_ = Descriptor(AboveChildDescriptors(memfd_create("ffmpeg-errors", MFD_CLOEXEC)));
  if (errors_fd_.Get() >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, errors_fd_.Get(), STDERR_FILENO);
  }
  // ffmpeg starts with no signal blocked: the show blocks SIGINT and SIGTERM
  // in every thread, and a blocked SIGTERM would not end ffmpeg. It runs in
  // a process group of its own, so Ctrl+C at the terminal reaches only the
  // renderer, which then ends ffmpeg itself: the pipes never break under it.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  const std::vector<std::string> arguments =
      FfmpegArguments(ffmpeg, output_.string(), container, width, height, frames_per_second);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const int error =
      posix_spawn(&pid_, ffmpeg.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + ffmpeg.string() + ": " + ErrorText(error));
  }
  running_ = true;
  // Without sound in the file, ffmpeg reads its sound input to an empty end.
  if (!CarriesSound(container)) audio_fd_.Close();
}

VideoPipe::~VideoPipe() {
  if (!running_) return;
  Terminate(0);
  RemoveOutput();
}

void VideoPipe::RequireRunning() const {
  if (!running_) throw std::logic_error("the video pipe is finished");
}

void VideoPipe::WriteAudio(const std::int16_t* samples, std::size_t frames) {
  RequireRunning();
  if (audio_fd_.Get() < 0) return;
  const std::size_t bytes = frames * kAudioChannels * sizeof(std::int16_t);
  if (audio_sent_ == audio_queue_.size()) {
    audio_queue_.clear();
    audio_sent_ = 0;
  }
  const auto* first = reinterpret_cast<const std::uint8_t*>(samples);
  audio_queue_.insert(audio_queue_.end(), first, first + bytes);
  SigpipeBlock block;
  if (!DrainAudio()) FailWriting(errno);
}

void VideoPipe::WriteFrame(const std::uint8_t* rgb) {
  RequireRunning();
  SigpipeBlock block;
  std::size_t written = 0;
  while (written < frame_bytes_) {
    pollfd fds[2] = {{video_fd_.Get(), POLLOUT, 0}, {audio_fd_.Get(), POLLOUT, 0}};
    const nfds_t count = AudioQueued() ? 2 : 1;
    const int ready = PollWatchingStop(fds, count);
    if (ready < 0) {
      if (errno == EINTR) continue;
      FailWriting(errno);
    }
    if (ready == 0) continue;
    // An error or hang-up shows in the write that follows, as EPIPE.
    if (count == 2 && fds[1].revents != 0 && !DrainAudio()) FailWriting(errno);
    if (fds[0].revents == 0) continue;
    const ssize_t result = write(video_fd_.Get(), rgb + written, frame_bytes_ - written);
    if (result < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      FailWriting(errno);
    }
    written += static_cast<std::size_t>(result);
  }
  // Leave the pipe room for sound that arrives before the next frame.
  if (AudioQueued() && !DrainAudio()) FailWriting(errno);
}

bool VideoPipe::DrainAudio() {
  while (AudioQueued()) {
    const ssize_t result = write(audio_fd_.Get(), audio_queue_.data() + audio_sent_,
                                 audio_queue_.size() - audio_sent_);
    if (result < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    audio_sent_ += static_cast<std::size_t>(result);
  }
  return true;
}

void VideoPipe::Finish() {
  RequireRunning();
  {
    SigpipeBlock block;
    // With the video at its end ffmpeg reads the rest of the sound freely.
    video_fd_.Close();
    while (AudioQueued()) {
      pollfd fd{audio_fd_.Get(), POLLOUT, 0};
      const int ready = PollWatchingStop(&fd, 1);
      if (ready < 0 && errno != EINTR) FailWriting(errno);
      if (ready > 0 && !DrainAudio()) FailWriting(errno);
    }
    audio_fd_.Close();
  }
  int status = 0;
  if (stop_ == nullptr) {
    status = WaitBlocking(pid_);
  } else {
    while (!AwaitExit(pid_, kStopWatchMs, status)) ThrowIfStopped();
  }
  running_ = false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    RemoveOutput();
    throw std::runtime_error(DescribeStatus(status) + LastErrorLine());
  }
  std::string why;
  if (!OutputLooksWhole(why)) {
    RemoveOutput();
    throw std::runtime_error("ffmpeg exited with 0 but " + why);
  }
}

int VideoPipe::PollWatchingStop(pollfd* fds, nfds_t count) {
  if (stop_ == nullptr) return poll(fds, count, -1);
  ThrowIfStopped();
  const int ready = poll(fds, count, kStopWatchMs);
  const int error = errno;
  ThrowIfStopped();
  errno = error;
  return ready;
}

void VideoPipe::ThrowIfStopped() {
  if (stop_ == nullptr || !stop_->Requested()) return;
  Terminate(0);
  RemoveOutput();
  throw std::runtime_error("stopped while ffmpeg was writing");
}

bool VideoPipe::OutputLooksWhole(std::string& why) const {
  const int fd = open(output_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = "left no file: " + ErrorText(errno);
    return false;
  }
  struct stat info {};
  std::uint8_t head[64] = {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t got = regular ? pread(fd, head, sizeof head, 0) : -1;
  close(fd);
  if (!regular || got <= 0) {
    why = "left an empty file";
    return false;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(head), static_cast<std::size_t>(got));
  bool whole = false;
  const char* kind = "";
  switch (container_) {
    case VideoContainer::kMp4:
      // An MP4 file starts with its "ftyp" box: 4 bytes of size, then the type.
      kind = "MP4";
      whole = bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp";
      break;
    case VideoContainer::kMkv:
    case VideoContainer::kLosslessMkv:
    case VideoContainer::kWebm: {
      // Matroska and WebM start with the EBML header element, whose DocType
      // names which of the two the file is.
      const bool webm = container_ == VideoContainer::kWebm;
      kind = webm ? "WebM" : "Matroska";
      whole = bytes.size() >= 4 && bytes.substr(0, 4) == "\x1A\x45\xDF\xA3" &&
              bytes.find(webm ? "webm" : "matroska") != std::string_view::npos;
      break;
    }
    case VideoContainer::kGif:
      // Never ffmpeg's output (see the codings).
      break;
    case VideoContainer::kWebp:
      // A RIFF file of form type "WEBP".
      kind = "WebP";
      whole = bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
      break;
  }
  if (!whole) why = std::string("the file it left is no ") + kind + " video";
  return whole;
}

std::string VideoPipe::LastErrorLine() const {
  if (errors_fd_.Get() < 0) return {};
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(errors_fd_.Get(), chunk, sizeof chunk, at);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t start = text.find_last_of("\r\n");
  const std::string line = start == std::string::npos ? text : text.substr(start + 1);
  return line.empty() ? std::string() : ": " + line;
}

void VideoPipe::FailWriting(int error) {
  // ffmpeg has usually ended already when its pipe breaks; with both pipes
  // closed it ends by itself soon in any case.
  const int status = Terminate(kFailureGraceMs);
  running_ = false;
  RemoveOutput();
  // When ffmpeg ended by itself (a full disk), why it did is the news, not
  // the pipe that broke behind it.
  const std::string reason = LastErrorLine();
  if (!reason.empty() || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
    throw std::runtime_error(DescribeStatus(status) + reason);
  }
  throw std::runtime_error("cannot write to ffmpeg: " + ErrorText(error) + "; " +
                           DescribeStatus(status));
}

int VideoPipe::Terminate(int grace_ms) noexcept {
  video_fd_.Close();
  audio_fd_.Close();
  running_ = false;
  int status = 0;
  if (AwaitExit(pid_, grace_ms, status)) return status;
  kill(pid_, SIGTERM);
  // A stopped ffmpeg takes the SIGTERM only once it runs again.
  kill(pid_, SIGCONT);
  if (AwaitExit(pid_, kTerminateGraceMs, status)) return status;
  kill(pid_, SIGKILL);
  return WaitBlocking(pid_);
}

void VideoPipe::RemoveOutput() noexcept {
  // Only a file of ffmpeg's own making goes: never a device or a fifo that
  // the output named.
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(output_, error))) {
    std::filesystem::remove(output_, error);
  }
}

}  // namespace vgashow
