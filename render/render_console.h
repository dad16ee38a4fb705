#pragma once

#include <string_view>

#include "platform/console.h"

namespace vgashow {

// The renderer's console: the show's lines go through unchanged, and a note
// the library words as the show's own ("vgashow: ...") is said in the
// renderer's name ("vgashow-render: ..."), so every note of the program
// begins with its own name.
class RenderConsole final : public Console {
 public:
  explicit RenderConsole(Console& console) : console_(console) {}

  void WriteLine(std::string_view text) override { console_.WriteLine(text); }
  void WriteNote(std::string_view text) override;

 private:
  Console& console_;
};

}  // namespace vgashow
