#include "content/default_show.h"

#include <stdexcept>

#include "pictures/data_files.h"
#include "platform/pending_file.h"

namespace vgashow {

std::vector<ShowDataFile> ComposeDefaultShow() {
  return {
      {std::string(kTitleFileName), ComposeTitlePictures()},
      {std::string(kPictureFileName), ComposeScenePictures()},
      {std::string(kLightningFileName), ComposeLightning()},
      {std::string(kModuleFileName), ComposeModule()},
  };
}

void WriteDefaultShow(const std::filesystem::path& folder, PendingFileList* list) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
  // Each file replaces an older one only once it is whole on the disk: a
  // full disk leaves the older file as it was.
  for (const ShowDataFile& file : ComposeDefaultShow())
    WriteWholeFile(folder / file.name, file.bytes, list);
}

}  // namespace vgashow
