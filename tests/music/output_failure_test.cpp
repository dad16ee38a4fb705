// A sound output that fails while the show plays, or never says what is
// heard: the show goes on, on the same timeline, and a stop still ends it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "music/openmpt_music.h"
#include "music/row_timeline.h"
#include "music/silent_output.h"
#include "platform/fatal.h"
#include "support/music_rig.h"

namespace vgashow {
namespace {

using testing::MusicRig;
using testing::PlainSong;
using testing::ScratchFolder;

constexpr std::int64_t kRowFrames = 441;  // speed 1, tempo 250
constexpr std::int64_t kPatternFrames = 64 * kRowFrames;

// Plays as a device would (silently, on schedule) until told to fail; from
// then on it renders nothing more and takes no readings, and its heard
// clock carries the last one forward, as a sound server's stream does once
// the server has gone.
class FailingOutput final : public SoundOutput {
 public:
  explicit FailingOutput(Clock& clock) : inner_(clock) {}

  bool Start(FrameSource& source) override { return inner_.Start(source); }
  void Stop() override { inner_.Stop(); }
  void SetPaused(bool paused) override { inner_.SetPaused(paused); }
  std::optional<std::int64_t> HeardFrameAt(ClockTime at) override {
    return inner_.HeardFrameAt(at);
  }
  std::optional<ClockTime> HeardTimeOf(std::int64_t frame) override {
    return inner_.HeardTimeOf(frame);
  }
  bool Audible() const override { return true; }
  bool Measured() const override { return true; }
  std::string Failure() const override { return "Connection terminated"; }
  bool Failed() const override { return failed_.load(); }

  void Fail() {
    inner_.Stop();
    failed_.store(true);
  }

 private:
  SilentOutput inner_;
  std::atomic<bool> failed_{false};
};

// Never tells what is heard.
class MuteOutput final : public SoundOutput {
 public:
  bool Start(FrameSource&) override { return true; }
  void Stop() override {}
  void SetPaused(bool) override {}
  std::optional<std::int64_t> HeardFrameAt(ClockTime) override { return std::nullopt; }
  std::optional<ClockTime> HeardTimeOf(std::int64_t) override { return std::nullopt; }
  bool Audible() const override { return true; }
  bool Measured() const override { return true; }
};

TEST(OutputFailure, AnOutputThatFailsMidShowIsOneLineAndTheTimelineGoesOn) {
  ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", WriteS3m(PlainSong(19)));
  RealClock clock;
  FailingOutput* output = nullptr;
  MusicRig rig(clock, [&output](Clock& output_clock) {
    auto opened = std::make_unique<FailingOutput>(output_clock);
    output = opened.get();
    return OpenedOutput{std::move(opened), std::nullopt};
  });
  rig.system.MusicInit();
  ASSERT_NE(output, nullptr);
  rig.music.StartMusic(path);
  rig.music.WaitForPosition(1);
  const std::optional<ClockTime> frame_0 = rig.system.HeardTimeOf(0);
  ASSERT_TRUE(frame_0.has_value());
  const std::int64_t before = *rig.system.HeardFrameAt(clock.Now());
  output->Fail();
  rig.music.WaitForPosition(3);
  const ClockTime ended = clock.Now();
  const std::int64_t after = *rig.system.HeardFrameAt(ended);
  EXPECT_GE(after, before) << "never back";
  // Position 3 is heard when the timeline before the failure said it would
  // be: not before, and no stall after (the wait ends within a few
  // milliseconds of its row, a busy machine's wake-ups allowing).
  const ClockTime due = *frame_0 + SpanOf(3 * kPatternFrames);
  EXPECT_GE(ended, due - Milliseconds(1));
  EXPECT_LT(ended, due + Milliseconds(50));
  EXPECT_EQ(rig.music.Info().Position, 3);
  ASSERT_EQ(rig.console.notes.size(), 1u);
  EXPECT_EQ(rig.console.notes.front(),
            "vgashow: the sound stopped (Connection terminated); the music plays on silently");
  rig.music.StopMusic();
  rig.system.MusicClose();
}

// Play waits up to 5 s for its first frame to be heard; the show's stop
// (a closed window, Ctrl+C) ends that wait, and the show, at once.
TEST(OutputFailure, TheWaitForTheFirstFrameEndsOnTheShowsStop) {
  ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", WriteS3m(PlainSong(2)));
  RealClock clock;
  MusicRig rig(clock, [](Clock&) {
    return OpenedOutput{std::make_unique<MuteOutput>(), std::nullopt};
  });
  rig.system.MusicInit();
  std::thread stopper([&rig] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rig.stop.Request(130);
  });
  const ClockTime start = clock.Now();
  try {
    rig.music.StartMusic(path);
    rig.music.QueryMusicInfo();
    ADD_FAILURE() << "the show went on";
  } catch (const ShowStopped& stopped) {
    EXPECT_EQ(stopped.ExitCode(), 130);
  }
  stopper.join();
  EXPECT_LT(clock.Now() - start, Milliseconds(2000)) << "not the 5 s of a device that never tells";
  rig.music.StopMusic();
  rig.system.MusicClose();
}

}  // namespace
}  // namespace vgashow
