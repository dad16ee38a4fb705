#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace vgashow {

// The LZW code of GIF images of 8-bit palette indices, as the bytes that
// follow an image's minimum code size of 8 (before the split into
// sub-blocks): a clear code first, codes from 9 bits up to 12 packed from
// the lowest bit, the code table cleared again whenever it fills, and the
// end code last. The table's memory is kept from one image to the next.
class GifLzwEncoder {
 public:
  std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> indices);

 private:
  void Reset();
  void Put(unsigned code);

  // The code of each string in the table, at (its prefix's code << 8 | its
  // last index), valid only when it carries the current generation above
  // its 12 bits of code: a new generation empties the table at once.
  std::vector<std::uint32_t> table_;
  std::uint32_t generation_ = 0;
  unsigned next_code_ = 0;
  int code_bits_ = 0;
  std::uint32_t bit_buffer_ = 0;
  int buffered_bits_ = 0;
  std::vector<std::uint8_t> out_;
};

// An animated GIF89a file that loops for ever, every frame a width x height
// picture of palette indices with a local colour table of its own 256
// entries (its image covers what changed since the frame before). A frame is shown from its number
// / frames_per_second seconds; the delays, in the hundredths of a second a GIF counts, are the
// differences of those times rounded, so they add up to the clip's time. A
// frame the same as the one before (indices and colours) lengthens that one
// instead, and a frame whose rounded time is nothing is left out.
//
// Every write is checked: a failure throws std::runtime_error naming the
// file and the reason, and any call after it, or after Finish, throws
// std::logic_error. The file is written as it is given; whoever keeps it
// (a PendingFile) decides whether it stays.
class GifWriter {
 public:
  // Opens `path` for writing, replacing it, and writes the file's header.
  // Throws std::invalid_argument for a side below 1 or above 65,535 or a
  // rate below 1.
  GifWriter(const std::filesystem::path& path, int width, int height, int frames_per_second);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // The next frame: width * height indices, rows tightly packed, row 0 on
  // top, and 256 colours of red, green, blue at 8 bits.
  void WriteFrame(std::span<const std::uint8_t> indices,
                  const std::array<std::uint8_t, 768>& palette);
  // Writes the last frame and the trailer and closes the file.
  void Finish();

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void RequireOpen() const;
  // Writes the frame held back, if it has any time.
  void WriteHeldFrame();
  // The time of frame `frame` in hundredths of a second, rounded.
  std::int64_t Hundredths(std::int64_t frame) const;
  void Put(std::span<const std::uint8_t> bytes);
  [[noreturn]] void Fail(const char* what, int error);

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  int width_ = 0;
  int height_ = 0;
  int frames_per_second_ = 0;
  bool failed_ = false;
  // The newest frame, written once a different one (or the end) shows how
  // long it stands: frames [held_from_, frames_seen_) of the clip.
  std::vector<std::uint8_t> held_indices_;
  std::array<std::uint8_t, 768> held_palette_{};
  std::int64_t held_from_ = 0;
  // The picture the images written so far leave on the screen.
  std::vector<std::uint8_t> written_indices_;
  std::array<std::uint8_t, 768> written_palette_{};
  GifLzwEncoder encoder_;
  std::int64_t frames_seen_ = 0;
};

}  // namespace vgashow
