#include "support/show_files.h"

#include <cstdint>
#include <vector>

#include "assets/pcx_writer.h"
#include "assets/s3m_writer.h"
#include "show/show_script.h"
#include "support/s3m_songs.h"

namespace vgashow::testing {

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void WriteShowFiles(const ScratchFolder& folder) {
  const std::vector<std::uint8_t> black(640 * 480, 0);
  const std::vector<std::uint8_t> title = WritePcx(640, 480, black, PcxPalette{});
  std::vector<std::uint8_t> titles = title;
  Append(titles, title);
  folder.Write("kuviaa.dat", titles);
  folder.Write("src.dat", std::vector<std::uint8_t>(256, 7));
  std::vector<std::uint8_t> lightning(768);
  for (std::size_t n = 0; n < lightning.size(); ++n)
    lightning[n] = static_cast<std::uint8_t>(n / 12);
  folder.Write("salama.dat", lightning);
  folder.Write("soitanto.dat", WriteS3m(PlainSong(19)));
}

void PlayToLastPosition(Machine& machine) {
  machine.music.StartMusic(kModuleFileName);
  machine.music.WaitForPosition(kLastPosition);
}

}  // namespace vgashow::testing
