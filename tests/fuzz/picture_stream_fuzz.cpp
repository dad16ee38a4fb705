// Any file as a picture stream: the first records decode without reading or
// writing outside a buffer, and in bounded time.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/memory_file.h"
#include "pictures/picture_stream.h"

namespace {

// A record can be as short as four bytes, so a short input holds several.
constexpr int kRecordsPerInput = 4;

struct Target {
  vgashow::fuzzing::MemoryFile input;
  // Opened again for every input: opening closes the last one first.
  vgashow::DataFile file;
  vgashow::FrameBuffer picture{};
  vgashow::Palette palette{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<Target> target = std::make_unique<Target>();
  vgashow::DataFile& file = target->file;
  file.Open(target->input.Hold(data, size));
  for (int record = 0; record < kRecordsPerInput; ++record) {
    vgashow::DecodePicture(target->picture, file, target->palette);
  }
  return 0;
}
