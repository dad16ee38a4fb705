#pragma once

#include "data/folder.h"

// Where this build installs the default show: the build passes both, the
// first relative to the programs' folder, the second for its install prefix.
inline vgashow::InstalledShow TheInstalledShow() {
  return {VGASHOW_DATA_FROM_PROGRAM, VGASHOW_BUILT_IN_DATA_DIR};
}
