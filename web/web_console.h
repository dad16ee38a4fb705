#pragma once

#include "platform/console.h"

namespace vgashow {

// The page's console: the show's lines appear under the picture and, with
// the port's notes, in the browser's own console.
class WebConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override;
  void WriteNote(std::string_view text) override;
};

}  // namespace vgashow
