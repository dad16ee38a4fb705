// Any bytes as what a show folder holds: the first byte chooses whether the
// rest is read as show.json or as the PNG of a picture's place or of the
// lightning palette's. Each either reads or is refused with its exception,
// without reading past a buffer, and in bounded time.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/json_value.h"
#include "render/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  try {
    switch (data[0] % 3) {
      case 0:
        vgashow::ParseJson(
            std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
        break;
      case 1:
        vgashow::ReadIndexedPngBytes(rest, 320, 200);
        break;
      default:
        vgashow::ReadIndexedPngBytes(rest, 16, 16);
        break;
    }
  } catch (const vgashow::JsonError&) {
  } catch (const vgashow::PngRefusal&) {
  }
  return 0;
}
