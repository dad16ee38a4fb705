#include "web/web_keyboard.h"

#include <emscripten.h>

namespace vgashow {
namespace {

// clang-format off
EM_JS(void, VgashowPageHoldKeys, (int hold), {
  globalThis.vgashowPage.holdKeys(hold != 0);
});
// clang-format on

}  // namespace

void WebKeyboard::Capture() {
  VgashowPageHoldKeys(1);
}

void WebKeyboard::Release() {
  VgashowPageHoldKeys(0);
}

}  // namespace vgashow
