// A play that starts at a row: silent and rendered on the clock while the
// clock runs virtual, then through the output from the frame it reached.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "formats/s3m_writer.h"
#include "music/openmpt_music.h"
#include "music/row_scan.h"
#include "platform/clock.h"
#include "support/music_rig.h"

namespace vgashow {
namespace {

using testing::MusicRig;
using testing::PlainSong;
using testing::ScratchFolder;

// The output without a sound device: a thread hands buffers over on a
// device's schedule, which the test can watch.
class NoSoundDevice {
 public:
  NoSoundDevice() {
    if (const char* old = std::getenv("SDL_AUDIODRIVER")) old_ = old;
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  }
  ~NoSoundDevice() {
    if (old_) {
      ::setenv("SDL_AUDIODRIVER", old_->c_str(), 1);
    } else {
      ::unsetenv("SDL_AUDIODRIVER");
    }
  }
  NoSoundDevice(const NoSoundDevice&) = delete;
  NoSoundDevice& operator=(const NoSoundDevice&) = delete;

 private:
  std::optional<std::string> old_;
};

// What is rendered ahead while the start-up pauses.
enum class Ahead { kNothing, kTheSong, kAnotherSong };

// Without and with the play rendered ahead: the same turn, the same frames.
// A play rendered ahead of another module's bytes is dropped.
void PlayUnheardUpToTheRowThenGoOnFromItsFrame(Ahead ahead) {
  const NoSoundDevice no_device;
  ScratchFolder folder;
  const auto song = WriteS3m(PlainSong(3));
  const std::string path = folder.Write("song.s3m", song);
  S3mModule slower = PlainSong(3);
  slower.initial_tempo = 200;
  const std::string other_path = folder.Write("other.s3m", WriteS3m(slower));
  std::int64_t start_frame = -1;
  for (const auto& row : testing::OpenMptRowStarts(song, 3 * 64 * 441)) {
    if (row.order == 1 && row.row == 32) {
      start_frame = row.frame;
      break;
    }
  }
  ASSERT_GT(start_frame, 0);

  RealClock real;
  CatchUpClock clock(real);
  MusicRig rig(clock);
  std::atomic<int> rows_found{0};
  rig.system.ObserveRows([&](std::int64_t, const MusicInfo&) { ++rows_found; });
  rig.system.PlaySilentlyUntil({1, 32});
  if (ahead != Ahead::kNothing) {
    rig.system.PrerenderSilentStart(ahead == Ahead::kTheSong ? path : other_path);
  }
  rig.system.MusicSetDefaults();
  rig.system.MusicInit();
  std::optional<ClockTime> turned_at;
  bool heard_before_turn = true;
  clock.BeginCatchUp([&](ClockTime by) { return rig.system.StartMoment(by); },
                     [&] {
                       turned_at = rig.system.StartMoment(clock.Now());
                       heard_before_turn = rig.system.HeardFrameAt(clock.Now()).has_value();
                       rig.system.GoOnThroughDevice();
                     });
  const ClockTime play_start = clock.Now();
  rig.music.StartMusic(path);
  if (ahead == Ahead::kTheSong) {
    // 96 rows to the start and a second (100 rows) past it, before any query.
    EXPECT_GE(rows_found.load(), 96 + 100);
  } else if (ahead == Ahead::kNothing) {
    EXPECT_EQ(rows_found.load(), 0);
  }
  rig.music.WaitForPosition(1);
  EXPECT_TRUE(clock.IsVirtual()) << "still catching up at 1:0";
  rig.music.WaitForRow(32);
  ASSERT_TRUE(turned_at.has_value());
  EXPECT_FALSE(clock.IsVirtual());
  EXPECT_EQ(*turned_at, play_start + SpanOf(start_frame)) << "the turn is the row's first frame";
  EXPECT_EQ(rig.music.Info(), (MusicInfo{1, 32}));
  EXPECT_FALSE(heard_before_turn) << "nothing went out while catching up";
  const std::optional<std::int64_t> heard = rig.system.HeardFrameAt(clock.Now());
  ASSERT_TRUE(heard.has_value());
  EXPECT_GE(*heard, start_frame) << "the turn waits until the row's first frame is heard";

  rig.music.WaitForRow(40);
  EXPECT_EQ(rig.music.Info().Position, 1);
  rig.music.StopMusic();
  rig.system.MusicClose();
}

TEST(SilentStartTest, PlaysUnheardUpToTheRowThenGoesOnFromItsFrame) {
  PlayUnheardUpToTheRowThenGoOnFromItsFrame(Ahead::kNothing);
}

TEST(SilentStartTest, APlayRenderedAheadGoesOnFromTheSameFrame) {
  PlayUnheardUpToTheRowThenGoOnFromItsFrame(Ahead::kTheSong);
}

TEST(SilentStartTest, APlayRenderedAheadOfOtherBytesIsDropped) {
  PlayUnheardUpToTheRowThenGoOnFromItsFrame(Ahead::kAnotherSong);
}

TEST(SilentStartTest, TheScanFindsTheRowsTheSongReachesBeforeItsEnd) {
  const auto song = WriteS3m(PlainSong(3));
  EXPECT_EQ(ModuleReachesRow(song, {1, 32}, 2), true);
  EXPECT_EQ(ModuleReachesRow(song, {2, 0}, 2), false) << "the end itself";
  EXPECT_EQ(ModuleReachesRow(song, {1, 32}, 1), false);
  EXPECT_EQ(ModuleReachesRow(song, {5, 0}, 18), false) << "past the song's end";
  EXPECT_FALSE(ModuleReachesRow(std::vector<std::uint8_t>(100, 7), {1, 0}, 18).has_value());
}

}  // namespace
}  // namespace vgashow
