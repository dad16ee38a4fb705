#pragma once

#include "platform/keyboard_capture.h"

namespace vgashow {

// The page's keyboard: while the show holds it, the page swallows every key
// that reaches it (no scrolling, no browser shortcut of a plain key), and
// none of them does anything.
class WebKeyboard final : public KeyboardCapture {
 public:
  void Capture() override;
  void Release() override;
};

}  // namespace vgashow
