// Reads what av_sync_recorder recorded and prints how far the pictures were
// from the sound.
//
// Usage:
//   av_sync_analyse click PREFIX
//     Pairs each click in the recorded sound (a full-scale pulse after
//     silence) with the first flash of the window to white at or after it,
//     less 100 ms, and prints each offset and, last, "calibration median X
//     ms, largest Y ms".
//   av_sync_analyse show PREFIX REF.wav REF.tsv MODULE CALIBRATION_MS
//     Aligns the recorded sound with the offline render's sound (REF.wav) by
//     cross-correlation around each scene change the step log REF.tsv names,
//     places the change's row start on the recording's clock, and pairs it
//     with the first picture change at or after it, less 100 ms. Prints per
//     scene change the step, the position and row and the offset picture
//     minus sound less CALIBRATION_MS; then the dropouts, gaps of digital
//     silence over 5 ms in the recorded music that the render does not
//     have; and last "median X ms, largest Y ms, dropouts N".
// Offsets are positive when the picture comes late.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fixtures/s3m_songs.h"
#include "music/music_rate.h"

namespace {

constexpr double kRate = vgashow::kMusicRate;
// A dropout: this much digital silence or more (5 ms).
constexpr std::size_t kGapFrames = vgashow::kMusicRate / 200;
// A picture change is looked for from this long before the sound's moment.
constexpr double kLookBackMs = 100.0;

struct Damage {
  std::int64_t at_ns = 0;
  bool white = false;
  bool black = false;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Interleaved s16le stereo bytes as one mono channel.
std::vector<float> Mono(const std::uint8_t* bytes, std::size_t size) {
  std::vector<float> mono(size / 4);
  for (std::size_t k = 0; k < mono.size(); ++k) {
    const auto left = static_cast<std::int16_t>(bytes[4 * k] | (bytes[4 * k + 1] << 8));
    const auto right = static_cast<std::int16_t>(bytes[4 * k + 2] | (bytes[4 * k + 3] << 8));
    mono[k] = (static_cast<float>(left) + static_cast<float>(right)) * 0.5f;
  }
  return mono;
}

// Per frame of interleaved s16le stereo bytes: both channels exactly 0.
std::vector<bool> SilentFrames(const std::uint8_t* bytes, std::size_t size) {
  std::vector<bool> silent(size / 4);
  for (std::size_t k = 0; k < silent.size(); ++k) {
    silent[k] = (bytes[4 * k] | bytes[4 * k + 1] | bytes[4 * k + 2] | bytes[4 * k + 3]) == 0;
  }
  return silent;
}

struct Sound {
  std::vector<float> mono;
  std::vector<bool> silent;
};

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                    (bytes[at + 3] << 24));
}

// The sound of a RIFF WAV file of 16-bit stereo, as mono.
std::optional<Sound> ReadWav(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return {};
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::size_t size = Le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "data") {
      const std::size_t length = std::min(size, bytes.size() - body);
      return Sound{Mono(bytes.data() + body, length), SilentFrames(bytes.data() + body, length)};
    }
    at = body + size + (size & 1);
  }
  return {};
}

std::vector<Damage> ReadDamage(const std::string& path) {
  std::vector<Damage> events;
  std::ifstream in(path);
  long long at_ns = 0;
  unsigned red = 0;
  unsigned green = 0;
  unsigned blue = 0;
  while (in >> at_ns >> red >> green >> blue) {
    // A flash to white may be a level or two down already when the pixel is
    // read, if a fade follows it at once.
    events.push_back(
        {at_ns, red >= 240 && green >= 240 && blue >= 240, red == 0 && green == 0 && blue == 0});
  }
  return events;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

double Largest(const std::vector<double>& values) {
  double largest = 0;
  for (const double value : values) {
    if (std::fabs(value) > std::fabs(largest)) largest = value;
  }
  return largest;
}

// The recording's clock: the monotonic time in ns of each of its frames. Each
// read places its frame 0 at the moment the read returned, less the latency
// the server reported and the frames read so far. A late wake-up of the
// reader only ever moves a placement later, and the sink's clock runs a
// little off the monotonic one, so a line is fitted through the earliest
// placement of each stretch of two seconds.
struct RecordingClock {
  double frame0_ns = 0;
  double ns_per_frame = 1e9 / kRate;
  double spread_ms = 0;           // 5th to 95th percentile of the placements off the line
  double monitor_latency_ms = 0;  // the median the server reported for the reads
  double fragment_frames = 0;     // the median frames a read brought

  double At(double frame) const { return frame0_ns + frame * ns_per_frame; }
};

struct Placement {
  double frame = 0;
  double frame0_ns = 0;
};

// Least squares line of frame0_ns over frame.
std::pair<double, double> FitLine(const std::vector<Placement>& points) {
  double mean_x = 0;
  double mean_y = 0;
  for (const Placement& point : points) {
    mean_x += point.frame;
    mean_y += point.frame0_ns;
  }
  mean_x /= static_cast<double>(points.size());
  mean_y /= static_cast<double>(points.size());
  double xx = 0;
  double xy = 0;
  for (const Placement& point : points) {
    xx += (point.frame - mean_x) * (point.frame - mean_x);
    xy += (point.frame - mean_x) * (point.frame0_ns - mean_y);
  }
  const double slope = xx > 0 ? xy / xx : 0;
  return {mean_y - slope * mean_x, slope};
}

std::optional<RecordingClock> ReadRecordingClock(const std::string& path) {
  std::ifstream in(path);
  long long frames = 0;
  long long at_ns = 0;
  long long latency_us = 0;
  std::vector<Placement> placements;
  std::vector<double> latencies_ms;
  std::vector<double> fragments;
  long long frames_before = 0;
  while (in >> frames >> at_ns >> latency_us) {
    latencies_ms.push_back(static_cast<double>(latency_us) / 1e3);
    fragments.push_back(static_cast<double>(frames - frames_before));
    frames_before = frames;
    placements.push_back({static_cast<double>(frames),
                          static_cast<double>(at_ns) - static_cast<double>(latency_us) * 1e3 -
                              static_cast<double>(frames) * 1e9 / kRate});
  }
  if (placements.empty()) return {};
  // The server's latency figures can be far off for the first second of a
  // stream, which moves the placements of that stretch by a whole step; a
  // line through the stretches' earliest placements is therefore found by
  // the median of the slopes between them (a minority off the line does not
  // move it), then fitted again by least squares to the stretches near it.
  std::vector<Placement> earliest;
  constexpr double kStretchFrames = 0.5 * kRate;
  for (const Placement& placement : placements) {
    const auto stretch = static_cast<std::size_t>(placement.frame / kStretchFrames);
    if (earliest.size() <= stretch) earliest.resize(stretch + 1, {0, 1e300});
    if (placement.frame0_ns < earliest[stretch].frame0_ns) earliest[stretch] = placement;
  }
  std::erase_if(earliest, [](const Placement& point) { return point.frame0_ns > 1e299; });
  if (earliest.empty()) return {};
  std::vector<double> slopes;
  const std::size_t stride = std::max<std::size_t>(1, earliest.size() / 200);
  for (std::size_t a = 0; a < earliest.size(); a += stride) {
    for (std::size_t b = a + stride; b < earliest.size(); b += stride) {
      slopes.push_back((earliest[b].frame0_ns - earliest[a].frame0_ns) /
                       (earliest[b].frame - earliest[a].frame));
    }
  }
  double slope = Median(slopes);
  std::vector<double> intercepts;
  for (const Placement& point : earliest)
    intercepts.push_back(point.frame0_ns - slope * point.frame);
  double intercept = Median(intercepts);
  std::erase_if(earliest, [&](const Placement& point) {
    return std::fabs(point.frame0_ns - (intercept + slope * point.frame)) > 2e6;
  });
  if (earliest.size() >= 2) std::tie(intercept, slope) = FitLine(earliest);
  std::vector<double> residuals;
  for (const Placement& placement : placements) {
    residuals.push_back(placement.frame0_ns - (intercept + slope * placement.frame));
  }
  // The spread of the placements the line stands for, not of those a step
  // away from it.
  std::erase_if(residuals, [](double residual) { return std::fabs(residual) > 100e6; });
  if (residuals.empty()) return {};
  std::sort(residuals.begin(), residuals.end());
  RecordingClock clock;
  clock.frame0_ns = intercept;
  clock.ns_per_frame = 1e9 / kRate + slope;
  clock.spread_ms =
      (residuals[residuals.size() * 95 / 100] - residuals[residuals.size() * 5 / 100]) / 1e6;
  clock.monitor_latency_ms = Median(latencies_ms);
  clock.fragment_frames = Median(fragments);
  return clock;
}

struct Recording {
  std::vector<float> sound;
  std::vector<bool> silent;
  RecordingClock clock;
  std::vector<Damage> damage;
};

std::optional<Recording> ReadRecording(const std::string& prefix) {
  const std::vector<std::uint8_t> raw = ReadBytes(prefix + ".raw");
  const std::optional<RecordingClock> clock = ReadRecordingClock(prefix + ".reads.tsv");
  if (raw.empty() || !clock) {
    std::fprintf(stderr, "av_sync_analyse: no sound recorded in %s.*\n", prefix.c_str());
    return {};
  }
  Recording recording{Mono(raw.data(), raw.size()), SilentFrames(raw.data(), raw.size()), *clock,
                      ReadDamage(prefix + ".damage.tsv")};
  if (recording.damage.empty()) {
    std::fprintf(stderr, "av_sync_analyse: no picture changes recorded in %s.*\n", prefix.c_str());
    return {};
  }
  std::printf(
      "recording: %.1f s of sound, %zu picture changes; sink clock %+.0f ppm of the monotonic "
      "one, reads %.2f ms (5th to 95th percentile) after its line\n",
      static_cast<double>(recording.sound.size()) / kRate, recording.damage.size(),
      (clock->ns_per_frame * kRate / 1e9 - 1.0) * 1e6, clock->spread_ms);
  std::printf("monitor: reported latency median %+.2f ms, reads of %.0f frames (%.1f ms)\n",
              clock->monitor_latency_ms, clock->fragment_frames,
              clock->fragment_frames * 1000.0 / kRate);
  return recording;
}

// The first picture change at or after `from_ns` (a flash to white only, if
// asked), or nothing.
std::optional<std::int64_t> FirstChange(const std::vector<Damage>& damage, double from_ns,
                                        bool white_only) {
  for (const Damage& event : damage) {
    if (static_cast<double>(event.at_ns) >= from_ns && (!white_only || event.white)) {
      return event.at_ns;
    }
  }
  return {};
}

int Click(const std::string& prefix) {
  const std::optional<Recording> recording = ReadRecording(prefix);
  if (!recording) return 1;
  const std::vector<float>& sound = recording->sound;
  constexpr float kLoud = 16000.0f;
  const auto quiet_frames = static_cast<std::size_t>(0.2 * kRate);
  std::vector<double> offsets;
  std::size_t last_loud = 0;
  bool any_loud = false;
  for (std::size_t k = 0; k < sound.size(); ++k) {
    if (std::fabs(sound[k]) < kLoud) continue;
    const bool onset = !any_loud || k - last_loud > quiet_frames;
    any_loud = true;
    last_loud = k;
    if (!onset) continue;
    const double click_ns = recording->clock.At(static_cast<double>(k));
    const std::optional<std::int64_t> flash =
        FirstChange(recording->damage, click_ns - kLookBackMs * 1e6, true);
    if (!flash) continue;
    const double offset_ms = (static_cast<double>(*flash) - click_ns) / 1e6;
    std::printf("click at %.3f s: flash %+.2f ms\n", static_cast<double>(k) / kRate, offset_ms);
    offsets.push_back(offset_ms);
  }
  if (offsets.empty()) {
    std::fprintf(stderr, "av_sync_analyse: no click paired with a flash\n");
    return 1;
  }
  std::printf("calibration median %.2f ms, largest %+.2f ms, %zu clicks\n", Median(offsets),
              Largest(offsets), offsets.size());
  return 0;
}

struct SceneChange {
  double time_ms = 0;  // of the step in the render
  int position = 0;
  int row = 0;
  int step = 0;
  std::string text;
  bool flash = false;  // it turns the whole picture white
};

// The steps that change the picture at once in the moment a wait for the
// music ends: a whole copy to the Screen or the DAC set to white, at the
// time of the last wait's end.
std::vector<SceneChange> ReadSceneChanges(const std::string& path) {
  std::vector<SceneChange> changes;
  std::ifstream in(path);
  std::string line;
  double wait_end_ms = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    SceneChange change;
    if (!(fields >> change.time_ms >> change.position >> change.row >> change.step)) continue;
    std::getline(fields >> std::ws, change.text);
    const auto ends_with = [&](const std::string& tail) {
      return change.text.size() >= tail.size() &&
             change.text.compare(change.text.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with(" done") || ends_with(" end")) {
      wait_end_ms = change.time_ms;
      continue;
    }
    if (change.time_ms != wait_end_ms) continue;
    change.flash = change.text == "FillDac 63";
    const bool copy = change.text.rfind("CopyBuffer", 0) == 0 && ends_with("-> Screen");
    if (change.flash || copy) changes.push_back(change);
  }
  return changes;
}

// The lag (recording frame minus reference frame) in [low, high] that best
// matches the reference's frames [first, first + length) with the
// recording, and its normalised correlation.
std::pair<std::int64_t, double> BestLag(const std::vector<float>& reference,
                                        const std::vector<float>& recording, std::int64_t first,
                                        std::int64_t length, std::int64_t low, std::int64_t high,
                                        std::int64_t step) {
  std::int64_t best_lag = low;
  double best = -2;
  first = std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(reference.size()));
  length = std::min<std::int64_t>(length, static_cast<std::int64_t>(reference.size()) - first);
  double reference_energy = 0;
  for (std::int64_t k = 0; k < length; k += step) {
    reference_energy += static_cast<double>(reference[static_cast<std::size_t>(first + k)]) *
                        reference[static_cast<std::size_t>(first + k)];
  }
  for (std::int64_t lag = low; lag <= high; ++lag) {
    if (first + lag < 0 || first + lag + length > static_cast<std::int64_t>(recording.size())) {
      continue;
    }
    double product = 0;
    double energy = 0;
    for (std::int64_t k = 0; k < length; k += step) {
      const double a = reference[static_cast<std::size_t>(first + k)];
      const double b = recording[static_cast<std::size_t>(first + lag + k)];
      product += a * b;
      energy += b * b;
    }
    const double score =
        energy > 0 && reference_energy > 0 ? product / std::sqrt(energy * reference_energy) : 0;
    if (score > best) {
      best = score;
      best_lag = lag;
    }
  }
  return {best_lag, best};
}

// Mean absolute level of blocks of `hop` frames: a rough picture of the
// sound that a long search can afford.
std::vector<float> Envelope(const std::vector<float>& sound, std::size_t hop) {
  std::vector<float> envelope(sound.size() / hop);
  for (std::size_t block = 0; block < envelope.size(); ++block) {
    float sum = 0;
    for (std::size_t k = 0; k < hop; ++k) sum += std::fabs(sound[block * hop + k]);
    envelope[block] = sum / static_cast<float>(hop);
  }
  return envelope;
}

// Where the reference begins in the recording, to within a few frames: the
// envelopes of the first seconds are matched over every start, then the
// sound itself near the best one.
std::optional<std::int64_t> CoarseLag(const std::vector<float>& reference,
                                      const std::vector<float>& recording) {
  constexpr std::size_t kHop = 64;
  const std::vector<float> reference_envelope = Envelope(reference, kHop);
  const std::vector<float> recording_envelope = Envelope(recording, kHop);
  const auto length = static_cast<std::int64_t>(std::min<std::size_t>(
      reference_envelope.size(), static_cast<std::size_t>(20.0 * kRate / kHop)));
  // The reference starts within the first half minute of the recording.
  const std::int64_t latest =
      std::min<std::int64_t>(static_cast<std::int64_t>(recording_envelope.size()) - length,
                             static_cast<std::int64_t>(30.0 * kRate / kHop));
  if (length <= 0 || latest < 0) return {};
  // Mean-removed envelopes, so that loud stretches do not win by loudness.
  const auto centred = [](std::vector<float> values) {
    double mean = 0;
    for (const float value : values) mean += value;
    mean /= static_cast<double>(std::max<std::size_t>(values.size(), 1));
    for (float& value : values) value -= static_cast<float>(mean);
    return values;
  };
  const std::vector<float> a =
      centred(std::vector<float>(reference_envelope.begin(),
                                 reference_envelope.begin() + static_cast<std::ptrdiff_t>(length)));
  const std::vector<float> b = centred(recording_envelope);
  const auto [block_lag, score] = BestLag(a, b, 0, length, 0, latest, 1);
  if (score < 0.5) return {};
  const std::int64_t rough = block_lag * static_cast<std::int64_t>(kHop);
  return BestLag(reference, recording, static_cast<std::int64_t>(2.0 * kRate),
                 static_cast<std::int64_t>(kRate), rough - 2 * static_cast<std::int64_t>(kHop),
                 rough + 2 * static_cast<std::int64_t>(kHop), 1)
      .first;
}

// The first frame of row `row` of order `position` in the reference.
std::optional<double> RowStartFrame(const std::vector<vgashow::testing::RowStart>& starts,
                                    int position, int row) {
  for (const vgashow::testing::RowStart& start : starts) {
    if (start.order == position && start.row == row) return static_cast<double>(start.frame);
  }
  return {};
}

// The longest run of silent frames in [from, to) of `silent`.
std::size_t LongestSilence(const std::vector<bool>& silent, std::int64_t from, std::int64_t to) {
  from = std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(silent.size()));
  to = std::clamp<std::int64_t>(to, from, static_cast<std::int64_t>(silent.size()));
  std::size_t longest = 0;
  std::size_t run = 0;
  for (std::int64_t k = from; k < to; ++k) {
    run = silent[static_cast<std::size_t>(k)] ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Gaps of digital silence over 5 ms in the recorded music, from where the
// reference begins in it to its last sound, that the reference does not
// have as long within 100 ms of the same place. Each is printed.
int Dropouts(const Recording& recording, const std::vector<bool>& reference_silent,
             std::int64_t lag) {
  const std::vector<bool>& silent = recording.silent;
  auto end = static_cast<std::int64_t>(silent.size());
  while (end > lag && silent[static_cast<std::size_t>(end - 1)]) --end;
  const auto near = static_cast<std::int64_t>(0.1 * kRate);
  int dropouts = 0;
  std::int64_t run_start = -1;
  for (std::int64_t k = std::max<std::int64_t>(lag, 0); k <= end; ++k) {
    const bool quiet = k < end && silent[static_cast<std::size_t>(k)];
    if (quiet && run_start < 0) run_start = k;
    if (quiet || run_start < 0) continue;
    const auto length = static_cast<std::size_t>(k - run_start);
    if (length > kGapFrames && run_start > lag &&
        LongestSilence(reference_silent, run_start - lag - near, k - lag + near) < length) {
      ++dropouts;
      std::printf("dropout at %.3f s of the recording: %.1f ms of silence\n",
                  static_cast<double>(run_start) / kRate,
                  static_cast<double>(length) * 1000.0 / kRate);
    }
    run_start = -1;
  }
  return dropouts;
}

// The start: the music's first sound in the recording and the first picture
// change after it that is not black at the window's centre (the first title
// is drawn under a black palette, then fades in from black in steps of
// 10 ms; the first step that changes what is seen is the second, 10 ms in,
// or a later one for a dark picture).
void PrintStart(const Recording& recording, const std::vector<bool>& reference_silent,
                std::int64_t lag, double calibration_ms) {
  std::size_t first = 0;
  while (first < reference_silent.size() && reference_silent[first]) ++first;
  if (first == reference_silent.size()) return;
  const double sound_ns = recording.clock.At(static_cast<double>(first) + static_cast<double>(lag));
  for (const Damage& event : recording.damage) {
    if (static_cast<double>(event.at_ns) < sound_ns - kLookBackMs * 1e6 || event.black) continue;
    std::printf(
        "start: the first picture seen after the music begins comes %+.2f ms after its first "
        "sound (%+.2f uncalibrated)\n",
        (static_cast<double>(event.at_ns) - sound_ns) / 1e6 - calibration_ms,
        (static_cast<double>(event.at_ns) - sound_ns) / 1e6);
    return;
  }
}

// `start_frame`: for a run from a start point, the frame of the whole show's
// sound at which the reference (and the run) begins; the step log and the
// row starts stay those of the whole show and are counted from there.
int Show(const std::string& prefix, const std::string& wav_path, const std::string& log_path,
         const std::string& module_path, double calibration_ms, std::int64_t start_frame) {
  const std::optional<Recording> recording = ReadRecording(prefix);
  if (!recording) return 1;
  const std::optional<Sound> reference_sound = ReadWav(wav_path);
  if (!reference_sound || reference_sound->mono.empty()) {
    std::fprintf(stderr, "av_sync_analyse: cannot read %s\n", wav_path.c_str());
    return 1;
  }
  const std::vector<float>& reference = reference_sound->mono;
  const std::vector<SceneChange> changes = ReadSceneChanges(log_path);
  if (changes.empty()) {
    std::fprintf(stderr, "av_sync_analyse: no scene changes in %s\n", log_path.c_str());
    return 1;
  }
  std::vector<vgashow::testing::RowStart> row_starts;
#ifdef VGASHOW_HAVE_XMP
  row_starts = vgashow::testing::XmpRowStarts(
      ReadBytes(module_path), static_cast<std::int64_t>(reference.size()) + start_frame);
#else
  (void)module_path;
#endif
  const std::optional<std::int64_t> coarse = CoarseLag(reference, recording->sound);
  if (!coarse) {
    std::fprintf(stderr, "av_sync_analyse: the reference sound is not in the recording\n");
    return 1;
  }
  std::printf("the reference starts at frame %lld of the recording\n",
              static_cast<long long>(*coarse));
  std::printf("calibration %.2f ms taken off\n", calibration_ms);
  std::printf("step\tposition\trow\toffset ms\tuncalibrated ms\tlag drift frames\tmatch\tscene\n");
  std::vector<double> offsets;
  for (const SceneChange& change : changes) {
    // The row the change waits for begins when the last wait ended; after an
    // effect that ends on a row the step comes a little later than its start.
    const double log_frame = change.time_ms * kRate / 1000.0;
    const double row_frame =
        RowStartFrame(row_starts, change.position, change.row).value_or(log_frame) -
        static_cast<double>(start_frame);
    // A change before the start point, or too near it to match the sound
    // around it, was not played.
    if (row_frame < 0.5 * kRate) continue;
    const auto around = static_cast<std::int64_t>(row_frame - 0.5 * kRate);
    constexpr std::int64_t kSearch = 2205;  // 50 ms each way
    const auto [lag, match] =
        BestLag(reference, recording->sound, around, static_cast<std::int64_t>(kRate),
                *coarse - kSearch, *coarse + kSearch, 1);
    const double sound_ns = recording->clock.At(row_frame + static_cast<double>(lag));
    const std::optional<std::int64_t> picture =
        FirstChange(recording->damage, sound_ns - kLookBackMs * 1e6, change.flash);
    if (!picture) {
      std::printf("%d\t%d\t%d\tno picture change\t\t\t\t%s\n", change.step, change.position,
                  change.row, change.text.c_str());
      continue;
    }
    const double raw_ms = (static_cast<double>(*picture) - sound_ns) / 1e6;
    const double offset_ms = raw_ms - calibration_ms;
    offsets.push_back(offset_ms);
    std::printf("%d\t%d\t%d\t%+.2f\t%+.2f\t%lld\t%.3f\t%s\n", change.step, change.position,
                change.row, offset_ms, raw_ms, static_cast<long long>(lag - *coarse), match,
                change.text.c_str());
  }
  if (offsets.empty()) {
    std::fprintf(stderr, "av_sync_analyse: no scene change paired with a picture change\n");
    return 1;
  }
  PrintStart(*recording, reference_sound->silent, *coarse, calibration_ms);
  const int dropouts = Dropouts(*recording, reference_sound->silent, *coarse);
  std::printf("median %.1f ms, largest %+.1f ms, dropouts %d\n", Median(offsets), Largest(offsets),
              dropouts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "click" && argc == 3) return Click(argv[2]);
  if (mode == "show" && (argc == 7 || argc == 8)) {
    const std::int64_t start_frame = argc == 8 ? std::atoll(argv[7]) : 0;
    return Show(argv[2], argv[3], argv[4], argv[5], std::atof(argv[6]), start_frame);
  }
  std::fprintf(stderr,
               "usage: av_sync_analyse click PREFIX\n"
               "       av_sync_analyse show PREFIX REF.wav REF.tsv MODULE CALIBRATION_MS "
               "[START_FRAME]\n");
  return 2;
}
