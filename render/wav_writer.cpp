/*
 * Writes PCM samples to a WAV file whose length is unknown until the end. The constructor puts
 * down a header for zero samples, the append calls convert and write chunks while counting frames,
 * and Finish rewrites the header from that count. An open file_ marks the writer as usable: Finish
 * moves it out, after which appending throws and finishing again returns at once. Each failure
 * goes through Fail, which builds the message and throws.
 */
#include "render/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/error_text.h"

namespace vgashow {
namespace {

// The most data bytes whose RIFF size (data + 36) still fits 32 bits, in
// whole frames.
constexpr std::uint64_t kMaxDataBytes = (0xFFFFFFFFull - (WavWriter::kHeaderBytes - 8)) /
                                        WavWriter::kBytesPerFrame * WavWriter::kBytesPerFrame;
// Samples are converted to little-endian bytes this many frames at a time.
constexpr std::size_t kChunkFrames = 4096;

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Lowest byte first whatever the host's byte order: 44,100 is 0xAC44 and becomes 44 AC 00 00.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int n = 0; n < 4; ++n) at[n] = static_cast<std::uint8_t>((value >> (8 * n)) & 0xFF);
}

std::array<std::uint8_t, WavWriter::kHeaderBytes> Header(std::uint32_t data_bytes) {
  std::array<std::uint8_t, WavWriter::kHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes, the tag and the size itself: 176,400 data bytes,
  // one second of sound, give 176,436.
  Put32(&header[4], data_bytes + static_cast<std::uint32_t>(WavWriter::kHeaderBytes - 8));
  std::memcpy(&header[8], "WAVE", 4);
  std::memcpy(&header[12], "fmt ", 4);
  Put32(&header[16], 16);  // the size of the format chunk
  Put16(&header[20], 1);   // PCM
  Put16(&header[22], WavWriter::kChannels);
  Put32(&header[24], WavWriter::kSampleRate);
  Put32(&header[28], WavWriter::kSampleRate * WavWriter::kBytesPerFrame);
  Put16(&header[32], WavWriter::kBytesPerFrame);
  Put16(&header[34], WavWriter::kBytesPerSample * 8);
  std::memcpy(&header[36], "data", 4);
  Put32(&header[40], data_bytes);
  return header;
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path)
    : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  // A throw from the constructor skips the destructor, but file_ is already a complete member and
  // closes whatever was opened.
  if (!file_) Fail("cannot create it", errno);
  const auto header = Header(0);
  WriteBytes(header.data(), header.size(), "cannot write its header");
}

WavWriter::~WavWriter() {
  try {
    Finish();
  } catch (...) {
    // The destructor finishes quietly; Finish() is where failures show.
  }
}

void WavWriter::Append(const std::int16_t* samples, std::size_t frames) {
  // Checked for the whole request before the first chunk, so a sound that is too long writes
  // nothing.
  CheckRoom(frames);
  // The first chunk is the largest, so one resize serves the whole loop: 10,000 frames go out as
  // 4,096, 4,096 and 1,808.
  buffer_.resize(std::min(frames, kChunkFrames) * kBytesPerFrame);
  while (frames > 0) {
    const std::size_t chunk = std::min(frames, kChunkFrames);
    const std::size_t count = chunk * kChannels;
    for (std::size_t n = 0; n < count; ++n) {
      Put16(&buffer_[n * 2], static_cast<std::uint16_t>(samples[n]));
    }
    WriteBytes(buffer_.data(), count * kBytesPerSample, "cannot write its samples");
    // Counted only after the write succeeded, since WriteBytes throws otherwise.
    frames_ += static_cast<std::int64_t>(chunk);
    samples += count;
    frames -= chunk;
  }
}

void WavWriter::AppendSilence(std::size_t frames) {
  CheckRoom(frames);
  buffer_.assign(std::min(frames, kChunkFrames) * kBytesPerFrame, 0);
  while (frames > 0) {
    const std::size_t chunk = std::min(frames, kChunkFrames);
    WriteBytes(buffer_.data(), chunk * kBytesPerFrame, "cannot write its samples");
    frames_ += static_cast<std::int64_t>(chunk);
    frames -= chunk;
  }
}

void WavWriter::Finish() {
  if (!file_) return;
  // Closed whatever happens below.
  std::unique_ptr<std::FILE, FileCloser> file = std::move(file_);
  // CheckRoom has kept the total within 32 bits, so this cast loses nothing.
  const auto data_bytes = static_cast<std::uint32_t>(frames_ * kBytesPerFrame);
  const auto header = Header(data_bytes);
  errno = 0;
  // Samples may still sit in stdio's buffer, so a full disk can first show in this flush; ferror
  // also catches an earlier write that failed. Both are checked before the header gets its real
  // sizes.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
    Fail("cannot write its samples", errno);
  }
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) Fail("cannot seek back to its header", errno);
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() ||
      std::fflush(file.get()) != 0) {
    Fail("cannot write its header", errno);
  }
  errno = 0;
  // Released first, so that the deleter does not close the same stream a second time when fclose
  // fails and Fail throws.
  if (std::fclose(file.release()) != 0) Fail("cannot close it", errno);
}

void WavWriter::WriteBytes(const std::uint8_t* bytes, std::size_t count, const char* what) {
  if (!file_) Fail("it is already finished", 0);
  errno = 0;
  if (std::fwrite(bytes, 1, count, file_.get()) != count) Fail(what, errno);
}

void WavWriter::CheckRoom(std::size_t frames) const {
  if (!file_) Fail("it is already finished", 0);
  const std::uint64_t used = static_cast<std::uint64_t>(frames_) * kBytesPerFrame;
  // Dividing the room left, rather than multiplying `frames`, cannot overflow. The limit is
  // 1,073,741,814 frames in total, and as earlier calls passed this check, `used` never exceeds
  // the maximum and the subtraction cannot wrap.
  if (frames > (kMaxDataBytes - used) / kBytesPerFrame) {
    Fail("the sound is longer than a WAV file can hold", 0);
  }
}

void WavWriter::Fail(const char* what, int error) const {
  std::string message = "WAV file \"" + path_.string() + "\": " + what;
  // An error of 0 means there is no system error to tell, so the message ends without one.
  if (error != 0) message += std::string(" (") + ErrorText(error) + ")";
  throw std::runtime_error(message);
}

}  // namespace vgashow
