// Any file as the title file: both pictures load through the window without
// writing outside display memory or reading past a buffer, and in bounded
// time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/memory_file.h"
#include "pictures/title_picture.h"
#include "support/headless_backend.h"

namespace {

constexpr int kTitlesPerFile = 2;

struct Target {
  vgashow::fuzzing::MemoryFile input;
  // Opened again for every input: opening closes the last one first.
  vgashow::DataFile title_file;
  vgashow::HeadlessBackend backend;
  vgashow::Display display{backend};
  vgashow::Palettes palettes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<Target> target = std::make_unique<Target>();
  vgashow::DataFile& title_file = target->title_file;
  title_file.Open(target->input.Hold(data, size));
  for (int title = 0; title < kTitlesPerFile; ++title) {
    if (target->display.SetVbeMode() != vgashow::kVbeStatusOk) std::abort();
    std::uint16_t title_bank = 0;
    vgashow::LoadTitlePicture(title_file, target->display, title_bank, target->palettes);
  }
  return 0;
}
