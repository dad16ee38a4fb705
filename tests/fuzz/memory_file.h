#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vgashow::fuzzing {

// The fuzz input as a file the readers open by name, as the show opens its
// data files: one memory-backed file, made once and rewritten for every
// input, named through /proc/self/fd. Nothing touches the disk.
class MemoryFile {
 public:
  MemoryFile() : handle_(::memfd_create("vgashow-fuzz-input", MFD_CLOEXEC)) {
    if (handle_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(handle_);
  }
  ~MemoryFile() { ::close(handle_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes the file hold exactly `size` bytes of `data`; returns its name.
  const std::string& Hold(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(handle_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t wrote = ::pwrite(handle_, data + done, size - done, static_cast<off_t>(done));
      if (wrote <= 0) std::abort();
      done += static_cast<std::size_t>(wrote);
    }
    return path_;
  }

 private:
  int handle_ = -1;
  std::string path_;
};

}  // namespace vgashow::fuzzing
