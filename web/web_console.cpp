/*
 * Passes console text to the page's script, flagged 0 for a line and 1 for a note.
 */
#include "web/web_console.h"

#include <emscripten.h>

#include <string>

namespace vgashow {
namespace {

// clang-format off
EM_JS(void, VgashowPageConsoleLine, (const char* text, int is_note), {
  globalThis.vgashowPage.consoleLine(UTF8ToString(text), is_note != 0);
});
// clang-format on

}  // namespace

void WebConsole::WriteLine(std::string_view text) {
  // The copy adds the terminating zero that UTF8ToString stops at and a string_view may lack.
  VgashowPageConsoleLine(std::string(text).c_str(), 0);
}

void WebConsole::WriteNote(std::string_view text) {
  VgashowPageConsoleLine(std::string(text).c_str(), 1);
}

}  // namespace vgashow
