#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "music/music_rate.h"

namespace vgashow {

// A RIFF/WAVE file of 16-bit little-endian PCM at 44,100 Hz in stereo,
// written as it goes: the constructor writes the 44-byte header as for no
// samples, Finish() puts the real RIFF and data sizes in. Every failure throws
// std::runtime_error naming the file; a write that fails (a full disk) is
// never reported as success, at the latest by Finish().
class WavWriter {
 public:
  static constexpr int kSampleRate = kMusicRate;
  static constexpr int kChannels = 2;
  static constexpr int kBytesPerSample = 2;
  static constexpr int kBytesPerFrame = kChannels * kBytesPerSample;
  static constexpr std::size_t kHeaderBytes = 44;

  // Creates or truncates the file and writes the header.
  explicit WavWriter(const std::filesystem::path& path);
  // Finishes the file when Finish() was not called, swallowing any error.
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // `frames` frames of interleaved samples, left then right. Throws when
  // the data would pass the 4 GB a RIFF file can hold, or after Finish().
  void Append(const std::int16_t* samples, std::size_t frames);
  void AppendSilence(std::size_t frames);
  // Frames appended so far.
  std::int64_t Frames() const { return frames_; }

  // Writes the RIFF and data sizes and closes the file. Throws on any
  // failure to write, seek or close; the file is closed either way, and a
  // second call does nothing.
  void Finish();

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void WriteBytes(const std::uint8_t* bytes, std::size_t count, const char* what);
  void CheckRoom(std::size_t frames) const;
  [[noreturn]] void Fail(const char* what, int error) const;

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::int64_t frames_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace vgashow
