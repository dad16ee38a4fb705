/*
 * Builds the show's data files in memory and writes them to a folder. WriteDefaultShow has the
 * whole list composed before it opens the first file, and it stops at the first failure, leaving
 * files already written in place.
 */
#include "content/default_show.h"

#include <fstream>
#include <stdexcept>

#include "pictures/data_files.h"

namespace vgashow {

std::vector<ShowDataFile> ComposeDefaultShow() {
  return {
      {std::string(kTitleFileName), ComposeTitlePictures()},
      {std::string(kPictureFileName), ComposeScenePictures()},
      {std::string(kLightningFileName), ComposeLightning()},
      {std::string(kModuleFileName), ComposeModule()},
  };
}

void WriteDefaultShow(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
  for (const ShowDataFile& file : ComposeDefaultShow()) {
    const std::filesystem::path path = folder / file.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    // Closing flushes what is still buffered, so the test below catches a late write error as well
    // as a failed open.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace vgashow
