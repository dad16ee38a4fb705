#include "data/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/error_text.h"
#include "platform/fatal.h"

namespace vgashow {
namespace {

constexpr ErrorPlace kOpenPlace{0x1A2B, 0x0047};
constexpr ErrorPlace kReadPlace{0x1A2B, 0x00B5};
constexpr ErrorPlace kClosePlace{0x1A2B, 0x0102};
constexpr ErrorPlace kChannelPlace{0x1A2B, 0x0013};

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

// "kuviaa.dat: no such file in /the/folder": the folder is the one the name
// was looked up in, the data folder for a bare name, so that a show given the
// wrong folder says where it looked.
std::string NotFoundDetail(const std::string& name, const std::filesystem::path& data_folder) {
  namespace fs = std::filesystem;
  const fs::path path(name);
  std::error_code error;
  fs::path folder = data_folder;
  if (!folder.is_absolute()) {
    const fs::path current = fs::current_path(error);
    if (error) return name + ": no such file in the current folder";
    folder = (current / folder).lexically_normal();
  }
  if (path.has_parent_path()) folder = (folder / path.parent_path()).lexically_normal();
  std::string folder_text = folder.string();
  if (folder_text.size() > 1 && folder_text.back() == '/') folder_text.pop_back();
  const std::string file = path.has_filename() ? path.filename().string() : name;
  return file + ": no such file in " + folder_text;
}

// Which file could not be opened and why, in plain words.
std::string OpenFailureDetail(const std::string& name, const std::filesystem::path& folder,
                              int error) {
  switch (error) {
    case ENOENT:
      return NotFoundDetail(name, folder);
    case EACCES:
    case EPERM:
      return name + ": permission denied";
    case ENOTDIR:
      return name + ": a part of its path is a file, not a folder";
    case ENAMETOOLONG:
      return name + ": the name is too long";
    case ELOOP:
      return name + ": too many symbolic links on its path";
    case EMFILE:
    case ENFILE:
      return name + ": too many files are open";
    default:
      return name + ": cannot be opened (" + ErrorText(error) + ")";
  }
}

// `action` is "closed" or "read". A file that was never opened has no name
// to give.
std::string NotOpenDetail(const std::string& name, const char* action) {
  if (name.empty()) return std::string("a data channel that was never opened cannot be ") + action;
  return name + " is not open and cannot be " + action;
}

}  // namespace

DataFile::~DataFile() {
  if (handle_ >= 0) ::close(handle_);
}

void DataFile::Open(std::string_view name, const std::filesystem::path& folder) {
  if (handle_ >= 0) {
    ::close(handle_);
    handle_ = -1;
  }
  name_ = std::string(name.substr(0, kNameCharacters));
  ForgetBuffered();
  // A name with a NUL inside names no file the user could mean.
  if (const std::size_t nul = name_.find('\0'); nul != std::string::npos) {
    throw RuntimeError(RuntimeErrorCode::kFileNotFound, kOpenPlace,
                       name_.substr(0, nul) + ": a file name cannot hold a NUL byte");
  }
  const std::filesystem::path path = folder.empty() ? std::filesystem::path(name_) : folder / name_;
  // O_NONBLOCK: the open of a FIFO would otherwise wait for a writer for
  // ever, before its type could be looked at.
  const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) {
    const int error = errno;
    throw RuntimeError(OpenErrorCode(error), kOpenPlace, OpenFailureDetail(name_, folder, error));
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
    const int error = errno;
    ::close(handle);
    throw RuntimeError(RuntimeErrorCode::kAccessDenied, kOpenPlace,
                       name_ + ": cannot be opened (" + ErrorText(error) + ")");
  }
  // A directory opens on this host but cannot be read as a file: the file
  // services of the show's day refused it at the open.
  if (S_ISDIR(info.st_mode)) {
    ::close(handle);
    throw RuntimeError(RuntimeErrorCode::kAccessDenied, kOpenPlace,
                       name_ + " is a directory, not a file");
  }
  // A FIFO, a socket or a device is no file of data: the read of one could
  // wait for ever or never end.
  if (!S_ISREG(info.st_mode)) {
    ::close(handle);
    throw RuntimeError(RuntimeErrorCode::kAccessDenied, kOpenPlace,
                       name_ + ": it is not a plain file");
  }
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  handle_ = handle;
}

void DataFile::Close() {
  if (handle_ < 0) {
    throw RuntimeError(RuntimeErrorCode::kFileNotOpen, kClosePlace, NotOpenDetail(name_, "closed"));
  }
  const int handle = handle_;
  handle_ = -1;
  ForgetBuffered();
  if (::close(handle) != 0) {
    const int error = errno;
    throw RuntimeError(RuntimeErrorCode::kInvalidFileHandle, kClosePlace,
                       name_ + ": closing failed (" + ErrorText(error) + ")");
  }
}

void DataFile::ForgetBuffered() {
  count_ = 0;
  next_ = 0;
  ahead_count_ = 0;
  ahead_next_ = 0;
  at_end_ = false;
  bytes_fetched_ = 0;
  record_ = 0;
  ended_before_record_ = false;
  noted_ = false;
}

void DataFile::EndRecord() {
  if (!at_end_ || ended_before_record_ || noted_ || notes_ == nullptr) return;
  noted_ = true;
  const std::string record =
      record_ == 0 ? std::string("its palette") : "record " + std::to_string(record_);
  notes_->WriteNote("vgashow: " + name_ + ": " + record + " is cut short: the file ends at byte " +
                    std::to_string(bytes_fetched_));
}

void DataFile::NoteUnreadable(const std::string& what) {
  if (noted_ || notes_ == nullptr) return;
  noted_ = true;
  notes_->WriteNote("vgashow: " + name_ + ": record " + std::to_string(record_) + " " + what);
}

std::uint8_t DataFile::Refill() {
  if (handle_ < 0) {
    throw RuntimeError(RuntimeErrorCode::kFileNotOpenForInput, kReadPlace,
                       NotOpenDetail(name_, "read"));
  }
  // Once the end is reached the file gives 0x1A for ever; it is not asked again.
  if (at_end_) return kEndOfFileByte;
  if (ahead_next_ == ahead_count_) {
    ssize_t got = 0;
    do {
      got = ::read(handle_, read_ahead_->data(), read_ahead_->size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const int error = errno;
      throw RuntimeError(ReadErrorCode(error), kReadPlace,
                         name_ + ": cannot be read (" + ErrorText(error) + ")");
    }
    ahead_count_ = static_cast<std::size_t>(got);
    ahead_next_ = 0;
    bytes_fetched_ += ahead_count_;
  }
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
  if (channel < 0 || channel >= kChannelCount) {
    throw RuntimeError(
        RuntimeErrorCode::kRangeCheck, kChannelPlace,
        "there is no data channel " + std::to_string(channel) + ": the channels are 0 to 9");
  }
  return channels_[static_cast<std::size_t>(channel)];
}

std::string DataFilePath(const DataChannels& channels, std::string_view name) {
  if (channels.Folder().empty()) return std::string(name);
  return (channels.Folder() / name).string();
}

void OpenTitleFile(DataChannels& channels, std::string_view name) {
  channels.TitleFile().Open(name, channels.Folder());
  channels.TitleFile().SetNotes(channels.Notes());
}

void OpenChannel(DataChannels& channels, std::string_view name, int channel) {
  DataFile& file = channels.Channel(channel);
  file.Open(name, channels.Folder());
  file.SetNotes(channels.Notes());
}

void CloseChannel(DataChannels& channels, int channel) {
  channels.Channel(channel).Close();
}

}  // namespace vgashow
