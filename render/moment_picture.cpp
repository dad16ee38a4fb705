/*
 * Names a screen picture after the music's position and row, and writes it as a PNG through a
 * pending file.
 */
#include "render/moment_picture.h"

#include <stdexcept>

#include "render/output_files.h"
#include "render/png_writer.h"

namespace vgashow {

std::string MomentPictureName(const MusicInfo& info) {
  return "vgashow-" + std::to_string(info.Position) + "-" + std::to_string(info.Row) + ".png";
}

std::filesystem::path WriteMomentPicture(const std::filesystem::path& folder, const MusicInfo& info,
                                         const DisplaySnapshot& picture) {
  std::filesystem::path target =
      (folder.empty() ? std::filesystem::path(".") : folder) / MomentPictureName(info);
  // The sides are tested first, so a negative one never reaches the conversion to size_t.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
    throw std::runtime_error("cannot write " + target.string() + ": no picture on the screen");
  }
  PendingFile file(target);
  try {
    WriteIndexedPng(file.Temporary(), picture.width, picture.height, picture.pixels.data(),
                    WidenDac(picture.dac));
  } catch (const std::exception& failure) {
    throw std::runtime_error(file.InTermsOfTarget(failure.what()));
  }
  // Reached only after the PNG is written.
  file.Commit();
  return target;
}

}  // namespace vgashow
