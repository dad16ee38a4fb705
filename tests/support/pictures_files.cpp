/*
 * Gives a test a private folder on disk, emptied and created by the constructor and deleted by the
 * destructor. The free functions read a file back whole and join byte vectors, so a test can build
 * a data file piece by piece. Stream errors are reported as std::runtime_error with the path in
 * the text.
 */
#include "support/pictures_files.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vgashow::testing {
namespace {
std::atomic<int> next_folder{0};
}  // namespace

ScratchFolder::ScratchFolder() {
  // The process id keeps test programs that run side by side apart, and the counter keeps folders
  // within one process apart.
  path_ = std::filesystem::temp_directory_path() /
          ("vgashow-pictures-" + std::to_string(::getpid()) + "-" + std::to_string(next_folder++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // A destructor that throws ends the program, so removal takes the overload that reports through
  // an error code.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name,
                                 const std::vector<std::uint8_t>& bytes) const {
  const std::filesystem::path path = path_ / name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this check covers opening too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Append(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

}  // namespace vgashow::testing
