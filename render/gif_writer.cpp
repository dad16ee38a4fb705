#include "render/gif_writer.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/error_text.h"

namespace vgashow {
namespace {

// Palette indices of 8 bits: codes 0 to 255 stand for themselves, then the
// clear and end codes, and the strings the coder adds from 258 on. Codes
// are at most 12 bits; the table is cleared before it would hold code 4095,
// as decoders expect.
constexpr unsigned kMinimumCodeSize = 8;
constexpr unsigned kClearCode = 1U << kMinimumCodeSize;
constexpr unsigned kEndCode = kClearCode + 1;
constexpr unsigned kFirstFreeCode = kClearCode + 2;
constexpr unsigned kLastCode = 4095;
constexpr int kFirstCodeBits = kMinimumCodeSize + 1;
constexpr std::uint32_t kCodeMask = 0xFFF;
constexpr std::uint32_t kGenerations = 1U << 20;
// A data sub-block holds at most 255 bytes.
constexpr std::size_t kSubBlockBytes = 255;

void AppendWord(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The Graphic Control Extension: the image stays in place when the next
// one is drawn (disposal 1), no transparent colour, `delay` hundredths.
void AppendFrameControl(std::vector<std::uint8_t>& out, unsigned delay) {
  out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
  AppendWord(out, delay);
  out.insert(out.end(), {0x00, 0x00});
}

// A rectangle of the logical screen.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The image descriptor of an image covering `box`, with a local colour
// table of 256 entries (size field 7: 2 to the power 7 + 1), the table
// after it.
void AppendImageStart(std::vector<std::uint8_t>& out, const Box& box,
                      const std::array<std::uint8_t, 768>& palette) {
  out.push_back(0x2C);
  AppendWord(out, static_cast<unsigned>(box.x));
  AppendWord(out, static_cast<unsigned>(box.y));
  AppendWord(out, static_cast<unsigned>(box.width));
  AppendWord(out, static_cast<unsigned>(box.height));
  out.push_back(0x87);
  out.insert(out.end(), palette.begin(), palette.end());
}

std::array<std::uint32_t, 256> ColourWords(const std::array<std::uint8_t, 768>& palette) {
  std::array<std::uint32_t, 256> words{};
  for (std::size_t n = 0; n < words.size(); ++n) {
    words[n] = std::uint32_t{palette[n * 3]} << 16 | std::uint32_t{palette[n * 3 + 1]} << 8 |
               palette[n * 3 + 2];
  }
  return words;
}

// The smallest rectangle holding every pixel whose colour differs between
// two pictures of `width` x `height`; a single pixel when none does, since
// a frame needs an image to carry its delay.
Box ChangedBox(std::span<const std::uint8_t> before,
               const std::array<std::uint8_t, 768>& before_palette,
               std::span<const std::uint8_t> after,
               const std::array<std::uint8_t, 768>& after_palette, int width, int height) {
  const auto old_words = ColourWords(before_palette);
  const auto new_words = ColourWords(after_palette);
  int left = width;
  int right = -1;
  int top = height;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x);
      if (old_words[before[at]] == new_words[after[at]]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return Box{0, 0, 1, 1};
  return Box{left, top, right - left + 1, bottom - top + 1};
}

// The code as sub-blocks, each its length and up to 255 bytes, and the
// empty block that ends them.
void AppendSubBlocks(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> code) {
  for (std::size_t at = 0; at < code.size(); at += kSubBlockBytes) {
    const std::size_t count = std::min(kSubBlockBytes, code.size() - at);
    out.push_back(static_cast<std::uint8_t>(count));
    out.insert(out.end(), code.begin() + static_cast<std::ptrdiff_t>(at),
               code.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  out.push_back(0x00);
}

}  // namespace

void GifLzwEncoder::Reset() {
  ++generation_;
  if (generation_ >= kGenerations) {
    std::fill(table_.begin(), table_.end(), 0U);
    generation_ = 1;
  }
  next_code_ = kFirstFreeCode;
  code_bits_ = kFirstCodeBits;
}

// A decoder adds a string for each code it reads after the first, so it
// runs one string behind: the code width grows once the strings added
// before this code reach the width's limit.
void GifLzwEncoder::Put(unsigned code) {
  bit_buffer_ |= static_cast<std::uint32_t>(code) << buffered_bits_;
  buffered_bits_ += code_bits_;
  while (buffered_bits_ >= 8) {
    out_.push_back(static_cast<std::uint8_t>(bit_buffer_ & 0xFF));
    bit_buffer_ >>= 8;
    buffered_bits_ -= 8;
  }
  if (next_code_ >= (1U << code_bits_) && code_bits_ < 12) ++code_bits_;
}

std::vector<std::uint8_t> GifLzwEncoder::Encode(std::span<const std::uint8_t> indices) {
  table_.resize(std::size_t{1} << 20, 0U);
  out_.clear();
  bit_buffer_ = 0;
  buffered_bits_ = 0;
  Reset();
  Put(kClearCode);
  if (!indices.empty()) {
    unsigned prefix = indices[0];
    for (std::size_t n = 1; n < indices.size(); ++n) {
      const std::size_t key = std::size_t{prefix} << 8 | indices[n];
      const std::uint32_t entry = table_[key];
      if (entry >> 12 == generation_) {
        prefix = entry & kCodeMask;
        continue;
      }
      Put(prefix);
      if (next_code_ >= kLastCode) {
        Put(kClearCode);
        Reset();
      } else {
        table_[key] = generation_ << 12 | next_code_++;
      }
      prefix = indices[n];
    }
    Put(prefix);
  }
  Put(kEndCode);
  if (buffered_bits_ > 0) out_.push_back(static_cast<std::uint8_t>(bit_buffer_ & 0xFF));
  return std::move(out_);
}

GifWriter::GifWriter(const std::filesystem::path& path, int width, int height,
                     int frames_per_second)
    : path_(path), width_(width), height_(height), frames_per_second_(frames_per_second) {
  constexpr int kLargestSide = 65535;
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide ||
      frames_per_second < 1) {
    throw std::invalid_argument("a GIF needs sides of 1 to 65535 and a rate of at least 1");
  }
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) Fail("cannot open", errno);
  // The header, the logical screen (no global colour table, 8 bits a
  // colour) and the application extension that loops the frames for ever.
  std::vector<std::uint8_t> start = {'G', 'I', 'F', '8', '9', 'a'};
  AppendWord(start, static_cast<unsigned>(width));
  AppendWord(start, static_cast<unsigned>(height));
  start.insert(start.end(), {0x70, 0x00, 0x00});
  start.insert(start.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.',
                             '0', 0x03, 0x01, 0x00, 0x00, 0x00});
  Put(start);
}

GifWriter::~GifWriter() = default;

void GifWriter::RequireOpen() const {
  if (failed_ || !file_) throw std::logic_error("the GIF is finished or failed");
}

std::int64_t GifWriter::Hundredths(std::int64_t frame) const {
  return (frame * 200 + frames_per_second_) / (2 * frames_per_second_);
}

void GifWriter::WriteFrame(std::span<const std::uint8_t> indices,
                           const std::array<std::uint8_t, 768>& palette) {
  RequireOpen();
  if (indices.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
    throw std::invalid_argument("a GIF frame of the wrong size");
  }
  const bool same = frames_seen_ > 0 && palette == held_palette_ &&
                    std::equal(indices.begin(), indices.end(), held_indices_.begin());
  if (!same) {
    if (frames_seen_ > 0) WriteHeldFrame();
    held_indices_.assign(indices.begin(), indices.end());
    held_palette_ = palette;
    held_from_ = frames_seen_;
  }
  ++frames_seen_;
}

// Each image after the first covers only what changed: the one before
// stays in place around it (disposal 1), and its own colour table colours
// only its own pixels.
void GifWriter::WriteHeldFrame() {
  const std::int64_t delay = Hundredths(frames_seen_) - Hundredths(held_from_);
  if (delay <= 0) return;
  const Box box = written_indices_.empty()
                      ? Box{0, 0, width_, height_}
                      : ChangedBox(written_indices_, written_palette_, held_indices_, held_palette_,
                                   width_, height_);
  std::vector<std::uint8_t> part;
  part.reserve(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
  for (int y = box.y; y < box.y + box.height; ++y) {
    const auto row = held_indices_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + box.x;
    part.insert(part.end(), row, row + box.width);
  }
  const std::vector<std::uint8_t> code = encoder_.Encode(part);
  // A delay field holds 16 bits: a longer stand is the same image again.
  constexpr std::int64_t kLongestDelay = 65535;
  for (std::int64_t left = delay; left > 0; left -= kLongestDelay) {
    std::vector<std::uint8_t> block;
    AppendFrameControl(block, static_cast<unsigned>(std::min(left, kLongestDelay)));
    AppendImageStart(block, box, held_palette_);
    block.push_back(static_cast<std::uint8_t>(kMinimumCodeSize));
    AppendSubBlocks(block, code);
    Put(block);
  }
  written_indices_ = held_indices_;
  written_palette_ = held_palette_;
}

void GifWriter::Finish() {
  RequireOpen();
  if (frames_seen_ > 0) WriteHeldFrame();
  const std::uint8_t trailer = 0x3B;
  Put(std::span<const std::uint8_t>(&trailer, 1));
  if (std::fflush(file_.get()) != 0) Fail("cannot write", errno);
  std::FILE* file = file_.release();
  if (std::fclose(file) != 0) Fail("cannot close", errno);
}

void GifWriter::Put(std::span<const std::uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    Fail("cannot write", errno);
  }
}

void GifWriter::Fail(const char* what, int error) {
  failed_ = true;
  file_.reset();
  throw std::runtime_error(std::string(what) + " \"" + path_.string() + "\": " + ErrorText(error));
}

}  // namespace vgashow
