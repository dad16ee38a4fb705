/*
 * Replaces the prefix only where it opens the text; a note already beginning "vgashow-render: "
 * passes through unchanged.
 */
#include "render/render_console.h"

#include <string>

namespace vgashow {

void RenderConsole::WriteNote(std::string_view text) {
  constexpr std::string_view kShowName = "vgashow: ";
  if (!text.starts_with(kShowName)) {
    console_.WriteNote(text);
    return;
  }
  console_.WriteNote("vgashow-render: " + std::string(text.substr(kShowName.size())));
}

}  // namespace vgashow
