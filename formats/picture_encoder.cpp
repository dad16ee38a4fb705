#include "formats/picture_encoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace vgashow {
namespace {

constexpr std::size_t kTypeBytes = 4;  // three ignored bytes and the type
constexpr std::size_t kMarkerBytes = 1;
constexpr std::uint8_t kLargestByte = 0xFF;
// An escape run whose value is not the escape value is 4 longer than its
// count says; a threshold run of a value below the threshold 3 longer.
constexpr std::size_t kEscapeRunExtra = 4;
constexpr std::size_t kThresholdRunExtra = 3;
// Runs up to this long are counted in a table by value and length.
constexpr std::size_t kTalliedLength = 64;

// Counts the bytes a coding would write.
class ByteCounter {
 public:
  void Put(std::uint8_t) { ++count_; }
  void Repeat(std::uint8_t, std::size_t n) { count_ += n; }
  std::size_t Count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  void Put(std::uint8_t byte) { bytes_.push_back(byte); }
  void Repeat(std::uint8_t byte, std::size_t n) { bytes_.insert(bytes_.end(), n, byte); }

 private:
  std::vector<std::uint8_t>& bytes_;
};

// A stretch of equal pixels in decoding order, and how often such a
// stretch occurs in a picture.
struct Run {
  std::uint8_t value = 0;
  std::size_t length = 0;
  std::size_t count = 1;
};

// The pixels in the order a record of that order lays them down.
FrameBuffer InDecodingOrder(const FrameBuffer& picture, PixelOrder order) {
  if (order == PixelOrder::kRows) return picture;
  FrameBuffer ordered{};
  std::uint8_t* out = ordered.data();
  for (std::size_t column = 0; column < std::size_t{kScreenWidth}; ++column) {
    const std::uint8_t* in = picture.data() + column;
    for (std::size_t row = 0; row < std::size_t{kScreenHeight}; ++row)
      *out++ = in[row * kScreenWidth];
  }
  return ordered;
}

std::vector<Run> Runs(const FrameBuffer& picture, PixelOrder order) {
  const FrameBuffer ordered = InDecodingOrder(picture, order);
  const std::uint8_t* pixels = ordered.data();
  std::vector<Run> runs;
  runs.reserve(kScreenBytes);
  for (std::size_t n = 0; n < kScreenBytes;) {
    std::size_t end = n + 1;
    while (end < kScreenBytes && pixels[end] == pixels[n]) ++end;
    runs.push_back(Run{pixels[n], end - n, 1});
    n = end;
  }
  return runs;
}

// The same runs with equal ones counted together: the size of a coding
// depends only on each run's value and length, and a picture has far
// fewer distinct runs than runs. Short runs are tallied in a table, the
// few long ones sorted.
std::vector<Run> DistinctRuns(const std::vector<Run>& runs) {
  std::vector<std::size_t> tally(256 * (kTalliedLength + 1), 0);
  std::vector<Run> long_runs;
  for (const Run& run : runs) {
    if (run.length <= kTalliedLength) {
      ++tally[std::size_t{run.value} * (kTalliedLength + 1) + run.length];
    } else {
      long_runs.push_back(run);
    }
  }
  std::vector<Run> distinct;
  for (std::size_t value = 0; value < 256; ++value) {
    for (std::size_t length = 1; length <= kTalliedLength; ++length) {
      const std::size_t count = tally[value * (kTalliedLength + 1) + length];
      if (count > 0) distinct.push_back(Run{static_cast<std::uint8_t>(value), length, count});
    }
  }
  std::sort(long_runs.begin(), long_runs.end(), [](const Run& a, const Run& b) {
    return a.value != b.value ? a.value < b.value : a.length < b.length;
  });
  for (const Run& run : long_runs) {
    Run* last = distinct.empty() ? nullptr : &distinct.back();
    if (last && last->value == run.value && last->length == run.length) {
      ++last->count;
    } else {
      distinct.push_back(run);
    }
  }
  return distinct;
}

// Escape coding, escape value E. One run item: E, k more E, a count X that
// is not E, and the value. It stands for k * E + X pixels when the value is
// E, and for 4 more otherwise. False when no item has that length.
template <class Sink>
bool EscapeItem(Sink& sink, std::uint8_t escape, std::uint8_t value, std::size_t length) {
  const std::size_t extra = value == escape ? 0 : kEscapeRunExtra;
  if (length < extra) return false;
  const std::size_t bare = length - extra;
  std::size_t more_escapes = 0;
  std::size_t count = bare;
  if (escape == 0) {
    // Extra escape bytes add nothing, and the count may not be 0.
    if (bare == 0 || bare > kLargestByte) return false;
  } else {
    if (bare > kLargestByte) more_escapes = (bare - kLargestByte + escape - 1) / escape;
    count = bare - more_escapes * escape;
    if (count == escape) {
      ++more_escapes;
      count = 0;
    }
  }
  sink.Put(escape);
  sink.Repeat(escape, more_escapes);
  sink.Put(static_cast<std::uint8_t>(count));
  sink.Put(value);
  return true;
}

constexpr std::size_t kNoItem = SIZE_MAX;

// The bytes of one escape item of that length, kNoItem when there is none.
std::size_t ItemBytes(std::uint8_t escape, std::uint8_t value, std::size_t length) {
  if (length == 0) return 0;
  ByteCounter counter;
  return EscapeItem(counter, escape, value, length) ? counter.Count() : kNoItem;
}

// A stretch of one run: some literals, then up to two items.
struct EscapePlan {
  std::size_t literals = 0;
  std::size_t first = 0;
  std::size_t second = 0;
};

// kNoItem for a plan that cannot be written, or holds nothing.
std::size_t PlanBytes(const EscapePlan& plan, std::uint8_t escape, std::uint8_t value) {
  if (plan.literals + plan.first + plan.second == 0) return kNoItem;
  if (plan.literals > 0 && value == escape) return kNoItem;
  const std::size_t first = ItemBytes(escape, value, plan.first);
  const std::size_t second = ItemBytes(escape, value, plan.second);
  if (first == kNoItem || second == kNoItem) return kNoItem;
  return plan.literals + first + second;
}

template <class Sink>
void PutPlan(Sink& sink, const EscapePlan& plan, std::uint8_t escape, std::uint8_t value) {
  sink.Repeat(value, plan.literals);
  if (plan.first > 0) EscapeItem(sink, escape, value, plan.first);
  if (plan.second > 0) EscapeItem(sink, escape, value, plan.second);
}

// The cheapest plan among `plans`.
template <std::size_t N>
EscapePlan Cheapest(const std::array<EscapePlan, N>& plans, std::uint8_t escape, std::uint8_t value,
                    std::size_t& bytes) {
  EscapePlan best;
  bytes = kNoItem;
  for (const EscapePlan& plan : plans) {
    const std::size_t plan_bytes = PlanBytes(plan, escape, value);
    if (plan_bytes < bytes) {
      best = plan;
      bytes = plan_bytes;
    }
  }
  return best;
}

// The end of a run, shorter than two of the longest plain items: as
// literals, one item, an item after up to three literals, or two items of
// about half each (which steers clear of a count equal to the escape).
EscapePlan TailPlan(std::uint8_t escape, std::uint8_t value, std::size_t length,
                    std::size_t& bytes) {
  const std::size_t half = length / 2;
  std::array<EscapePlan, 8> plans{};
  plans[0] = {length, 0, 0};
  for (std::size_t literals = 0; literals <= 3 && literals < length; ++literals) {
    plans[1 + literals] = {literals, length - literals, 0};
  }
  for (std::size_t shift = 0; shift < 3; ++shift) {
    const std::size_t first = half + shift;
    if (first > 1 && first <= length) plans[5 + shift] = {0, first - 1, length - first + 1};
  }
  return Cheapest(plans, escape, value, bytes);
}

// A run under escape coding. Items that need no extra escape byte carry
// up to 259 pixels for 3 bytes; each extra escape byte adds E pixels for
// one, so a high escape value does better with one long item. The run is
// coded both ways, with the ends of each tuned, and the shorter kept.
template <class Sink>
void EscapeRun(Sink& sink, std::uint8_t escape, std::uint8_t value, std::size_t length) {
  if (value != escape && length < kEscapeRunExtra) {
    sink.Repeat(value, length);
    return;
  }
  const std::size_t largest_count = escape == kLargestByte ? kLargestByte - 1 : kLargestByte;
  const std::size_t piece = largest_count + (value == escape ? 0 : kEscapeRunExtra);
  const std::size_t pieces = length / piece > 0 ? length / piece - 1 : 0;
  std::size_t tail_bytes = kNoItem;
  const EscapePlan tail = TailPlan(escape, value, length - pieces * piece, tail_bytes);
  const std::size_t in_pieces = pieces * ItemBytes(escape, value, piece) + tail_bytes;

  std::size_t whole_bytes = kNoItem;
  EscapePlan whole;
  if (escape != 0) {
    std::array<EscapePlan, 4> plans{};
    for (std::size_t literals = 0; literals < plans.size() && literals < length; ++literals) {
      plans[literals] = {literals, length - literals, 0};
    }
    whole = Cheapest(plans, escape, value, whole_bytes);
  }
  if (whole_bytes < in_pieces) {
    PutPlan(sink, whole, escape, value);
    return;
  }
  for (std::size_t n = 0; n < pieces; ++n) EscapeItem(sink, escape, value, piece);
  PutPlan(sink, tail, escape, value);
}

// Threshold coding, threshold T. A value below T: literals, or runs of a
// byte B >= T and the value, B - T + 3 pixels. A value at or above T: only
// runs, of B - T pixels. False when T leaves no run that long for the
// value (T = 255 and the value 255).
template <class Sink>
bool ThresholdRun(Sink& sink, std::uint8_t threshold, std::uint8_t value, std::size_t length) {
  const bool literal = value < threshold;
  const std::size_t extra = literal ? kThresholdRunExtra : 0;
  const std::size_t longest = kLargestByte - threshold + extra;
  if (longest == 0) return false;
  for (; length >= longest; length -= longest) {
    sink.Put(kLargestByte);
    sink.Put(value);
  }
  if (length == 0) return true;
  if (literal && length < kThresholdRunExtra) {
    sink.Repeat(value, length);
    return true;
  }
  sink.Put(static_cast<std::uint8_t>(threshold + length - extra));
  sink.Put(value);
  return true;
}

template <class Sink>
bool CodeRun(Sink& sink, PictureCoding coding, std::uint8_t marker, std::uint8_t value,
             std::size_t length) {
  if (coding == PictureCoding::kThreshold) return ThresholdRun(sink, marker, value, length);
  EscapeRun(sink, marker, value, length);
  return true;
}

// The bytes of the pixel data, or nothing when the marker cannot code it.
// A run's size depends only on its length and on whether its value is the
// escape value (escape coding) or at or above the threshold (threshold
// coding), so the sizes of short runs are worked out once.
std::optional<std::size_t> CodedBytes(const std::vector<Run>& runs, PictureCoding coding,
                                      std::uint8_t marker) {
  std::array<std::array<std::size_t, kTalliedLength + 1>, 2> known{};  // 0: not yet known
  std::size_t total = 0;
  for (const Run& run : runs) {
    const bool marked =
        coding == PictureCoding::kEscape ? run.value == marker : run.value >= marker;
    std::size_t* slot = run.length <= kTalliedLength ? &known[marked][run.length] : nullptr;
    std::size_t bytes = slot ? *slot : 0;
    if (bytes == 0) {
      ByteCounter counter;
      if (!CodeRun(counter, coding, marker, run.value, run.length)) return std::nullopt;
      bytes = counter.Count();
      if (slot) *slot = bytes;
    }
    total += bytes * run.count;
  }
  return total;
}

std::size_t HeaderBytes(const RecordLayout& layout) {
  return kTypeBytes + (layout.coding == PictureCoding::kRaw ? 0 : kMarkerBytes) +
         (layout.carries_palette ? kDacBytes : 0);
}

// The best marker for one coding, given the picture's distinct runs.
PictureRecordChoice SmallestCoded(const std::vector<Run>& distinct, std::uint8_t type) {
  const RecordLayout layout = LayoutOfType(type);
  PictureRecordChoice best;
  best.type = type;
  for (int marker = 0; marker <= kLargestByte; ++marker) {
    const auto data = CodedBytes(distinct, layout.coding, static_cast<std::uint8_t>(marker));
    if (!data) continue;
    const std::size_t bytes = HeaderBytes(layout) + *data;
    if (best.bytes == 0 || bytes < best.bytes) {
      best.marker = static_cast<std::uint8_t>(marker);
      best.bytes = bytes;
    }
  }
  return best;
}

PictureRecordChoice RawRecord(std::uint8_t type) {
  return PictureRecordChoice{type, 0, HeaderBytes(LayoutOfType(type)) + kScreenBytes};
}

}  // namespace

RecordLayout LayoutOfType(std::uint8_t type) {
  if (type > kLastPictureType) throw std::invalid_argument("picture types run from 0 to 9");
  if (type >= 8) return RecordLayout{PictureCoding::kRaw, PixelOrder::kRows, type == 8};
  return RecordLayout{type < 4 ? PictureCoding::kEscape : PictureCoding::kThreshold,
                      type % 2 == 1 ? PixelOrder::kColumns : PixelOrder::kRows, type % 4 < 2};
}

std::uint8_t TypeOfLayout(const RecordLayout& layout) {
  if (layout.coding == PictureCoding::kRaw) return layout.carries_palette ? 8 : 9;
  int type = layout.coding == PictureCoding::kEscape ? 0 : 4;
  if (layout.order == PixelOrder::kColumns) type += 1;
  if (!layout.carries_palette) type += 2;
  return static_cast<std::uint8_t>(type);
}

std::vector<std::uint8_t> EncodePictureRecord(const FrameBuffer& picture, const Palette& palette,
                                              std::uint8_t type, std::uint8_t marker) {
  std::vector<std::uint8_t> bytes{0, 0, 0, type};
  if (type > kLastPictureType) return bytes;
  const RecordLayout layout = LayoutOfType(type);
  if (layout.coding != PictureCoding::kRaw) bytes.push_back(marker);
  if (layout.carries_palette) bytes.insert(bytes.end(), palette.begin(), palette.end());
  if (layout.coding == PictureCoding::kRaw) {
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    return bytes;
  }
  ByteWriter writer(bytes);
  for (const Run& run : Runs(picture, layout.order)) {
    if (!CodeRun(writer, layout.coding, marker, run.value, run.length)) {
      throw std::invalid_argument("a threshold of 255 cannot code the value 255");
    }
  }
  return bytes;
}

std::size_t PictureRecordBytes(const FrameBuffer& picture, std::uint8_t type, std::uint8_t marker) {
  if (type > kLastPictureType) return kTypeBytes;
  const RecordLayout layout = LayoutOfType(type);
  if (layout.coding == PictureCoding::kRaw) return RawRecord(type).bytes;
  const auto data = CodedBytes(DistinctRuns(Runs(picture, layout.order)), layout.coding, marker);
  return data ? HeaderBytes(layout) + *data : 0;
}

PictureRecordChoice SmallestRecordOfType(const FrameBuffer& picture, std::uint8_t type) {
  const RecordLayout layout = LayoutOfType(type);
  if (layout.coding == PictureCoding::kRaw) return RawRecord(type);
  return SmallestCoded(DistinctRuns(Runs(picture, layout.order)), type);
}

PictureRecordChoice SmallestPictureRecord(const FrameBuffer& picture, bool with_palette) {
  const std::array<std::vector<Run>, 2> distinct{DistinctRuns(Runs(picture, PixelOrder::kRows)),
                                                 DistinctRuns(Runs(picture, PixelOrder::kColumns))};
  PictureRecordChoice best;
  for (std::uint8_t type = 0; type <= kLastPictureType; ++type) {
    const RecordLayout layout = LayoutOfType(type);
    if (layout.carries_palette != with_palette) continue;
    const PictureRecordChoice choice =
        layout.coding == PictureCoding::kRaw
            ? RawRecord(type)
            : SmallestCoded(distinct[layout.order == PixelOrder::kRows ? 0 : 1], type);
    if (best.bytes == 0 || choice.bytes < best.bytes) best = choice;
  }
  return best;
}

std::vector<std::uint8_t> EncodeSmallestPictureRecord(const FrameBuffer& picture,
                                                      const Palette* palette) {
  const PictureRecordChoice choice = SmallestPictureRecord(picture, palette != nullptr);
  return EncodePictureRecord(picture, palette ? *palette : Palette{}, choice.type, choice.marker);
}

}  // namespace vgashow
