/*
 * Both writers send the text by its length, so it needs no terminator, then add a newline and
 * flush at once.
 */
#include "platform/console.h"

#include <cstdio>

namespace vgashow {

void StdioConsole::WriteLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void StdioConsole::WriteNote(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace vgashow
