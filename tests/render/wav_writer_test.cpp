/*
 * Writes short sound files with WavWriter, reads them back whole and checks the bytes: a 44-byte
 * header, then 16-bit stereo samples. The files are read only after Finish or after the writer's
 * scope has ended, when the sizes in the header are final. Append and Frames count frames, not
 * samples, and a frame is two samples or four bytes. The last two tests cover failures, which must
 * come out as std::runtime_error.
 */
#include "render/wav_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"

namespace vgashow {
namespace {

using testing::ReadWholeFile;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int. Bytes 44 AC 00 00 give 0x44 + 0xAC00 = 44100. The caller must make sure that
// at + 3 is inside the file.
std::uint32_t Little32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
         (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// Gives the raw unsigned value, so callers that compare negative samples cast it: 9C FF reads as
// 0xFF9C, which is -100 as std::int16_t.
std::uint16_t Little16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::string Tag(const Bytes& bytes, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&bytes[at]), 4);
}

void ExpectHeader(const Bytes& file, std::uint32_t data_bytes) {
  // The reads below go up to byte 43 with no bounds check. A failed ASSERT returns from this
  // helper only; the calling test goes on.
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(Tag(file, 0), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the data. For 5003
  // frames that is 36 + 20012 = 20048.
  EXPECT_EQ(Little32(file, 4), 36 + data_bytes);
  EXPECT_EQ(Tag(file, 8), "WAVE");
  EXPECT_EQ(Tag(file, 12), "fmt ");
  EXPECT_EQ(Little32(file, 16), 16u);
  EXPECT_EQ(Little16(file, 20), 1) << "PCM";
  EXPECT_EQ(Little16(file, 22), 2) << "channels";
  EXPECT_EQ(Little32(file, 24), 44100u) << "sample rate";
  EXPECT_EQ(Little32(file, 28), 44100u * 4) << "bytes per second";
  EXPECT_EQ(Little16(file, 32), 4) << "block align";
  EXPECT_EQ(Little16(file, 34), 16) << "bits per sample";
  EXPECT_EQ(Tag(file, 36), "data");
  EXPECT_EQ(Little32(file, 40), data_bytes);
  EXPECT_EQ(file.size(), 44u + data_bytes);
}

TEST(WavWriterTest, AnEmptyFileIsTheHeaderAlone) {
  ScratchFolder folder;
  const auto path = folder.Path() / "empty.wav";
  WavWriter writer(path);
  EXPECT_EQ(writer.Frames(), 0);
  writer.Finish();
  const Bytes file = ReadWholeFile(path.string());
  ExpectHeader(file, 0);
  EXPECT_EQ(file.size(), 44u);
}

TEST(WavWriterTest, SamplesGoInLittleEndianInterleaved) {
  ScratchFolder folder;
  const auto path = folder.Path() / "samples.wav";
  // Longer than the writer's conversion chunk, with the extremes in it.
  std::vector<std::int16_t> samples(2 * 10000);
  // 7919 is odd, so n * 7919 modulo 65536 does not repeat within 20000 samples, and a shifted or
  // swapped sample shows up as a mismatch.
  for (std::size_t n = 0; n < samples.size(); ++n) {
    samples[n] = static_cast<std::int16_t>(static_cast<int>(n * 7919 % 65536) - 32768);
  }
  samples[0] = -32768;
  samples[1] = 32767;
  samples[2] = -1;
  samples[3] = 0x1234;
  {
    WavWriter writer(path);
    writer.Append(samples.data(), 3);
    EXPECT_EQ(writer.Frames(), 3);
    // The three frames above took six samples, hence the offset of 6 and the 10000 - 3 = 9997
    // frames left.
    writer.Append(samples.data() + 6, samples.size() / 2 - 3);
    EXPECT_EQ(writer.Frames(), 10000);
    writer.Finish();
    writer.Finish();  // a second call does nothing
  }
  const Bytes file = ReadWholeFile(path.string());
  ExpectHeader(file, 10000 * 4);
  EXPECT_EQ(file[44], 0x00);
  EXPECT_EQ(file[45], 0x80);
  EXPECT_EQ(file[46], 0xFF);
  EXPECT_EQ(file[47], 0x7F);
  EXPECT_EQ(file[48], 0xFF);
  EXPECT_EQ(file[49], 0xFF);
  EXPECT_EQ(file[50], 0x34);
  EXPECT_EQ(file[51], 0x12);
  int wrong = 0;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    wrong += static_cast<std::int16_t>(Little16(file, 44 + n * 2)) != samples[n];
  }
  EXPECT_EQ(wrong, 0);
}

TEST(WavWriterTest, SilenceIsZeroFramesBetweenSamples) {
  ScratchFolder folder;
  const auto path = folder.Path() / "silence.wav";
  const std::int16_t before[] = {100, -100};
  const std::int16_t after[] = {5, 6, 7, 8};
  {
    WavWriter writer(path);
    writer.Append(before, 1);
    writer.AppendSilence(5000);
    writer.AppendSilence(0);
    writer.Append(after, 2);
    EXPECT_EQ(writer.Frames(), 5003);
  }  // the destructor finishes the file
  const Bytes file = ReadWholeFile(path.string());
  ExpectHeader(file, 5003 * 4);
  EXPECT_EQ(static_cast<std::int16_t>(Little16(file, 44)), 100);
  EXPECT_EQ(static_cast<std::int16_t>(Little16(file, 46)), -100);
  bool silent = true;
  // The first frame fills bytes 44 to 47, so the silence starts at 48.
  for (std::size_t at = 48; at < 48 + 5000 * 4; ++at) silent = silent && file[at] == 0;
  EXPECT_TRUE(silent);
  EXPECT_EQ(Little16(file, 48 + 5000 * 4), 5);
  EXPECT_EQ(Little16(file, 48 + 5000 * 4 + 6), 8);
}

TEST(WavWriterTest, AFileThatCannotBeMadeThrowsNamingIt) {
  ScratchFolder folder;
  const auto path = folder.Path() / "no such folder" / "sound.wav";
  try {
    WavWriter writer(path);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
  }
}

TEST(WavWriterTest, AFullDiskIsNeverSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::int16_t> samples(2 * 44100, 1000);
  bool threw = false;
  try {
    WavWriter writer("/dev/full");
    // The error may come out of this call or only out of Finish, so the try block covers both.
    writer.Append(samples.data(), 44100);
    writer.Finish();
  } catch (const std::runtime_error& error) {
    threw = true;
    EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(threw);
  // Even a few frames, which stay in the write buffer until Finish.
  WavWriter small("/dev/full");
  small.Append(samples.data(), 2);
  EXPECT_THROW(small.Finish(), std::runtime_error);
  // A Finish that threw still ends the writing: later frames are refused.
  EXPECT_THROW(small.Append(samples.data(), 1), std::runtime_error) << "finished";
}

}  // namespace
}  // namespace vgashow
