#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>

namespace openmpt {
class module;
}

namespace vgashow {

// A module as every player of the show loads and plays it (the native
// player and the page's), so that both play the same bytes.
class LoadedModule {
 public:
  // Checks the bytes and loads them. Throws std::runtime_error with the
  // music system's message: "Invalid module file", or libopenmpt's own.
  explicit LoadedModule(std::span<const std::uint8_t> bytes);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  openmpt::module& Module() { return *module_; }
  // A note for the user when the order list never lets the player report a
  // position the show waits for (without the program's name).
  const std::optional<std::string>& Note() const { return note_; }
  // The row changes of one pass of the song, as its player found them
  // (RowsInOnePass); nothing when unknown.
  std::optional<std::int64_t> PassRows() const { return pass_rows_; }
  void SetPassRows(std::optional<std::int64_t> rows) { pass_rows_ = rows; }

  // The play settings (endless play, no dither, the resampler, separation,
  // gain and ramping pinned to fixed values) and, for every play after the
  // first, order position 0, row 0. Throws std::runtime_error.
  void PrepareToPlay();

 private:
  // libopenmpt writes to the log for the module's life.
  std::ostringstream log_;
  std::unique_ptr<openmpt::module> module_;
  std::optional<std::string> note_;
  std::optional<std::int64_t> pass_rows_;
  bool played_ = false;
};

}  // namespace vgashow
