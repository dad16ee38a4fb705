#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vgashow {

// The text console: whole lines, UTF-8. Standard output carries the show's
// own messages; standard error carries the port's notes (why the display or
// the sound could not be had).
class Console {
 public:
  virtual ~Console() = default;
  virtual void WriteLine(std::string_view text) = 0;
  virtual void WriteNote(std::string_view text) = 0;
};

class StdioConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override;
  void WriteNote(std::string_view text) override;
};

// Keeps every line, for tests.
class RecordingConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override { lines.emplace_back(text); }
  void WriteNote(std::string_view text) override { notes.emplace_back(text); }

  std::vector<std::string> lines;
  std::vector<std::string> notes;
};

}  // namespace vgashow
