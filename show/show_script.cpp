#include "show/show_script.h"

namespace vgashow {

void ShowScript(Machine& machine) {
  machine.music.StartMusic(kModuleFileName);
  machine.music.WaitForPosition(kLastPosition);
}

}  // namespace vgashow
