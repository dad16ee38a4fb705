/*
 * Runs VideoPipe against a real ffmpeg and judges the files it leaves. The fixture finds ffmpeg
 * and ffprobe or skips the test. FeedClip writes sound and then frames, the test calls Finish, and
 * Probe and the Decode methods read the result back through RunProgram, which starts programs
 * without a shell. Other tests make ffmpeg fail, drop a pipe halfway or use awkward file names,
 * and check that no process and no partial video stay behind. The last two cover the choice of
 * container by extension and the search along PATH.
 */
#include "render/video_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this. RunProgram hands it on, so that a child gets the
// test's own environment.
extern char** environ;

namespace vgashow {
namespace {

namespace fs = std::filesystem;

using Rgb = std::array<std::uint8_t, 3>;

// A fresh folder under the system's temporary folder, removed afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "vgashow-video-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so it needs the string's own buffer. If it
    // fails, the constructor throws, the destructor does not run and nothing is removed.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    // With an error code, remove_all reports a failure there and does not throw out of the
    // destructor.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  // A copy would remove the same folder a second time, or while the other still uses it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The test's own PATH, as the renderer reads it with its settings.
std::string ProgramPath() {
  const char* path = std::getenv("PATH");
  // getenv gives null when PATH is not set, and a std::string must not be made from null.
  return path != nullptr ? path : "";
}

// Works in another folder for one scope.
class ScopedWorkingFolder {
 public:
  // The old folder is saved before the change. The working folder belongs to the whole process, so
  // declare this after the TemporaryFolder it enters: it then goes back before that folder is
  // removed.
  explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedWorkingFolder() {
    std::error_code error;
    fs::current_path(previous_, error);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  fs::path previous_;
};

// `status` is the raw wait status, where 0 means an exit with code 0. It stays -1 when the program
// could not be started, so a check against 0 fails then too.
struct ProgramResult {
  int status = -1;
  std::string output;
};

// Runs a program with fixed arguments, no shell, and collects its standard
// output.
ProgramResult RunProgram(const std::vector<std::string>& arguments) {
  int out[2] = {-1, -1};
  // Close-on-exec keeps both ends of the pipe out of the child. The copy that dup2 puts on
  // standard output does not inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  // posix_spawn takes char* for historical reasons but does not change the texts, and `arguments`
  // outlives the call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be a path. It returns the error
  // number itself and does not report through errno.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // As long as this process held the writing end open, the loop below would never see the end of
  // the output.
  close(out[1]);
  ProgramResult result;
  if (error != 0) {
    close(out[0]);
    return result;
  }
  char buffer[1 << 16];
  // The output is read to its end before the wait. A decoded clip is 64 * 48 * 3 * 45 = 414720
  // bytes, more than a pipe holds by default, and the child would block on writing while we waited
  // for it.
  for (;;) {
    const ssize_t count = read(out[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(count));
  }
  close(out[0]);
  // The empty body is meant: a wait broken off by a signal is simply started again.
  while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

// True when `pid` is neither running as our child nor waiting to be reaped.
bool IsReaped(pid_t pid) {
  int status = 0;
  errno = 0;
  // With WNOHANG, waitpid gives 0 for a running child and its pid for one waiting to be reaped.
  // Only a child already reaped gives ECHILD. Asking about a waiting one reaps it, so ask once.
  return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Interleaved stereo samples of a sine tone from sample `first` on.
std::vector<std::int16_t> Tone(std::size_t first, std::size_t frames, double hertz) {
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t n = 0; n < frames; ++n) {
    // Time counts from the start of the clip and not of the piece, so pieces made one after
    // another join without a jump in the wave.
    const double t = static_cast<double>(first + n) / VideoPipe::kAudioRate;
    const auto value =
        static_cast<std::int16_t>(8000.0 * std::sin(2 * std::numbers::pi * hertz * t));
    // Both channels carry the same value, so mixing down to mono in DecodeAudio leaves the tone as
    // it was.
    samples[2 * n] = value;
    samples[2 * n + 1] = value;
  }
  return samples;
}

constexpr double kToneHertz = 440.0;

// How a clip feeds its sound: a frame's worth before each frame, as a
// renderer does, or all of it before the first frame.
enum class AudioFeed { kPerFrame, kAllAhead };

// The defaults give 45 frames at 30 a second, which is 1.5 seconds, the length that the container
// test expects.
struct Clip {
  int width = 64;
  int height = 48;
  int frames_per_second = 30;
  int frames = 45;
  AudioFeed feed = AudioFeed::kPerFrame;
};

// The colour of each frame of the test clips: it changes every 15 frames.
Rgb ColourOfFrame(int frame) {
  static constexpr std::array<Rgb, 3> kColours = {{{200, 40, 40}, {40, 200, 40}, {40, 40, 200}}};
  // Frames 0 to 14 are red, 15 to 29 green and 30 to 44 blue, and frame 45 would be red again. A
  // frame lost or doubled shifts a change of colour.
  return kColours[static_cast<std::size_t>(frame / 15) % kColours.size()];
}

// Counted from the start of the clip and rounded down once. The sound of a single frame is the
// difference of two such totals, so the pieces add up to the whole even when the rate does not
// divide evenly.
std::size_t AudioFramesBefore(const Clip& clip, int frame) {
  return static_cast<std::size_t>(frame) * VideoPipe::kAudioRate /
         static_cast<std::size_t>(clip.frames_per_second);
}

// Feeds a whole clip of flat colours and a tone, without finishing.
void FeedClip(VideoPipe& pipe, const Clip& clip) {
  std::vector<std::uint8_t> rgb(pipe.FrameBytes());
  const std::size_t total_audio = AudioFramesBefore(clip, clip.frames);
  // The total is the same as when fed frame by frame; only the order of the calls differs.
  if (clip.feed == AudioFeed::kAllAhead) {
    const std::vector<std::int16_t> tone = Tone(0, total_audio, kToneHertz);
    pipe.WriteAudio(tone.data(), total_audio);
  }
  for (int frame = 0; frame < clip.frames; ++frame) {
    if (clip.feed == AudioFeed::kPerFrame) {
      const std::size_t from = AudioFramesBefore(clip, frame);
      const std::size_t to = AudioFramesBefore(clip, frame + 1);
      const std::vector<std::int16_t> tone = Tone(from, to - from, kToneHertz);
      // The sound of a frame goes in before its picture, the order in which a renderer would
      // deliver it.
      pipe.WriteAudio(tone.data(), to - from);
    }
    const Rgb colour = ColourOfFrame(frame);
    for (std::size_t n = 0; n < rgb.size(); n += 3) {
      rgb[n] = colour[0];
      rgb[n + 1] = colour[1];
      rgb[n + 2] = colour[2];
    }
    pipe.WriteFrame(rgb.data());
  }
}

class VideoPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto ffmpeg = FindProgramOnPath("ffmpeg", ProgramPath());
    const auto ffprobe = FindProgramOnPath("ffprobe", ProgramPath());
    // A skip in SetUp also keeps the test body from running, so the tests can count on both paths
    // being set.
    if (!ffmpeg || !ffprobe) GTEST_SKIP() << "ffmpeg and ffprobe are not on PATH";
    ffmpeg_ = *ffmpeg;
    ffprobe_ = *ffprobe;
  }

  // One stream's field, or the container's duration with `stream` empty.
  std::string Probe(const fs::path& file, const std::string& stream, const std::string& entry) {
    std::vector<std::string> arguments = {ffprobe_.string(), "-v", "error"};
    if (stream.empty()) {
      arguments.insert(arguments.end(), {"-show_entries", "format=" + entry});
    } else {
      // nb_read_packets is filled in only when ffprobe counts the packets, so that is asked for
      // with every stream field.
      arguments.insert(arguments.end(), {"-count_packets", "-select_streams", stream,
                                         "-show_entries", "stream=" + entry});
    }
    // Leaves the bare value, without section headers or the field's name, so the caller can
    // compare or convert it directly.
    arguments.insert(arguments.end(), {"-of", "default=noprint_wrappers=1:nokey=1", file.string()});
    const ProgramResult result = RunProgram(arguments);
    EXPECT_EQ(result.status, 0) << "ffprobe " << file;
    std::string value = result.output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }

  // Every frame of the file's video, decoded to RGB24.
  // The frames as RGB, converted as a player that honours the file's colour
  // tags converts them (matrix and range as tagged).
  std::vector<std::uint8_t> DecodeVideo(const fs::path& file) {
    // Read from the file and not assumed, so that a wrong tag shows up as wrong colours in the
    // decoded frames.
    const std::string matrix = Probe(file, "v:0", "color_space");
    const std::string range = Probe(file, "v:0", "color_range");
    const ProgramResult result =
        RunProgram({ffmpeg_.string(), "-nostdin", "-v", "error", "-i", file.string(), "-map",
                    "0:v:0", "-fps_mode", "passthrough", "-vf",
                    "scale=in_color_matrix=" + matrix + ":in_range=" + range + ",format=rgb24",
                    "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    EXPECT_EQ(result.status, 0) << "decoding " << file;
    return {result.output.begin(), result.output.end()};
  }

  // The file's sound, decoded to mono 16-bit at the pipe's rate.
  std::vector<std::int16_t> DecodeAudio(const fs::path& file) {
    const ProgramResult result = RunProgram(
        {ffmpeg_.string(), "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f",
         "s16le", "-ac", "1", "-ar", std::to_string(VideoPipe::kAudioRate), "pipe:1"});
    EXPECT_EQ(result.status, 0) << "decoding " << file;
    std::vector<std::int16_t> samples(result.output.size() / 2);
    for (std::size_t n = 0; n < samples.size(); ++n) {
      // The low byte comes first. Without the casts to unsigned, a negative char would spread its
      // sign over the upper bits. The bytes C0 E0 give 0xE0C0, which is -8000.
      samples[n] =
          static_cast<std::int16_t>(static_cast<std::uint8_t>(result.output[2 * n]) |
                                    static_cast<std::uint8_t>(result.output[2 * n + 1]) << 8);
    }
    return samples;
  }

  fs::path ffmpeg_;
  fs::path ffprobe_;
  // Each test has a folder of its own, so a file found there was written by that test.
  TemporaryFolder folder_;
};

TEST_F(VideoPipeTest, EachContainerHoldsItsCodecsFramesColoursAndTone) {
  struct Case {
    const char* name;
    VideoContainer container;
    const char* video_codec;
    const char* audio_codec;
  };
  const Case cases[] = {{"clip.mp4", VideoContainer::kMp4, "h264", "aac"},
                        {"clip.mkv", VideoContainer::kMkv, "h264", "aac"},
                        {"clip.webm", VideoContainer::kWebm, "vp9", "opus"}};
  const Clip clip;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder_.Path() / c.name;
    {
      // The pipe goes out of scope before the file is looked at, so its destructor must leave a
      // finished video alone.
      VideoPipe pipe(ffmpeg_, file, c.container, clip.width, clip.height, clip.frames_per_second);
      FeedClip(pipe, clip);
      pipe.Finish();
    }
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Probe(file, "v:0", "codec_name"), c.video_codec);
    EXPECT_EQ(Probe(file, "a:0", "codec_name"), c.audio_codec);
    // BT.709 throughout, in the limited range, and tagged so.
    EXPECT_EQ(Probe(file, "v:0", "color_space"), "bt709");
    EXPECT_EQ(Probe(file, "v:0", "color_primaries"), "bt709");
    EXPECT_EQ(Probe(file, "v:0", "color_transfer"), "bt709");
    EXPECT_EQ(Probe(file, "v:0", "color_range"), "tv");
    const double duration_s = std::stod(Probe(file, "", "duration"));
    // 45 frames at 30 a second are 1.5 seconds, give or take one frame.
    EXPECT_NEAR(duration_s, 1.5, 1.0 / clip.frames_per_second);

    const std::vector<std::uint8_t> video = DecodeVideo(file);
    const std::size_t frame_bytes = static_cast<std::size_t>(clip.width * clip.height * 3);
    // A frame is 64 * 48 * 3 = 9216 bytes. The total must be exact, since the offsets below assume
    // whole frames in a row.
    ASSERT_EQ(video.size(), frame_bytes * static_cast<std::size_t>(clip.frames));
    for (int frame = 0; frame < clip.frames; ++frame) {
      // The middle pixel is in row 24, column 32, at byte (24 * 64 + 32) * 3 = 4704 of its frame.
      const std::size_t centre =
          frame_bytes * static_cast<std::size_t>(frame) +
          static_cast<std::size_t>((clip.height / 2 * clip.width + clip.width / 2) * 3);
      const Rgb expected = ColourOfFrame(frame);
      for (std::size_t channel = 0; channel < 3; ++channel) {
        // The codecs lose a little and the colours pass through YUV and back, hence a margin of 3
        // levels. A wrong matrix or range would be off by more.
        EXPECT_NEAR(video[centre + channel], expected[channel], 3)
            << "frame " << frame << " channel " << channel;
      }
    }

    // A 440 Hz tone crosses zero upwards 440 times a second; count over the
    // middle second, clear of the codecs' edges.
    const std::vector<std::int16_t> sound = DecodeAudio(file);
    // The window runs from 0.25 to 1.25 seconds, so five quarters of a second of sound have to be
    // there.
    ASSERT_GE(sound.size(), static_cast<std::size_t>(VideoPipe::kAudioRate * 5 / 4));
    int rising = 0;
    const std::size_t first = VideoPipe::kAudioRate / 4;
    for (std::size_t n = first; n < first + VideoPipe::kAudioRate; ++n) {
      // Looks one sample back, which is within the sound because the window does not start at 0.
      if (sound[n - 1] < 0 && sound[n] >= 0) ++rising;
    }
    EXPECT_NEAR(rising, 440, 3);
  }
}

TEST_F(VideoPipeTest, SoundWrittenWellAheadOfTheFramesNeverBlocks) {
  // Three seconds of sound before the first frame: ffmpeg stops reading
  // sound less than a second ahead of the frames it has.
  Clip clip;
  // 90 frames at 30 a second are the three seconds of sound written ahead.
  clip.frames = 90;
  clip.feed = AudioFeed::kAllAhead;
  const fs::path file = folder_.Path() / "ahead.mkv";
  VideoPipe pipe(ffmpeg_, file, VideoContainer::kMkv, clip.width, clip.height,
                 clip.frames_per_second);
  // If WriteAudio waited for ffmpeg to read while ffmpeg waited for frames, neither would go on. A
  // failure here would be a test that hangs, not one that reports.
  FeedClip(pipe, clip);
  pipe.Finish();
  // All the frames must be in the file, not only those that ffmpeg needed to catch up with the
  // sound.
  EXPECT_EQ(Probe(file, "v:0", "nb_read_packets"), "90");
}

TEST_F(VideoPipeTest, LargeFramesWithTheirSoundFinish) {
  // A frame of this size is 1280 * 960 * 3 = 3686400 bytes, far more than a pipe takes in one go,
  // so frames and sound have to be passed on in turns.
  constexpr int kWidth = 1280;
  constexpr int kHeight = 960;
  constexpr int kFrames = 60;
  struct Case {
    const char* name;
    VideoContainer container;
    int frames_per_second;
  };
  // At 70 frames a second a frame's sound is a sixth of one of ffmpeg's
  // sound packets.
  const Case cases[] = {{"large.mp4", VideoContainer::kMp4, 30},
                        {"large.webm", VideoContainer::kWebm, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder_.Path() / c.name;
    VideoPipe pipe(ffmpeg_, file, c.container, kWidth, kHeight, c.frames_per_second);
    std::vector<std::uint8_t> rgb(pipe.FrameBytes());
    std::size_t audio_done = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      // The end is worked out from the frame's number and the last end is kept in audio_done, so
      // rounding at 70 frames a second does not add up.
      const std::size_t audio_to = static_cast<std::size_t>(frame + 1) * VideoPipe::kAudioRate /
                                   static_cast<std::size_t>(c.frames_per_second);
      const std::vector<std::int16_t> tone = Tone(audio_done, audio_to - audio_done, kToneHertz);
      pipe.WriteAudio(tone.data(), audio_to - audio_done);
      audio_done = audio_to;
      // A gradient that moves, so that the encoder has real work.
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          std::uint8_t* pixel = &rgb[static_cast<std::size_t>((y * kWidth + x) * 3)];
          // The casts keep the lowest 8 bits, so the ramps start again at 0 after 255. The red one
          // moves 4 columns a frame.
          pixel[0] = static_cast<std::uint8_t>(x + frame * 4);
          pixel[1] = static_cast<std::uint8_t>(y);
          pixel[2] = static_cast<std::uint8_t>((x + y) / 8);
        }
      }
      pipe.WriteFrame(rgb.data());
    }
    pipe.Finish();
    EXPECT_EQ(Probe(file, "v:0", "nb_read_packets"), std::to_string(kFrames));
    EXPECT_EQ(Probe(file, "v:0", "width"), std::to_string(kWidth));
    // 60 frames last 2 seconds at 30 a second and about 0.857 seconds at 70. One frame's length is
    // the margin.
    EXPECT_NEAR(std::stod(Probe(file, "", "duration")),
                static_cast<double>(kFrames) / c.frames_per_second, 1.0 / c.frames_per_second);
  }
}

TEST_F(VideoPipeTest, FfmpegFailingThrowsWithFfmpegReaped) {
  struct Case {
    const char* what;
    fs::path output;
    int width;
  };
  // A folder that does not exist fails at once; an odd width fails when the
  // H.264 encoder opens, after the first frame.
  const Case cases[] = {{"missing folder", folder_.Path() / "missing" / "clip.mp4", 64},
                        {"odd width", folder_.Path() / "odd.mp4", 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clip clip;
    clip.width = c.width;
    // Held in an optional outside the try block, so that the pipe is still there after the failure
    // and its state can be checked before its destructor runs.
    std::optional<VideoPipe> pipe;
    pipe.emplace(ffmpeg_, c.output, VideoContainer::kMp4, clip.width, clip.height,
                 clip.frames_per_second);
    // Taken before anything is written, while ffmpeg is certain not to have been reaped by a
    // failure.
    const pid_t pid = pipe->ProcessId();
    std::string message;
    try {
      // The failure may surface in any write or only in Finish, depending on how soon ffmpeg ends,
      // so both are inside the try block.
      FeedClip(*pipe, clip);
      pipe->Finish();
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_NE(message.find("ffmpeg failed (exit code"), std::string::npos) << message;
    EXPECT_TRUE(IsReaped(pid));
    EXPECT_FALSE(fs::exists(c.output));
    // The pipe is over once it has failed. A further Finish is a mistake of the caller, told apart
    // by its type from a failure of ffmpeg.
    EXPECT_THROW(pipe->Finish(), std::logic_error);

    // The broken pipe's SIGPIPE is neither left blocked nor pending.
    sigset_t mask;
    // With null for the new set this only reads the mask, and SIG_BLOCK has no effect.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  }
}

// An ffmpeg that writes the whole video and only then fails (a muxer's
// trailer, a disk that filled at the end): its exit code is the failure,
// and the video it left is removed, however whole it looks.
TEST_F(VideoPipeTest, AnFfmpegThatFailsAtItsEndIsAFailureThoughItsVideoLooksWhole) {
  const fs::path program = folder_.Path() / "ffmpeg-failing-at-its-end";
  // The script runs the real ffmpeg with the arguments it was given and turns a failure of that
  // into code 9. The code 1 expected below therefore proves that the video had been written in
  // full.
  std::ofstream(program)
      << "#!/bin/sh\n\"" << ffmpeg_.string()
      << "\" \"$@\" || exit 9\necho 'av_interleaved_write_frame(): No space left "
         "on device' >&2\nexit 1\n";
  // A file made by ofstream is not executable, and the script could not be started without this.
  fs::permissions(program, fs::perms::owner_all);
  const fs::path output = folder_.Path() / "clip.mp4";
  Clip clip;
  VideoPipe pipe(program, output, VideoContainer::kMp4, clip.width, clip.height,
                 clip.frames_per_second);
  FeedClip(pipe, clip);
  std::string message;
  try {
    pipe.Finish();
  } catch (const std::runtime_error& error) {
    message = error.what();
  }
  // The whole text is compared: the exit code and the line that ffmpeg wrote to its standard
  // error, without the line end.
  EXPECT_EQ(message,
            "ffmpeg failed (exit code 1): av_interleaved_write_frame(): No space left on device");
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(VideoPipeTest, DestroyingAnUnfinishedPipeEndsFfmpegAndRemovesTheFile) {
  // With 0 frames ffmpeg has been started but sent nothing; with 10 it is in the middle of a clip.
  for (const int frames : {0, 10}) {
    SCOPED_TRACE(frames);
    const fs::path file = folder_.Path() / "unfinished.mp4";
    pid_t pid = -1;
    {
      Clip clip;
      clip.frames = frames;
      VideoPipe pipe(ffmpeg_, file, VideoContainer::kMp4, clip.width, clip.height,
                     clip.frames_per_second);
      pid = pipe.ProcessId();
      // There is no Finish here on purpose: the end of this block runs the destructor on an open
      // pipe.
      FeedClip(pipe, clip);
    }
    EXPECT_TRUE(IsReaped(pid));
    // Linux keeps a folder in /proc for each process, even one waiting to be reaped, so this
    // confirms that it is gone altogether.
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(pid)));
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(VideoPipeTest, OutputNamesLikeOptionsOrProtocolsAreFiles) {
  // The names below are relative, so they are resolved in the test's own folder and not where the
  // tests were started.
  const ScopedWorkingFolder inside(folder_.Path());
  Clip clip;
  clip.frames = 3;
  // Handed to ffmpeg as they are, the first would be read as an option and the others as
  // protocols, pipe and file.
  for (const char* name : {"-i.mkv", "pipe:1.mkv", "file:clip.mkv"}) {
    SCOPED_TRACE(name);
    {
      VideoPipe pipe(ffmpeg_, name, VideoContainer::kMkv, clip.width, clip.height,
                     clip.frames_per_second);
      FeedClip(pipe, clip);
      pipe.Finish();
    }
    const fs::path file = folder_.Path() / name;
    // The file must carry the name in full, prefix included: "file:clip.mkv" must not end up as
    // clip.mkv.
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(Probe(file, "v:0", "nb_read_packets"), "3");
  }
}

TEST_F(VideoPipeTest, ProgramThatCannotStartIsNamed) {
  const fs::path plain_file = folder_.Path() / "not-a-program";
  // Written without the right to execute, so it exists but cannot be started, unlike the first
  // program, which is not there at all.
  std::ofstream(plain_file) << "#!/bin/sh\n";
  for (const fs::path& program : {folder_.Path() / "no-such-ffmpeg", plain_file}) {
    SCOPED_TRACE(program);
    std::string message;
    try {
      // The constructor itself has to throw: no frame is written, and the message must give the
      // path of the program.
      VideoPipe pipe(program, folder_.Path() / "clip.mp4", VideoContainer::kMp4, 64, 48, 30);
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_NE(message.find(program.string()), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(folder_.Path() / "clip.mp4"));
  }
}

TEST(ContainerOfPathTest, KnowsTheFiveExtensionsInAnyCase) {
  struct Case {
    const char* path;
    std::optional<VideoContainer> container;
  };
  // Only the last extension of the last part of the path counts. So "show.mp4.txt" and
  // "folder.mp4/show" have no container, and neither has "mp4", which is a name without a dot.
  const Case cases[] = {
      {"show.mp4", VideoContainer::kMp4},  {"/out/Show.MKV", VideoContainer::kMkv},
      {"a.b.WebM", VideoContainer::kWebm}, {"show.mp4.txt", std::nullopt},
      {"show.avi", std::nullopt},          {"mp4", std::nullopt},
      {"folder.mp4/show", std::nullopt},   {"", std::nullopt},
      {"clip.GIF", VideoContainer::kGif},  {"clip.webp", VideoContainer::kWebp}};
  for (const Case& c : cases) {
    EXPECT_EQ(ContainerOfPath(c.path), c.container) << c.path;
  }
}

TEST(FindProgramOnPathTest, TakesTheFirstExecutableFileAndNeverTheCurrentFolder) {
  TemporaryFolder folder;
  const fs::path& root = folder.Path();
  for (const char* sub : {"plain", "folder", "program", "later", "here"}) {
    fs::create_directory(root / sub);
  }
  const auto make_file = [](const fs::path& path, fs::perms perms) {
    // The permissions are set after writing, once the temporary stream has closed the file.
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
  };
  const fs::perms executable =
      fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  // `plain` and `folder` come before `program` in the path, each with a `tool` that must be passed
  // over: a file that is not executable, and a directory.
  make_file(root / "plain" / "tool", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(root / "folder" / "tool");
  make_file(root / "program" / "tool", executable);
  // Just as good a match but later in the path, so finding this one would mean that the order was
  // not kept.
  make_file(root / "later" / "tool", executable);
  // Present only in the working folder, so it could be found only through the entries that the
  // search must ignore.
  make_file(root / "here" / "local", executable);

  const ScopedWorkingFolder inside(root / "here");
  // The path starts with an empty entry, which a shell takes for the current folder, then "." and
  // a relative name. None of them may lead to a program.
  const std::string path = ":.:here:" + (root / "plain").string() + ":" +
                           (root / "folder").string() + ":" + (root / "program").string() + ":" +
                           (root / "later").string();
  struct Case {
    const char* name;
    std::optional<fs::path> found;
  };
  // A name with a slash is a path and not the name of a program, so it is not looked up, and
  // neither is an empty name.
  const Case cases[] = {{"tool", root / "program" / "tool"},
                        {"local", std::nullopt},
                        {"missing", std::nullopt},
                        {"program/tool", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindProgramOnPath(c.name, path), c.found) << c.name;
  }
  EXPECT_EQ(FindProgramOnPath("tool", ""), std::nullopt) << "no PATH: no program";
}

}  // namespace
}  // namespace vgashow
