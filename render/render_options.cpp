/*
 * Turns the command line into a ParsedRenderOptions, with anything wrong told as one line in its
 * `error`. ParseRenderOptions goes through the arguments from left to right: flags are handled on
 * the spot, and for the rest TakesValue decides whether the name is known, and TakeValue reads and
 * stores the value. The first bad argument ends the parse. Once all are read, CheckOutputs
 * compares options that depend on each other and fills in the defaults of animated pictures, for
 * which it must know whether the size and the rate were named. RenderUsage holds the help text.
 */
#include "render/render_options.h"

#include <charconv>
#include <string_view>

#include "data/folder.h"
#include "render/video_pipe.h"
#include "show/show_script.h"

namespace vgashow {
namespace {

// The encoders' memory grows with the frame's area: libx264 at its preset
// takes some 200 bytes a pixel on a many-core machine, so the area is capped
// at 1920x1440 (the figures are in docs/quality.md), and a side at twice
// that width.
constexpr int kMaxSide = 3840;
// Both limits apply: 3840x720 is exactly 2,764,800 pixels and passes, while 3840x722 has an
// allowed side but too large an area.
constexpr long kMaxPixels = 1920L * 1440L;
constexpr int kMaxFramesPerSecond = 240;
constexpr int kAnimationWidth = 640;
constexpr int kAnimationHeight = 480;
constexpr int kAnimationFramesPerSecond = 25;
// The show returns to text mode once the music reaches its last position.
constexpr StartPoint kShowEnd{static_cast<std::uint16_t>(kLastPosition), 0};

// Whether `a` comes before `b` in the show: its order list plays its
// positions in sequence.
bool ComesBefore(const StartPoint& a, const StartPoint& b) {
  // A strict order, in which equal points do not come before each other: 4:63 comes before 5:0,
  // and 5:0 before 5:1.
  return a.position != b.position ? a.position < b.position : a.row < b.row;
}

// A whole decimal number from `low` to `high`, all of `text`.
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so last != end is what refuses "12x".
  // It takes a minus sign but neither a plus sign nor leading spaces, and reports a number too
  // large for an int as an error.
  if (text.empty() || error != std::errc{} || last != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// "WxH" with even sides (the video's colour planes are halved).
bool ReadSize(std::string_view text, RenderOptions& options) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const auto width = WholeNumber(text.substr(0, x), 16, kMaxSide);
  const auto height = WholeNumber(text.substr(x + 1), 16, kMaxSide);
  // The options are written only after all the checks, so a bad size changes neither side.
  if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return false;
  if (static_cast<long>(*width) * *height > kMaxPixels) return false;
  options.video_width = *width;
  options.video_height = *height;
  return true;
}

// "P:R[,P:R...]", positions 0 to 255 and rows 0 to 63.
bool ReadShots(std::string_view text, RenderOptions& options) {
  // Each round takes one pair off the front. "3:0,5:16" gives 3:0, then 5:16, and returns at the
  // pair that has no comma after it.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    // Without a comma, find gives npos and substr takes all that is left.
    const std::string_view pair = text.substr(0, comma);
    const std::size_t colon = pair.find(':');
    if (colon == std::string_view::npos) return false;
    const auto position = WholeNumber(pair.substr(0, colon), 0, 255);
    const auto row = WholeNumber(pair.substr(colon + 1), 0, 63);
    if (!position || !row) return false;
    const ShotRequest shot{static_cast<std::uint16_t>(*position), static_cast<std::uint16_t>(*row)};
    bool known = false;
    // A shot asked for twice is kept once, also across several --shot options, as they all add to
    // the same list.
    for (const ShotRequest& other : options.shots) known = known || other == shot;
    if (!known) options.shots.push_back(shot);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
    // A comma with nothing after it is a mistake, not an end: "3:0," is refused.
    if (text.empty()) return false;
  }
  // Reached only when the whole value was empty.
  return false;
}

bool NonEmptyPath(std::string_view text, std::filesystem::path& path) {
  if (text.empty()) return false;
  path = std::filesystem::path(std::string(text));
  return true;
}

bool NonEmptyPath(std::string_view text, std::optional<std::filesystem::path>& path) {
  // Read into a plain path first, which picks the overload above; an empty value leaves the option
  // as it was.
  std::filesystem::path value;
  if (!NonEmptyPath(text, value)) return false;
  path = value;
  return true;
}

// Takes the value of one option; false when the value is bad.
bool TakeValue(std::string_view name, std::string_view value, RenderOptions& options) {
  if (name == "--data") {
    options.data_dir_given = NonEmptyPath(value, options.data_dir);
    return options.data_dir_given;
  }
  if (name == "--video") return NonEmptyPath(value, options.video);
  if (name == "--size") return ReadSize(value, options);
  if (name == "--fps") {
    const auto rate = WholeNumber(value, 1, kMaxFramesPerSecond);
    // The rate is stored only when it is good, though the parse ends at a bad one anyway.
    if (rate) options.frames_per_second = *rate;
    return rate.has_value();
  }
  if (name == "--wav") return NonEmptyPath(value, options.wav);
  if (name == "--shot") return ReadShots(value, options);
  if (name == "--shot-dir") return NonEmptyPath(value, options.shot_dir);
  if (name == "--sheet") return NonEmptyPath(value, options.sheet);
  if (name == "--log") return NonEmptyPath(value, options.log);
  if (name == "--from") {
    // A bad point leaves the option empty, and has_value turns that into the "bad value" error.
    options.from = ParseStartPoint(value);
    return options.from.has_value();
  }
  if (name == "--to") {
    options.to = ParseStartPoint(value);
    return options.to.has_value();
  }
  return false;
}

// Must name the same options as TakeValue: one listed only here would have its every value called
// bad, and one handled only there would be called unknown.
bool TakesValue(std::string_view name) {
  for (std::string_view known : {"--data", "--video", "--size", "--fps", "--wav", "--shot",
                                 "--shot-dir", "--sheet", "--log", "--from", "--to"}) {
    if (name == known) return true;
  }
  return false;
}

// The checks of options against each other, once all are read: the end
// point after the start point and inside the show, the video's container;
// and the animated pictures' own size and rate unless they were named.
// Returns the error, or empty.
std::string CheckOutputs(RenderOptions& options, bool size_named, bool rate_named) {
  if (const auto& to = options.to) {
    const StartPoint from = options.from.value_or(StartPoint{});
    // Equal points are refused too, since the stretch between them would be empty: --from 5:16
    // --to 5:16 is an error. Without --from, the end is compared with a default StartPoint.
    if (!ComesBefore(from, *to)) {
      return "--to " + StartPointText(*to) + " must come after --from " + StartPointText(from) +
             " (see --help)";
    }
    // The arguments are this way round so that the show's end itself is allowed and only a later
    // point is refused.
    if (ComesBefore(kShowEnd, *to)) {
      return "--to " + StartPointText(*to) + " is past the show's end at " +
             StartPointText(kShowEnd) + " (see --help)";
    }
  }
  // A mere starting value when there is no video; the tests below look at options.video as well.
  VideoContainer container = VideoContainer::kMp4;
  if (options.video) {
    const std::optional<VideoContainer> named = ContainerOfPath(*options.video);
    if (!named) {
      return "the video must be a .mp4, .mkv, .webm, .gif or .webp file, not '" +
             options.video->string() + "' (see --help)";
    }
    container = *named;
  }
  if (options.lossless && (!options.video || container != VideoContainer::kMkv)) {
    return "--lossless writes a .mkv video (see --help)";
  }
  // An animated picture is for sharing a moment: smaller and slower unless
  // asked otherwise (25 frames a second is a whole number of a GIF's
  // hundredths of a second).
  if (options.video && !CarriesSound(container)) {
    // The two defaults are independent: a .gif with only --size named keeps that size and still
    // gets 25 frames a second.
    if (!size_named) {
      options.video_width = kAnimationWidth;
      options.video_height = kAnimationHeight;
    }
    if (!rate_named) options.frames_per_second = kAnimationFramesPerSecond;
  }
  return {};
}

}  // namespace

ParsedRenderOptions ParseRenderOptions(const std::vector<std::string>& arguments) {
  ParsedRenderOptions parsed;
  bool size_named = false;
  bool rate_named = false;
  for (std::size_t n = 0; n < arguments.size(); ++n) {
    const std::string_view argument = arguments[n];
    // Help and version end the parse at once, so what follows them is not looked at and an empty
    // list of outputs is no error. A bad argument before them is still reported first.
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
      return parsed;
    }
    if (argument == "--version") {
      parsed.version = true;
      return parsed;
    }
    // Flags are compared whole, so "--quiet=1" does not match here and ends as an unknown option.
    if (argument == "--quiet") {
      parsed.options.quiet = true;
      continue;
    }
    if (argument == "--lossless") {
      parsed.options.lossless = true;
      continue;
    }
    // Only the first '=' separates, so a value may contain more of them: "--wav=a=b.wav" names the
    // file a=b.wav.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    // Noted here because the options alone cannot tell a named size from an equal default. A bad
    // value does no harm, as it ends the parse.
    size_named = size_named || name == "--size";
    rate_named = rate_named || name == "--fps";
    if (!TakesValue(name)) {
      parsed.error = "unknown option '" + std::string(argument) + "' (see --help)";
      return parsed;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      // May be empty, as in "--wav="; TakeValue then refuses it.
      value = argument.substr(equals + 1);
    } else if (n + 1 < arguments.size()) {
      // Moves n on, so the loop does not take the value for the next option.
      value = arguments[++n];
      // "--wav --log x": the next option is not a value; a value that
      // begins with '-' is given after '=' or as ./-name.
      if (value.starts_with("--") || value == "-h") {
        parsed.error = "option " + std::string(name) + " needs a value, not the option '" +
                       std::string(value) + "' (see --help)";
        return parsed;
      }
    } else {
      parsed.error = "option " + std::string(name) + " needs a value (see --help)";
      return parsed;
    }
    if (!TakeValue(name, value, parsed.options)) {
      parsed.error =
          "bad value '" + std::string(value) + "' for " + std::string(name) + " (see --help)";
      return parsed;
    }
  }
  // --shot-dir, --from, --size and the like ask for no file by themselves, so they do not count
  // here.
  if (!parsed.options.video && !parsed.options.wav && parsed.options.shots.empty() &&
      !parsed.options.sheet && !parsed.options.log) {
    parsed.error =
        "nothing to write: ask for --video, --wav, --shot, --sheet or --log (see --help)";
    return parsed;
  }
  // Runs last, since the order of the options is free: --to may be given before --from, and
  // --lossless before --video.
  parsed.error = CheckOutputs(parsed.options, size_named, rate_named);
  return parsed;
}

// The sizes, rates and limits are written out in this text and not taken from the constants above,
// so a change to a constant must be made here as well. Only the list of data folders at the end is
// worked out, from `show`.
std::string RenderUsage(const InstalledShow& show) {
  return "usage: vgashow-render [options]\n"
         "Plays the show on a virtual clock, as fast as it can be computed, and writes it to\n"
         "files. The console lines and the exit code are those of vgashow.\n"
         "\n"
         "  --data DIR         folder of the four data files (default: see below)\n"
         "  --video FILE       the show with its music as .mp4 or .mkv (H.264, AAC) or\n"
         "                     .webm (VP9, Opus), through the ffmpeg command; or without\n"
         "                     sound as an animated .gif (each frame's own 256 colours,\n"
         "                     exact, written without ffmpeg) or .webp (lossless), for\n"
         "                     a stretch of it\n"
         "  --lossless         the .mkv video's every frame exactly the rendered picture\n"
         "                     (FFV1, with FLAC sound)\n"
         "  --size WxH         video frame size, even sides (default 1280x960, 640x480 for\n"
         "                     .gif and .webp), at most 1920x1440 in area and 3840 a\n"
         "                     side; the picture fills its 4:3 area with sharp pixels\n"
         "  --fps N            video frames per second, 1 to 240 (default 60, 25 for .gif\n"
         "                     and .webp)\n"
         "  --wav FILE         the sound, 44,100 Hz stereo 16-bit\n"
         "  --shot P:R[,P:R]   the picture shown when row R of position P has been heard,\n"
         "                     as shot-P-R.png (indexed, the mode's own size)\n"
         "  --shot-dir DIR     where the shots go, a folder that exists (default: the\n"
         "                     current folder)\n"
         "  --sheet FILE       one PNG with a picture of each of the twelve scenes\n"
         "  --log FILE         the step log: a line per script step, effect and wait\n"
         "  --from P[:R]       the video and the sound begin when the music reaches row R\n"
         "                     (default 0) of position P, as on a run from the start\n"
         "  --to P[:R]         the video and the sound end when the music reaches row R\n"
         "                     (default 0) of position P: after --from, at most 18:0, the\n"
         "                     show's end\n"
         "  --quiet            no progress bar\n"
         "  --help             this text\n"
         "  --version          the program's name and version\n"
         "\n"
         "The video and the sound begin at the 640x480 mode set and end at the return to\n"
         "text mode (or at --from and --to), so without those a time in the step log is a\n"
         "time in both. Each file is written under a temporary name beside it and put in\n"
         "place only when the whole render has succeeded: a failed or interrupted render\n"
         "leaves an older file as it was.\n"
         "Exit codes: those of vgashow; 1 when a file cannot be written; 2 for a bad\n"
         "command line.\n"
         "\n"
         "Without --data, the data files are read from the first of:\n" +
         DataLookupHelp(show);
}

}  // namespace vgashow
