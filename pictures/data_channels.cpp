/*
 * Reads data files through numbered channels and turns the host's failures into the show's runtime
 * errors. Refill passes blocks from a read-ahead buffer to the buffer that bytes are taken from,
 * and past the end of the file it gives kEndOfFileByte instead of failing. A channel has to be
 * open before it is refilled or closed.
 */
#include "pictures/data_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fatal.h"

namespace vgashow {
namespace {

constexpr ErrorPlace kOpenPlace{0x1A2B, 0x0047};
constexpr ErrorPlace kReadPlace{0x1A2B, 0x00B5};
constexpr ErrorPlace kClosePlace{0x1A2B, 0x0102};
constexpr ErrorPlace kChannelPlace{0x1A2B, 0x0013};

// Errors without a case of their own, EACCES among them, count as access denied.
RuntimeErrorCode OpenErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return RuntimeErrorCode::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return RuntimeErrorCode::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return RuntimeErrorCode::kTooManyOpenFiles;
    default:
      return RuntimeErrorCode::kAccessDenied;
  }
}

RuntimeErrorCode ReadErrorCode(int error) {
  return error == EBADF ? RuntimeErrorCode::kInvalidFileHandle : RuntimeErrorCode::kAccessDenied;
}

}  // namespace

DataFile::~DataFile() {
  if (handle_ >= 0) ::close(handle_);
}

void DataFile::Open(std::string_view name) {
  if (handle_ >= 0) {
    ::close(handle_);
    // Reset before anything below can throw, so a failed open leaves the channel closed and the
    // destructor does not close the old descriptor again.
    handle_ = -1;
  }
  name_ = std::string(name.substr(0, kNameCharacters));
  ForgetBuffered();
  // A name with a NUL inside names no file the user could mean.
  if (name_.find('\0') != std::string::npos) {
    throw RuntimeError(RuntimeErrorCode::kFileNotFound, kOpenPlace);
  }
  const int handle = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) throw RuntimeError(OpenErrorCode(errno), kOpenPlace);
  struct stat info {};
  // A directory opens on this host but cannot be read as a file: the file
  // services of the show's day refused it at the open.
  if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(handle);
    throw RuntimeError(RuntimeErrorCode::kAccessDenied, kOpenPlace);
  }
  handle_ = handle;
}

void DataFile::Close() {
  if (handle_ < 0) throw RuntimeError(RuntimeErrorCode::kFileNotOpen, kClosePlace);
  const int handle = handle_;
  // Given up before the close is tried: even if that fails, the channel counts as closed and the
  // descriptor is not closed twice.
  handle_ = -1;
  ForgetBuffered();
  if (::close(handle) != 0) throw RuntimeError(RuntimeErrorCode::kInvalidFileHandle, kClosePlace);
}

void DataFile::ForgetBuffered() {
  count_ = 0;
  next_ = 0;
  ahead_count_ = 0;
  ahead_next_ = 0;
  at_end_ = false;
}

std::uint8_t DataFile::Refill() {
  if (handle_ < 0) throw RuntimeError(RuntimeErrorCode::kFileNotOpenForInput, kReadPlace);
  // Once the end is reached the file gives 0x1A for ever; it is not asked again.
  if (at_end_) return kEndOfFileByte;
  // The file is read only when the read-ahead is used up. A failed read leaves both counts equal,
  // so the next call tries the file again.
  if (ahead_next_ == ahead_count_) {
    ssize_t got = 0;
    do {
      got = ::read(handle_, read_ahead_->data(), read_ahead_->size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw RuntimeError(ReadErrorCode(errno), kReadPlace);
    ahead_count_ = static_cast<std::size_t>(got);
    ahead_next_ = 0;
  }
  // Takes what is left of the read-ahead, up to one block. The result is 0 only when the read just
  // made returned nothing, which marks the end of the file.
  count_ = std::min(kBlockBytes, ahead_count_ - ahead_next_);
  std::memcpy(buffer_.data(), read_ahead_->data() + ahead_next_, count_);
  ahead_next_ += count_;
  next_ = 0;
  if (count_ == 0) {
    at_end_ = true;
    return kEndOfFileByte;
  }
  return buffer_[next_++];
}

DataFile& DataChannels::Channel(int channel) {
  // Tested while still signed: cast first, a channel of -1 would become a huge index.
  if (channel < 0 || channel >= kChannelCount) {
    throw RuntimeError(RuntimeErrorCode::kRangeCheck, kChannelPlace);
  }
  return channels_[static_cast<std::size_t>(channel)];
}

void OpenChannel(DataChannels& channels, std::string_view name, int channel) {
  channels.Channel(channel).Open(name);
}

void CloseChannel(DataChannels& channels, int channel) {
  channels.Channel(channel).Close();
}

void LoadChannelPalette(DataChannels& channels, int channel, Palettes& palettes) {
  DataFile& file = channels.Channel(channel);
  for (std::uint8_t& level : palettes.picture_palette) level = ReadDataByte(file);
}

}  // namespace vgashow
