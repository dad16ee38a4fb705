#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console.h"

namespace vgashow {

// The byte every read past the end of a file gives, for ever.
inline constexpr std::uint8_t kEndOfFileByte = 0x1A;

// A file open for reading one byte at a time through a 128-byte block
// buffer. Every failed open, read or close is a fatal run-time error.
class DataFile {
 public:
  static constexpr std::size_t kBlockBytes = 128;
  // The host is asked for this much of the file at a time and the blocks
  // are handed out of it: one system call per 128 bytes would cost more
  // than decoding them.
  static constexpr std::size_t kReadAheadBytes = 64 * 1024;
  static constexpr std::size_t kNameCharacters = 79;

  DataFile() = default;
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens an existing file for reading (the first 79 characters of the name
  // count), looked up in `folder` (empty: the current one). Opening a file
  // that is already open closes it first.
  void Open(std::string_view name, const std::filesystem::path& folder = {});
  // Where the notes about the file's records go (nullptr: nowhere).
  void SetNotes(Console* notes) { notes_ = notes; }
  // Closing a file that is not open is run-time error 103.
  void Close();
  bool IsOpen() const { return handle_ >= 0; }
  // True once a read has gone past the end of the file: that byte and every
  // one after it was the end-of-file byte, not data.
  bool AtEnd() const { return at_end_; }
  const std::string& Name() const { return name_; }

  // The readers mark each record they read: BeginRecord before its first
  // byte, EndRecord after its last. A record during which the file came to
  // its end is cut short, and EndRecord says so on the notes, once per file,
  // with the file, the record (counted from 1; 0 is salama.dat's palette)
  // and the byte where the file ended. What the record decodes to is the
  // same either way.
  void BeginRecord(int record) {
    record_ = record;
    ended_before_record_ = at_end_;
  }
  void EndRecord();
  // A note that the record in hand holds something its reader cannot read
  // (`what`, with the byte it lies at); said once per file.
  void NoteUnreadable(const std::string& what);
  // The bytes handed out so far: the place of the next byte in the file.
  std::uint64_t Consumed() const {
    return bytes_fetched_ - (ahead_count_ - ahead_next_) - (count_ - next_);
  }
  int Record() const { return record_; }

  // The next byte as stored; 0x1A at and past the end of the file.
  std::uint8_t ReadByte() {
    if (next_ < count_) return buffer_[next_++];
    return Refill();
  }

 private:
  friend class DataReader;
  std::uint8_t Refill();
  void ForgetBuffered();

  int handle_ = -1;
  std::string name_;
  std::array<std::uint8_t, kBlockBytes> buffer_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  // Made with the object, so that opening a file allocates nothing; only
  // the first ahead_count_ bytes are ever read.
  // Default-initialised (not zeroed), as make_unique_for_overwrite would
  // make it; spelled out for C++ libraries that lack that function.
  std::unique_ptr<std::array<std::uint8_t, kReadAheadBytes>> read_ahead_{
      new std::array<std::uint8_t, kReadAheadBytes>};
  std::size_t ahead_count_ = 0;
  std::size_t ahead_next_ = 0;
  bool at_end_ = false;
  // What the host has handed over in all, for the places in the notes.
  std::uint64_t bytes_fetched_ = 0;
  Console* notes_ = nullptr;
  int record_ = 0;
  bool ended_before_record_ = false;
  bool noted_ = false;
};

inline std::uint8_t ReadDataByte(DataFile& file) {
  return file.ReadByte();
}

// Reads a DataFile byte by byte exactly as ReadDataByte does, but holds the
// place in the current block itself. A decoder that keeps its reader local
// then keeps that place in registers: every pixel it stores may alias the
// file's own fields, which would otherwise be written back and read again
// for each byte. The place goes back to the file when the reader ends; the
// file is not to be read any other way while the reader lives.
class DataReader {
 public:
  explicit DataReader(DataFile& file)
      : file_(file), bytes_(file.buffer_.data()), count_(file.count_), next_(file.next_) {}
  ~DataReader() { file_.next_ = next_; }
  DataReader(const DataReader&) = delete;
  DataReader& operator=(const DataReader&) = delete;

  std::uint8_t ReadByte() {
    if (next_ < count_) return bytes_[next_++];
    return Refill();
  }
  bool AtEnd() const { return file_.AtEnd(); }

  // The bytes of the current block that are not read yet, for a decoder
  // whose next step needs more than one byte at hand; Advance(n) counts the
  // first n of them read. Taken so, they are exactly what ReadByte would
  // have given.
  std::size_t Buffered() const { return count_ - next_; }
  const std::uint8_t* Ahead() const { return bytes_ + next_; }
  void Advance(std::size_t n) { next_ += n; }

 private:
  std::uint8_t Refill() {
    file_.next_ = next_;
    const std::uint8_t byte = file_.Refill();
    count_ = file_.count_;
    next_ = file_.next_;
    return byte;
  }

  DataFile& file_;
  const std::uint8_t* bytes_;
  std::size_t count_;
  std::size_t next_;
};

inline std::uint8_t ReadDataByte(DataReader& reader) {
  return reader.ReadByte();
}

inline constexpr int kChannelCount = 10;

// The ten numbered channels and the title file, all closed at the start,
// and the folder the show's data files are read from.
class DataChannels {
 public:
  // `folder` empty or "." is the current folder.
  explicit DataChannels(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}
  const std::filesystem::path& Folder() const { return folder_; }
  // Every file opened through these gets `notes` (DataFile::SetNotes).
  void SetNotes(Console* notes) { notes_ = notes; }
  Console* Notes() const { return notes_; }

  // A channel number outside 0 to 9 is run-time error 201.
  DataFile& Channel(int channel);
  DataFile& TitleFile() { return title_file_; }

 private:
  std::filesystem::path folder_;
  std::array<DataFile, kChannelCount> channels_{};
  DataFile title_file_;
  Console* notes_ = nullptr;
};

// Both open `name` in the channels' folder.
void OpenTitleFile(DataChannels& channels, std::string_view name);
// `name` in the channels' folder, for a reader of its own (the music system).
std::string DataFilePath(const DataChannels& channels, std::string_view name);
void OpenChannel(DataChannels& channels, std::string_view name, int channel);
void CloseChannel(DataChannels& channels, int channel);

}  // namespace vgashow
