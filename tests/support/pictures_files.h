#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vgashow::testing {

// A scratch folder of its own for one test, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes `bytes` to a file of that name in the folder; returns its path.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Appends `more` to `bytes`.
void Append(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& more);

}  // namespace vgashow::testing
