#include "music/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "music/music_system.h"
#include "platform/error_text.h"

namespace vgashow {
namespace {

constexpr const char* kUnableToOpen = "Unable to open file";
constexpr const char* kInvalidModule = "Invalid module file";

// "soitanto.dat: no such file in /the/folder": the folder as an absolute
// path, so that a program given the wrong folder says where it looked.
std::string NotFound(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
  if (error) folder = path.parent_path();
  std::string folder_text = folder.lexically_normal().string();
  if (folder_text.size() > 1 && folder_text.back() == '/') folder_text.pop_back();
  return path.filename().string() + ": no such file in " + folder_text;
}

std::string OpenFailure(const std::filesystem::path& path, int error) {
  const std::string name = path.filename().string();
  switch (error) {
    case ENOENT:
      return NotFound(path);
    case EACCES:
    case EPERM:
      return name + ": permission denied";
    default:
      return name + ": cannot be opened (" + ErrorText(error) + ")";
  }
}

// Closes its descriptor.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the file for reading, without waiting on a FIFO, and throws
// unless it is a plain file; fills `status`.
int OpenModuleFile(const std::filesystem::path& path, struct stat& status) {
  const std::string name = path.filename().string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw MusicError(kUnableToOpen, OpenFailure(path, errno));
  OpenFile file{fd};
  if (::fstat(fd, &status) != 0) throw MusicError(kUnableToOpen, OpenFailure(path, errno));
  if (S_ISDIR(status.st_mode))
    throw MusicError(kUnableToOpen, name + " is a directory, not a file");
  if (!S_ISREG(status.st_mode)) throw MusicError(kUnableToOpen, name + ": it is not a plain file");
  file.fd = -1;
  return fd;
}

}  // namespace

void CheckModuleFile(const char* file_name) {
  struct stat status {};
  const OpenFile file{OpenModuleFile(file_name, status)};
}

std::vector<std::uint8_t> ReadModuleFile(const char* file_name, std::uint64_t max_bytes) {
  const std::filesystem::path path(file_name);
  const std::string name = path.filename().string();
  struct stat status {};
  const OpenFile file{OpenModuleFile(path, status)};
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > max_bytes) {
    throw MusicError(kInvalidModule,
                     name + ": " + std::to_string(size) + " bytes, too large for a module");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  // A file that grows while it is read is read as far as its size was.
  while (got < bytes.size()) {
    const ssize_t read =
        ::pread(file.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      throw MusicError(kUnableToOpen, name + ": cannot be read (" + ErrorText(errno) + ")");
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace vgashow
