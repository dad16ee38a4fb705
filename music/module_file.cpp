/*
 * Reads a regular file whole into memory as raw bytes, reporting a path it cannot query or open as
 * a MusicError.
 */
#include "music/module_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "music/music_system.h"

namespace vgashow {

std::vector<std::uint8_t> ReadModuleFile(const char* file_name) {
  struct stat status {};
  // Tested before opening, because opening a pipe can block until a writer appears.
  if (::stat(file_name, &status) != 0 || !S_ISREG(status.st_mode)) {
    throw MusicError("Unable to open file");
  }
  std::ifstream in(file_name, std::ios::binary);
  if (!in) throw MusicError("Unable to open file");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) throw MusicError("Unable to open file");
  return bytes;
}

}  // namespace vgashow
