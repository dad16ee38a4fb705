// The offline renderer over small data files: its command line, its shots,
// the sound and pictures of two renders being the same, and the picture of
// each scene change coming within a frame of its row in the sound.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "fixtures/show_fixture.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "render/render_options.h"
#include "render/show_renderer.h"
#include "show/main_routine.h"
#include "show/start_point.h"
#include "support/step_log_lines.h"
#include "support/virtual_screen.h"

namespace vgashow {
namespace {

using testing::FixtureShow;
using testing::LogLine;
using testing::ScratchFolder;

const FixtureShow& Fixture() {
  static const FixtureShow show = testing::MakeFixtureShow();
  return show;
}

TEST(RenderOptionsTest, ReadsEveryOptionAndRefusesBadOnes) {
  const ParsedRenderOptions all = ParseRenderOptions(
      {"--data",     "d",     "--video=v.webm", "--size",    "640x480",   "--fps",
       "30",         "--wav", "s.wav",          "--shot",    "1:2,17:63", "--shot=1:2",
       "--shot-dir", "shots", "--sheet",        "sheet.png", "--log",     "steps.tsv",
       "--from",     "14:8",  "--quiet"});
  ASSERT_EQ(all.error, "");
  EXPECT_EQ(all.options.data_dir, "d");
  EXPECT_EQ(all.options.video, "v.webm");
  EXPECT_EQ(all.options.video_width, 640);
  EXPECT_EQ(all.options.video_height, 480);
  EXPECT_EQ(all.options.frames_per_second, 30);
  EXPECT_EQ(all.options.wav, "s.wav");
  EXPECT_EQ(all.options.shots, (std::vector<ShotRequest>{{1, 2}, {17, 63}}));
  EXPECT_EQ(all.options.shot_dir, "shots");
  EXPECT_EQ(all.options.sheet, "sheet.png");
  EXPECT_EQ(all.options.log, "steps.tsv");
  EXPECT_EQ(all.options.from, (StartPoint{14, 8}));
  EXPECT_EQ(ParseRenderOptions({"--from=9"}).options.from, (StartPoint{9, 0}));
  const ParsedRenderOptions clip = ParseRenderOptions({"--from=9", "--to", "18", "--wav=s.wav"});
  EXPECT_EQ(clip.error, "");
  EXPECT_EQ(clip.options.to, (StartPoint{18, 0}));
  EXPECT_TRUE(ParseRenderOptions({"--lossless", "--video", "v.mkv"}).options.lossless);
  // An animated picture is smaller and slower unless named otherwise.
  const ParsedRenderOptions gif = ParseRenderOptions({"--video", "v.gif"});
  EXPECT_EQ(gif.error, "");
  EXPECT_EQ(gif.options.video_width, 640);
  EXPECT_EQ(gif.options.video_height, 480);
  EXPECT_EQ(gif.options.frames_per_second, 25);
  const ParsedRenderOptions webp =
      ParseRenderOptions({"--video", "v.webp", "--size=320x240", "--fps", "10"});
  EXPECT_EQ(webp.options.video_width, 320);
  EXPECT_EQ(webp.options.frames_per_second, 10);
  EXPECT_TRUE(all.options.quiet);
  EXPECT_TRUE(ParseRenderOptions({"--wav", "x", "--help"}).help);

  const ParsedRenderOptions defaults = ParseRenderOptions({"--wav", "s.wav"});
  EXPECT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.video_width, 1280);
  EXPECT_EQ(defaults.options.video_height, 960);
  EXPECT_EQ(defaults.options.frames_per_second, 60);

  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},
      {"video.mp4"},
      {"--fps"},
      {"--fps", "0"},
      {"--fps", "6x"},
      {"--fps=241"},
      {"--size", "640"},
      {"--size", "641x480"},
      {"--size=8x8"},
      {"--shot", ""},
      {"--shot", "1:64"},
      {"--shot", "1:2,"},
      {"--shot", "a:b"},
      {"--wav="},
      {"--data", ""},
      {},
      {"--video", "v.avi"},
      {"--from", "", "--wav", "s.wav"},
      {"--from", "5:", "--wav", "s.wav"},
      {"--from", ":3", "--wav", "s.wav"},
      {"--from", "5:64", "--wav", "s.wav"},
      {"--from", "256", "--wav", "s.wav"},
      {"--from", "x", "--wav", "s.wav"},
      {"--from", "5:1:2", "--wav", "s.wav"},
      // An end point that is not after the start point, or past the show's end.
      {"--to", "5:8", "--from", "5:8", "--wav", "s.wav"},
      {"--to", "5", "--from", "6:2", "--wav", "s.wav"},
      {"--to", "0", "--wav", "s.wav"},
      {"--to", "18:1", "--wav", "s.wav"},
      {"--to", "40", "--wav", "s.wav"},
      {"--to", "5:x", "--wav", "s.wav"},
      // Exact frames are an .mkv's.
      {"--lossless", "--video", "v.mp4"},
      {"--lossless", "--video", "v.gif"},
      {"--lossless", "--wav", "s.wav"},
  };
  for (const auto& arguments : bad) {
    SCOPED_TRACE(arguments.empty()
                     ? std::string("nothing")
                     : arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
    const ParsedRenderOptions parsed = ParseRenderOptions(arguments);
    EXPECT_NE(parsed.error, "");
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
}

// With something to write, a bad value is refused for itself, by name: a
// refusal for want of an output would hide a value taken that should not be.
TEST(RenderOptionsTest, ABadValueIsRefusedByNameWhenThereIsSomethingToWrite) {
  struct Case {
    const char* option;
    const char* value;
  };
  const Case cases[] = {{"--fps", "0"},         {"--fps", "241"},      {"--fps", "6x"},
                        {"--size", "640x481"},  {"--size", "641x480"}, {"--size", "8x8"},
                        {"--size", "7682x480"}, {"--size", "640x"},    {"--shot", "1:64"},
                        {"--from", "5:64"},     {"--from", "256"},     {"--shot", "1:2,"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const ParsedRenderOptions parsed = ParseRenderOptions({"--wav", "s.wav", c.option, c.value});
    EXPECT_EQ(parsed.error,
              std::string("bad value '") + c.value + "' for " + c.option + " (see --help)");
  }
  const ParsedRenderOptions even = ParseRenderOptions({"--wav", "s.wav", "--size", "640x482"});
  EXPECT_EQ(even.error, "");
  EXPECT_EQ(even.options.video_height, 482);
  EXPECT_EQ(ParseRenderOptions({"--wav", "s.wav", "--fps", "1"}).options.frames_per_second, 1);
}

// Runs the renderer program; returns its exit status and what it wrote.
struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};

ProgramRun RunRenderer(const std::string& arguments, const std::string& environment = "") {
  ScratchFolder folder;
  const std::string out = (folder.Path() / "out.txt").string();
  const std::string err = (folder.Path() / "err.txt").string();
  const std::string command = environment + " " + VGASHOW_BINARY_DIR + "/vgashow-render " +
                              arguments + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadText(out),
          testing::ReadText(err)};
}

TEST(RenderProgramTest, ABadCommandLineIsOneLineAndCode2BeforeAnythingRuns) {
  for (const char* arguments : {"--what", "--fps 0", "--size 3x4", "--shot 1"}) {
    SCOPED_TRACE(arguments);
    const ProgramRun run = RunRenderer(arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "") << "nothing of the show";
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  const ProgramRun help = RunRenderer("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--video FILE"), std::string::npos);
}

TEST(RenderProgramTest, AStartPointTheMusicNeverReachesIsOneLineAndCode2BeforeTheShow) {
  ScratchFolder out;
  const std::string arguments = "--data " + std::string(VGASHOW_BINARY_DIR) + "/show --log " +
                                (out.Path() / "steps.tsv").string() + " --from ";
  for (const char* from : {"18", "40:2"}) {
    SCOPED_TRACE(from);
    const ProgramRun run = RunRenderer(arguments + from);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "") << "nothing of the show";
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("never reaches"), std::string::npos) << run.err;
  }
}

TEST(RenderProgramTest, NoFfmpegForAVideoIsCode1BeforeTheShow) {
  ScratchFolder empty;
  const ProgramRun run = RunRenderer("--data " + std::string(VGASHOW_BINARY_DIR) +
                                         "/show --video " + (empty.Path() / "v.mp4").string(),
                                     "PATH=" + empty.Path().string());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("ffmpeg"), std::string::npos) << run.err;
}

// A render of the fixture show in a folder of its own.
struct Render {
  explicit Render(const FixtureShow& data) { data.WriteTo(data_folder); }

  int Run(RenderOptions options, const RenderHooks& hooks = {}) {
    options.data_dir = data_folder.Path();
    options.quiet = true;
    if (const char* path = ProcessEnvironment("PATH")) options.settings.program_path = path;
    return RenderShow(options, console, stop, hooks);
  }
  std::filesystem::path Out(const std::string& name) const { return out_folder.Path() / name; }

  ScratchFolder data_folder;
  ScratchFolder out_folder;
  RecordingConsole console;
  StopSignal stop;
};

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

Rgb ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  Rgb rgb{static_cast<int>(image.width), static_cast<int>(image.height),
          std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr) == 0) return {};
  return rgb;
}

// The time of the step log's StartMusic (step 4), or -1 without one.
double MusicStartMs(const std::filesystem::path& log_path) {
  std::ifstream log(log_path);
  std::string text;
  double music_ms = -1;
  while (std::getline(log, text)) {
    const LogLine line = testing::ParseLogLine(text);
    if (line.step == 4) music_ms = line.ms;
  }
  return music_ms;
}

// The frame at which row `point` first starts in `rows`, or -1.
std::int64_t RowFrame(const std::vector<testing::RowStart>& rows, StartPoint point) {
  for (const auto& row : rows) {
    if (row.order == point.position && row.row == point.row) return row.frame;
  }
  return -1;
}

std::vector<std::uint8_t> ThroughPalette(const std::uint8_t* pixels, std::size_t count,
                                         const Palette& palette) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t n = 0; n < count; ++n) {
    for (int c = 0; c < 3; ++c) rgb.push_back(WidenDacLevel(palette[pixels[n] * 3u + c]));
  }
  return rgb;
}

TEST(RenderTest, ShotsAreThePicturesShownAtTheEndOfTheirRows) {
  Render render(Fixture());
  RenderOptions options;
  options.shot_dir = render.Out("shots");
  std::filesystem::create_directory(options.shot_dir);
  // A title, record 1 out of white, record 5, and a row the show never
  // hears to its end.
  options.shots = {{0, 40}, {1, 40}, {6, 16}, {18, 63}};
  ASSERT_EQ(render.Run(options), 0);
  const FixtureShow& data = Fixture();

  const Rgb title = ReadPng(render.Out("shots/shot-0-40.png"));
  EXPECT_EQ(title.width, 640);
  EXPECT_EQ(title.height, 480);
  EXPECT_TRUE(title.pixels ==
              ThroughPalette(data.title_pixels[0].data(), kTitleBytes, data.title_palettes[0]));
  const Rgb first = ReadPng(render.Out("shots/shot-1-40.png"));
  EXPECT_EQ(first.width, 320);
  EXPECT_TRUE(first.pixels ==
              ThroughPalette(data.pictures[0].data(), kScreenBytes, data.palettes[0]));
  const Rgb fifth = ReadPng(render.Out("shots/shot-6-16.png"));
  EXPECT_TRUE(fifth.pixels ==
              ThroughPalette(data.pictures[4].data(), kScreenBytes, data.palettes[4]));

  EXPECT_FALSE(std::filesystem::exists(render.Out("shots/shot-18-63.png")));
  ASSERT_EQ(render.console.notes.size(), 1u);
  EXPECT_NE(render.console.notes[0].find("shot-18-63.png"), std::string::npos);
  EXPECT_EQ(render.console.lines.back(), kClosingLine);
}

// FNV-1a over bytes.
std::uint64_t HashBytes(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// A shot is the picture shown when its row has been heard to its end: about
// each scene change that comes at once after a wait for its row, the shot
// of the row before shows the picture before the change, and the shot of
// the change's own row the picture shown last before that row ends. Where a
// picture is published at the very moment a row ends, the shot is the one
// before it.
TEST(RenderTest, ShotsAroundEachSceneChangeAreThePicturesOfTheirRowsEnds) {
  Render render(Fixture());
  RenderOptions options;
  options.log = render.Out("steps.tsv");
  options.shot_dir = render.Out("shots");
  std::filesystem::create_directory(options.shot_dir);
  const auto rows = testing::OpenMptRowStarts(Fixture().module_file, 19 * 64 * 2700);
  // The rows whose start a scene change waits for (as in the test below).
  const std::vector<StartPoint> changes = {{2, 0}, {3, 0},  {6, 0}, {6, 32},
                                           {9, 0}, {10, 0}, {17, 0}};
  struct Around {
    std::size_t row;  // the change's row, in `rows`
    ShotRequest before;
    ShotRequest own;
  };
  std::vector<Around> around;
  for (const StartPoint& change : changes) {
    std::size_t n = 1;
    while (n + 1 < rows.size() && !(rows[n].order == change.position && rows[n].row == change.row))
      ++n;
    ASSERT_LT(n + 1, rows.size()) << StartPointText(change);
    around.push_back({n, {rows[n - 1].order, rows[n - 1].row}, {change.position, change.row}});
    options.shots.push_back(around.back().before);
    options.shots.push_back(around.back().own);
  }
  std::vector<std::pair<ClockTime, std::uint64_t>> shown;
  RenderHooks hooks;
  hooks.picture_shown = [&](ClockTime at, const DisplaySnapshot& picture) {
    Palette palette{};
    std::copy(picture.dac.begin(), picture.dac.end(), palette.begin());
    shown.emplace_back(
        at, HashBytes(ThroughPalette(picture.pixels.data(), picture.pixels.size(), palette)));
  };
  ASSERT_EQ(render.Run(options, hooks), 0);
  const double music_ms = MusicStartMs(*options.log);
  ASSERT_GE(music_ms, 0);
  // The picture shown last before `end`, a picture at `end` itself not
  // counted (the log's milliseconds round the moment by far less than 0.05).
  const auto last_before = [&](std::int64_t end_frame) {
    const double end_ms = music_ms + static_cast<double>(end_frame) / 44.1 - 0.05;
    std::uint64_t hash = 0;
    for (const auto& [at, picture] : shown) {
      if (std::chrono::duration<double, std::milli>(at).count() < end_ms) hash = picture;
    }
    return hash;
  };
  const auto shot_hash = [&](const ShotRequest& shot) {
    return HashBytes(ReadPng(options.shot_dir / ("shot-" + std::to_string(shot.position) + "-" +
                                                 std::to_string(shot.row) + ".png"))
                         .pixels);
  };
  for (const Around& change : around) {
    SCOPED_TRACE(std::to_string(change.own.position) + ":" + std::to_string(change.own.row));
    const std::uint64_t before = last_before(rows[change.row].frame);
    const std::uint64_t own = last_before(rows[change.row + 1].frame);
    ASSERT_NE(before, own) << "the picture changes inside the row";
    EXPECT_EQ(shot_hash(change.before), before) << "the row before: the picture before the change";
    EXPECT_EQ(shot_hash(change.own), own) << "the change's row: the picture at its end";
  }
}

// FNV-1a over a picture and its DAC.
std::uint64_t Hash(const DisplaySnapshot& picture) {
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (std::uint8_t byte : picture.pixels) mix(byte);
  for (std::uint8_t level : picture.dac) mix(level);
  mix(static_cast<std::uint8_t>(picture.mode));
  return hash;
}

TEST(RenderTest, TwoRendersGiveTheSameSoundAndTheSameFrames) {
  std::vector<std::vector<std::uint64_t>> hashes(2);
  std::vector<std::vector<std::uint8_t>> sounds(2);
  for (int n = 0; n < 2; ++n) {
    Render render(Fixture());
    RenderOptions options;
    options.wav = render.Out("sound.wav");
    RenderHooks hooks;
    hooks.video_frame = [&](std::int64_t, ClockTime, const DisplaySnapshot& picture) {
      hashes[n].push_back(Hash(picture));
    };
    ASSERT_EQ(render.Run(options, hooks), 0);
    sounds[n] = testing::ReadWholeFile(options.wav->string());
  }
  EXPECT_GT(hashes[0].size(), 60u * 60);
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_GT(sounds[0].size(), 44u + 4 * 44100 * 60);
  EXPECT_TRUE(sounds[0] == sounds[1]);
}

// From a start point the WAV is the whole render's from the sample at which
// the start point's row begins, and every video frame shows the picture the
// whole render shows at the frame's moment; the frames start at that row.
TEST(RenderTest, FromAStartPointTheSoundAndPicturesAreTheWholeShowsFromThatMoment) {
  Render whole(Fixture());
  RenderOptions options;
  options.wav = whole.Out("sound.wav");
  options.log = whole.Out("steps.tsv");
  std::vector<std::pair<ClockTime, std::uint64_t>> changes;
  RenderHooks hooks;
  hooks.picture_shown = [&](ClockTime at, const DisplaySnapshot& picture) {
    changes.emplace_back(at, Hash(picture));
  };
  ASSERT_EQ(whole.Run(options, hooks), 0);
  const auto whole_wav = testing::ReadWholeFile(options.wav->string());
  ASSERT_GT(changes.size(), 1000u);
  const auto picture_at = [&](ClockTime at) {
    const auto after = std::upper_bound(changes.begin(), changes.end(), at,
                                        [](ClockTime t, const auto& c) { return t < c.first; });
    return after == changes.begin() ? Hash(DisplaySnapshot{}) : std::prev(after)->second;
  };
  // Where the rows start, from an independent reading of the module placed
  // at the log's StartMusic.
  const double music_ms = MusicStartMs(*options.log);
  ASSERT_GE(music_ms, 0);
  const auto rows = testing::OpenMptRowStarts(Fixture().module_file, 19 * 64 * 2700);

  // A position; a row inside the zoom scroller, the zoom pulse and the
  // lightning; a row of position 0 past its first, which is no beginning.
  for (const StartPoint from : {StartPoint{9, 0}, StartPoint{5, 20}, StartPoint{11, 40},
                                StartPoint{14, 8}, StartPoint{0, 32}}) {
    SCOPED_TRACE(StartPointText(from));
    const std::int64_t row_frame = RowFrame(rows, from);
    ASSERT_GE(row_frame, 0);
    const std::int64_t music_frame = std::llround(music_ms * 44.1);
    const double start_ms = music_ms + static_cast<double>(row_frame) / 44.1;

    Render render(Fixture());
    RenderOptions from_options;
    from_options.from = from;
    from_options.wav = render.Out("from.wav");
    std::vector<std::pair<ClockTime, std::uint64_t>> frames;
    RenderHooks from_hooks;
    from_hooks.video_frame = [&](std::int64_t, ClockTime at, const DisplaySnapshot& picture) {
      frames.emplace_back(at, Hash(picture));
    };
    ASSERT_EQ(render.Run(from_options, from_hooks), 0);

    const auto wav = testing::ReadWholeFile(from_options.wav->string());
    const std::size_t skipped_bytes = static_cast<std::size_t>(music_frame + row_frame) * 4;
    ASSERT_EQ(wav.size(), whole_wav.size() - skipped_bytes);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), whole_wav.begin() + 44 + skipped_bytes))
        << "the sound is the whole render's from the start point's first sample";

    ASSERT_GT(frames.size(), 60u);
    const double first_ms = std::chrono::duration<double, std::milli>(frames.front().first).count();
    EXPECT_NEAR(first_ms, start_ms, 0.001);
    std::size_t differing = 0;
    for (const auto& [at, hash] : frames) differing += hash != picture_at(at) ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << frames.size() << " frames";
  }
}

// A clip's sound is the whole render's from the sample at which its start
// row begins up to the one at which its end row begins, and its video frames
// stop before the end row's start.
TEST(RenderTest, AClipIsTheWholeRendersSoundAndFramesBetweenItsRows) {
  Render whole(Fixture());
  RenderOptions options;
  options.wav = whole.Out("sound.wav");
  options.log = whole.Out("steps.tsv");
  ASSERT_EQ(whole.Run(options), 0);
  const auto whole_wav = testing::ReadWholeFile(options.wav->string());
  const double music_ms = MusicStartMs(*options.log);
  ASSERT_GE(music_ms, 0);
  const auto rows = testing::OpenMptRowStarts(Fixture().module_file, 19 * 64 * 2700);
  const auto row_frame = [&](StartPoint point) { return RowFrame(rows, point); };
  const std::int64_t music_frame = std::llround(music_ms * 44.1);

  struct Clip {
    std::optional<StartPoint> from;
    StartPoint to;
  };
  for (const Clip& clip : {Clip{StartPoint{5, 20}, StartPoint{9, 0}}, Clip{std::nullopt, {2, 7}},
                           Clip{StartPoint{14, 8}, StartPoint{14, 9}}}) {
    SCOPED_TRACE(StartPointText(clip.to));
    const std::int64_t end = music_frame + row_frame(clip.to);
    const std::int64_t start = clip.from ? music_frame + row_frame(*clip.from) : 0;
    ASSERT_GT(end, start);
    Render render(Fixture());
    RenderOptions clip_options;
    clip_options.from = clip.from;
    clip_options.to = clip.to;
    clip_options.wav = render.Out("clip.wav");
    std::vector<ClockTime> frames;
    RenderHooks hooks;
    hooks.video_frame = [&](std::int64_t, ClockTime at, const DisplaySnapshot&) {
      frames.push_back(at);
    };
    ASSERT_EQ(render.Run(clip_options, hooks), 0);
    const auto wav = testing::ReadWholeFile(clip_options.wav->string());
    ASSERT_EQ(wav.size(), 44 + static_cast<std::size_t>(end - start) * 4);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(),
                           whole_wav.begin() + 44 + static_cast<std::ptrdiff_t>(start) * 4))
        << "the sound is the whole render's between the two rows";
    ASSERT_FALSE(frames.empty());
    const double end_ms = static_cast<double>(end) / 44.1;
    const double last_ms = std::chrono::duration<double, std::milli>(frames.back()).count();
    EXPECT_LT(last_ms, end_ms);
    EXPECT_GE(last_ms, end_ms - 1000.0 / 60 - 0.01);
  }
}

// The sound and the pictures both start at the mode set and end at the
// return to text mode: the WAV is as long as the show from the log's first
// line to the end, and the music in it begins where the log says it starts.
TEST(RenderTest, TheSoundSpansTheShowAndItsMusicStartsWhenTheLogSays) {
  Render render(Fixture());
  RenderOptions options;
  options.wav = render.Out("sound.wav");
  options.log = render.Out("steps.tsv");
  std::int64_t frames_sampled = 0;
  RenderHooks hooks;
  hooks.video_frame = [&](std::int64_t, ClockTime, const DisplaySnapshot&) { ++frames_sampled; };
  ASSERT_EQ(render.Run(options, hooks), 0);
  const auto wav = testing::ReadWholeFile(options.wav->string());
  const std::int64_t sound_frames = static_cast<std::int64_t>(wav.size() - 44) / 4;
  std::ifstream log(*options.log);
  std::string text;
  std::vector<LogLine> lines;
  while (std::getline(log, text)) lines.push_back(testing::ParseLogLine(text));
  ASSERT_FALSE(lines.empty());
  // The release follows the last wait at once, on the virtual clock.
  const double end_ms = lines.back().ms;
  EXPECT_NEAR(static_cast<double>(sound_frames) / 44.1, end_ms, 0.05);
  EXPECT_NEAR(static_cast<double>(frames_sampled) * 1000.0 / 60, end_ms, 1000.0 / 60);
  // The module is rendered from its start at the moment of StartMusic, so
  // the sound before that is silence and the first note follows at once.
  EXPECT_EQ(lines[3].words, "StartMusic");
  const std::size_t music_frame = static_cast<std::size_t>(lines[3].ms * 44.1 + 0.5);
  const auto sample = [&](std::size_t frame) {
    return static_cast<std::int16_t>(wav[44 + frame * 4] | (wav[44 + frame * 4 + 1] << 8));
  };
  for (std::size_t frame = 0; frame < music_frame; ++frame) ASSERT_EQ(sample(frame), 0);
  bool sounds = false;
  for (std::size_t frame = music_frame; frame < music_frame + 441; ++frame) {
    sounds = sounds || sample(frame) != 0;
  }
  EXPECT_TRUE(sounds);
}

// The first video frame to show each scene change comes within one frame
// period after the start of that change's row in the sound.
TEST(RenderTest, EachSceneChangeShowsWithinAFrameOfItsRowInTheSound) {
  Render render(Fixture());
  RenderOptions options;
  options.log = render.Out("steps.tsv");
  std::vector<std::uint64_t> frames;
  RenderHooks hooks;
  hooks.video_frame = [&](std::int64_t, ClockTime, const DisplaySnapshot& picture) {
    frames.push_back(Hash(picture));
  };
  ASSERT_EQ(render.Run(options, hooks), 0);
  std::ifstream log(*options.log);
  std::string text;
  std::vector<LogLine> lines;
  while (std::getline(log, text)) lines.push_back(testing::ParseLogLine(text));

  // The row starts of the sound, from an independent reading of the module
  // placed at the log's StartMusic.
  double start_ms = -1;
  for (const LogLine& line : lines) {
    if (line.step == 4) start_ms = line.ms;
  }
  std::map<std::pair<int, int>, double> row_start_ms;
  for (const auto& row : testing::OpenMptRowStarts(Fixture().module_file, 19 * 64 * 2700)) {
    row_start_ms.emplace(std::make_pair(row.order, row.row),
                         start_ms + static_cast<double>(row.frame) / 44.1);
  }
  // Steps that change the picture at once, straight after a wait, with the
  // row they wait for: a picture shown, white over black, a fade's first step.
  struct Change {
    int step;
    int position;
    int row;
  };
  const Change changes[] = {{21, 2, 0}, {30, 3, 0},  {44, 6, 0}, {52, 6, 32},
                            {68, 9, 0}, {79, 10, 0}, {93, 17, 0}};
  const double period_ms = 1000.0 / 60;
  for (const Change& change : changes) {
    SCOPED_TRACE("step " + std::to_string(change.step));
    const double row_ms = row_start_ms.at({change.position, change.row});
    // The first frame from a frame before the row whose picture differs
    // from the frame before it.
    auto frame = static_cast<std::size_t>(row_ms / period_ms) - 1;
    while (frame + 1 < frames.size() && frames[frame + 1] == frames[frame]) ++frame;
    const double shown_ms = static_cast<double>(frame + 1) * period_ms;
    EXPECT_GE(shown_ms, row_ms);
    EXPECT_LT(shown_ms, row_ms + period_ms);
  }
}

TEST(RenderTest, AVideoHoldsTheWholeShowWithItsSound) {
  if (!testing::Have("ffmpeg") || !testing::Have("ffprobe")) GTEST_SKIP() << "no ffmpeg here";
  Render render(Fixture());
  RenderOptions options;
  options.video = render.Out("show.mkv");
  options.video_width = 320;
  options.video_height = 240;
  options.frames_per_second = 30;
  options.log = render.Out("steps.tsv");
  ASSERT_EQ(render.Run(options), 0);
  const std::string probe = testing::Output(
      "ffprobe -v error -show_entries stream=codec_name,width,height -show_entries "
      "format=duration -of default=noprint_wrappers=1 " +
      options.video->string());
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
  const double duration = std::stod(probe.substr(probe.find("duration=") + 9));
  std::ifstream log(*options.log);
  std::string text;
  std::string last;
  while (std::getline(log, text)) last = text;
  EXPECT_NEAR(duration, testing::ParseLogLine(last).ms / 1000, 0.1);
}

}  // namespace
}  // namespace vgashow
