// The module of the default show: six synthesized instruments and nineteen
// patterns in A minor, one per order position, shaped after the scenes they
// accompany (quiet under the titles, driving under the zoom, dark under the
// lightning, fading out at the end).
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "content/canvas.h"
#include "content/default_show.h"
#include "formats/s3m_writer.h"

namespace vgashow {
namespace {

constexpr double kPi = std::numbers::pi;

// Drums are sampled at 22,050 Hz and played at middle C, which plays a
// sample at its C2 speed; the pitched instruments hold 128 frames per cycle
// at four times 8,363 Hz, so middle C sounds at middle C's pitch.
constexpr std::uint32_t kDrumRate = 22050;
constexpr std::uint32_t kPitchedRate = 8363 * 4;
constexpr int kCycleFrames = 128;
constexpr int kLoopCycles = 16;

enum Instrument : std::uint8_t { kKick = 1, kSnare, kHat, kBass, kLead, kPad };
enum Channel : std::size_t {
  kKickChannel,
  kSnareChannel,
  kHatChannel,
  kBassChannel,
  kLeadChannel,
  kPadChannel
};
constexpr int kChannels = 8;

std::int8_t ToPcm8(double v) {
  return static_cast<std::int8_t>(std::lround(std::clamp(v, -1.0, 1.0) * 127.0));
}
std::int16_t ToPcm16(double v) {
  return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

S3mInstrument Drum(std::string name, double seconds, std::uint32_t seed,
                   double (*shape)(double, double)) {
  ContentRandom random(seed);
  std::vector<std::int8_t> pcm(static_cast<std::size_t>(seconds * kDrumRate));
  for (std::size_t n = 0; n < pcm.size(); ++n) {
    const double t = static_cast<double>(n) / kDrumRate;
    const double noise = random.Below(2001) / 1000.0 - 1.0;
    pcm[n] = ToPcm8(shape(t, noise));
  }
  S3mInstrument instrument;
  instrument.name = std::move(name);
  instrument.pcm = std::move(pcm);
  instrument.c2_speed = kDrumRate;
  return instrument;
}

double KickShape(double t, double) {
  // The pitch falls from about 155 Hz to 45 Hz; its phase is the integral.
  const double phase = 2.0 * kPi * (45.0 * t + 110.0 / 25.0 * (1.0 - std::exp(-25.0 * t)));
  return 0.95 * std::sin(phase) * std::exp(-9.0 * t);
}
double SnareShape(double t, double noise) {
  return 0.6 * noise * std::exp(-18.0 * t) +
         0.45 * std::sin(2.0 * kPi * 190.0 * t) * std::exp(-30.0 * t);
}
double HatShape(double t, double noise) {
  return 0.5 * noise * std::exp(-60.0 * t);
}

// A looped wave of harmonics: amplitude of harmonic k + 1 at index k.
template <std::size_t N>
S3mInstrument Pitched(std::string name, const std::array<double, N>& harmonics,
                      std::uint8_t volume) {
  double sum = 0.0;
  for (double h : harmonics) sum += std::abs(h);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(kCycleFrames * kLoopCycles));
  for (std::size_t n = 0; n < pcm.size(); ++n) {
    const double x = 2.0 * kPi * static_cast<double>(n % kCycleFrames) / kCycleFrames;
    double v = 0.0;
    for (std::size_t k = 0; k < N; ++k)
      v += harmonics[k] * std::sin(static_cast<double>(k + 1) * x);
    pcm[n] = ToPcm16(0.9 * v / sum);
  }
  S3mInstrument instrument;
  instrument.name = std::move(name);
  instrument.pcm = std::move(pcm);
  instrument.c2_speed = kPitchedRate;
  instrument.volume = volume;
  instrument.looped = true;
  instrument.loop_start = 0;
  instrument.loop_end = static_cast<std::uint32_t>(kCycleFrames * kLoopCycles);
  return instrument;
}

std::vector<S3mInstrument> Instruments() {
  return {
      Drum("kick", 0.25, 0x5EED0101, KickShape),
      Drum("snare", 0.2, 0x5EED0102, SnareShape),
      Drum("hat", 0.06, 0x5EED0103, HatShape),
      Pitched("bass", std::array<double, 6>{1.0, 0.5, 0.33, 0.25, 0.2, 0.16}, 64),
      Pitched("lead", std::array<double, 7>{1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.14}, 48),
      Pitched("pad", std::array<double, 3>{1.0, 0.0, 0.25}, 40),
  };
}

// A chord: its root as a semitone from C-0 and whether its third is minor.
struct Chord {
  int root = 0;
  bool minor = false;
};

constexpr std::array<Chord, 4> kMain{
    {{57, true}, {53, false}, {48, false}, {55, false}}};  // Am F C G
constexpr std::array<Chord, 4> kStormChords{
    {{50, true}, {50, true}, {52, false}, {52, false}}};  // Dm Dm E E
constexpr std::array<Chord, 4> kEnd{
    {{53, false}, {55, false}, {57, true}, {57, true}}};  // F G Am Am

std::uint8_t Note(int semitone) {
  return S3mNote(semitone / 12, semitone % 12);
}

enum class Drums { kNone, kHats, kKickAndHats, kFull, kDrive, kStorm };
enum class Bass { kNone, kLong, kEighths };
enum class Lead { kNone, kArpeggio, kMelody };

struct Section {
  const std::array<Chord, 4>* chords = &kMain;
  bool pad = true;
  Bass bass = Bass::kLong;
  Drums drums = Drums::kNone;
  Lead lead = Lead::kNone;
  bool ending = false;
};

// One section per order position, 0 to 18.
const std::array<Section, 19>& Sections() {
  static const std::array<Section, 19> sections{{
      {&kMain, true, Bass::kLong, Drums::kNone, Lead::kNone, false},            // first title
      {&kMain, true, Bass::kLong, Drums::kHats, Lead::kNone, false},            // out of white
      {&kMain, true, Bass::kEighths, Drums::kKickAndHats, Lead::kNone, false},  // smoke
      {&kMain, true, Bass::kLong, Drums::kNone, Lead::kMelody, false},          // second title
      {&kMain, true, Bass::kEighths, Drums::kFull, Lead::kArpeggio, false},     // scroller
      {&kMain, true, Bass::kEighths, Drums::kFull, Lead::kMelody, false},
      {&kMain, true, Bass::kLong, Drums::kHats, Lead::kMelody, false},       // two pictures
      {&kMain, true, Bass::kEighths, Drums::kFull, Lead::kArpeggio, false},  // turning colours
      {&kMain, true, Bass::kEighths, Drums::kFull, Lead::kMelody, false},
      {&kMain, true, Bass::kEighths, Drums::kFull, Lead::kMelody, false},        // flash
      {&kMain, true, Bass::kLong, Drums::kHats, Lead::kNone, false},             // zoom picture
      {&kMain, true, Bass::kEighths, Drums::kDrive, Lead::kArpeggio, false},     // zoom in
      {&kMain, true, Bass::kEighths, Drums::kDrive, Lead::kArpeggio, false},     // zoom out
      {&kMain, true, Bass::kEighths, Drums::kFull, Lead::kMelody, false},        // scatter
      {&kStormChords, true, Bass::kEighths, Drums::kStorm, Lead::kNone, false},  // lightning
      {&kStormChords, true, Bass::kEighths, Drums::kFull, Lead::kArpeggio, false},
      {&kEnd, true, Bass::kLong, Drums::kNone, Lead::kNone, false},    // city
      {&kEnd, true, Bass::kLong, Drums::kHats, Lead::kMelody, false},  // the end
      {&kEnd, true, Bass::kLong, Drums::kNone, Lead::kNone, true},
  }};
  return sections;
}

// The tune of the melody sections, one entry per two rows: a step of the A
// minor pentatonic scale from A-4, or -1 for a rest.
constexpr std::array<int, 32> kMelody{0, -1, 2, 3,  4, -1, 3, 2,  0, -1, -1, -1, 2, 3,  4,  5,
                                      4, -1, 3, -1, 2, -1, 0, -1, 1, 2,  3,  -1, 2, -1, -1, -1};
constexpr std::array<int, 5> kPentatonic{0, 3, 5, 7, 10};

int MelodyNote(int step) {
  return 57 + 12 * (step / 5) + kPentatonic[static_cast<std::size_t>(step % 5)];
}

void Put(S3mPattern& pattern, int row, std::size_t channel, std::uint8_t note,
         std::uint8_t instrument, std::uint8_t volume) {
  S3mCell& cell = pattern.rows[static_cast<std::size_t>(row)][channel];
  cell.note = note;
  cell.instrument = instrument;
  cell.volume = volume;
}

void AddDrums(S3mPattern& pattern, Drums drums) {
  for (int row = 0; row < kS3mRows; ++row) {
    const bool beat = row % 8 == 0;
    const bool backbeat = row % 8 == 4;
    switch (drums) {
      case Drums::kNone:
        break;
      case Drums::kHats:
        if (row % 2 == 0) Put(pattern, row, kHatChannel, Note(48), kHat, row % 4 == 0 ? 28 : 18);
        break;
      case Drums::kKickAndHats:
        if (beat) Put(pattern, row, kKickChannel, Note(48), kKick, 64);
        if (row % 2 == 0) Put(pattern, row, kHatChannel, Note(48), kHat, 24);
        break;
      case Drums::kFull:
        if (beat || row % 16 == 10) Put(pattern, row, kKickChannel, Note(48), kKick, 64);
        if (backbeat) Put(pattern, row, kSnareChannel, Note(48), kSnare, 52);
        if (row % 2 == 0) Put(pattern, row, kHatChannel, Note(48), kHat, row % 4 == 2 ? 30 : 20);
        break;
      case Drums::kDrive:
        if (row % 4 == 0) Put(pattern, row, kKickChannel, Note(48), kKick, 64);
        if (backbeat) Put(pattern, row, kSnareChannel, Note(48), kSnare, 48);
        Put(pattern, row, kHatChannel, Note(48), kHat, row % 2 == 0 ? 26 : 14);
        break;
      case Drums::kStorm:
        if (row % 16 == 0) Put(pattern, row, kKickChannel, Note(48), kKick, 64);
        if (row >= 48 || row % 16 == 12)
          Put(pattern, row, kSnareChannel, Note(48), kSnare,
              static_cast<std::uint8_t>(24 + (row % 16) * 2));
        break;
    }
  }
}

void AddHarmony(S3mPattern& pattern, const Section& section) {
  for (int bar = 0; bar < 4; ++bar) {
    const Chord chord = (*section.chords)[static_cast<std::size_t>(bar)];
    const int third = chord.minor ? 3 : 4;
    const int first_row = bar * 16;
    if (section.pad) {
      const std::array<int, 3> tones{chord.root - 12, chord.root - 12 + third, chord.root - 12 + 7};
      for (std::size_t voice = 0; voice < tones.size(); ++voice)
        Put(pattern, first_row, kPadChannel + voice, Note(tones[voice]), kPad, 22);
    }
    const int bass_note = chord.root - 24;
    if (section.bass == Bass::kLong)
      Put(pattern, first_row, kBassChannel, Note(bass_note), kBass, 50);
    if (section.bass == Bass::kEighths)
      for (int row = first_row; row < first_row + 16; row += 2)
        Put(pattern, row, kBassChannel, Note(bass_note + ((row / 2) % 4 == 3 ? 12 : 0)), kBass,
            row % 4 == 0 ? 54 : 40);
    if (section.lead == Lead::kArpeggio) {
      const std::array<int, 4> arpeggio{0, third, 7, 12};
      for (int row = first_row; row < first_row + 16; row += 2)
        Put(pattern, row, kLeadChannel,
            Note(chord.root + arpeggio[static_cast<std::size_t>((row / 2) % 4)]), kLead, 30);
    }
  }
  // A looped voice rings until told otherwise: a section without a lead
  // silences the one before it.
  if (section.lead == Lead::kNone) pattern.rows[0][kLeadChannel].note = kS3mNoteCut;
  if (section.lead == Lead::kMelody)
    for (int step = 0; step < 32; ++step)
      if (kMelody[static_cast<std::size_t>(step)] >= 0)
        Put(pattern, step * 2, kLeadChannel,
            Note(MelodyNote(kMelody[static_cast<std::size_t>(step)])), kLead, 40);
}

// The last pattern lets the chord ring, then cuts every voice so the show
// ends in silence.
void AddEnding(S3mPattern& pattern) {
  for (std::size_t channel = 0; channel < kChannels; ++channel) {
    S3mCell& cell = pattern.rows[48][channel];
    cell = S3mCell{};
    cell.note = kS3mNoteCut;
  }
  for (int row = 16; row < kS3mRows; ++row)
    for (std::size_t channel = kPadChannel; channel < kChannels; ++channel)
      if (row != 48) pattern.rows[static_cast<std::size_t>(row)][channel] = S3mCell{};
}

S3mPattern ComposePattern(const Section& section) {
  S3mPattern pattern;
  AddDrums(pattern, section.drums);
  AddHarmony(pattern, section);
  if (section.ending) AddEnding(pattern);
  return pattern;
}

}  // namespace

std::vector<std::uint8_t> ComposeModule() {
  S3mModule module;
  module.song_name = "soitanto";
  module.initial_speed = 6;
  module.initial_tempo = 125;
  module.channel_count = kChannels;
  module.instruments = Instruments();
  for (std::size_t position = 0; position < Sections().size(); ++position) {
    module.orders.push_back(static_cast<std::uint8_t>(position));
    module.patterns.push_back(ComposePattern(Sections()[position]));
  }
  return WriteS3m(module);
}

}  // namespace vgashow
