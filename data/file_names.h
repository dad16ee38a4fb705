#pragma once

#include <array>
#include <string_view>

namespace vgashow {

// The show's four data files, read from its data folder. These lines are the
// names' one definition: the build reads them from here too (for the default
// show it writes and installs, and for the scripts and the web page), so keep
// each on a line of its own in this form.
inline constexpr std::string_view kTitleFileName = "kuviaa.dat";
inline constexpr std::string_view kPictureFileName = "src.dat";
inline constexpr std::string_view kLightningFileName = "salama.dat";
inline constexpr std::string_view kModuleFileName = "soitanto.dat";

// In the order above: the titles, the pictures, the lightning, the music.
inline constexpr std::array<std::string_view, 4> kDataFileNames = {
    kTitleFileName, kPictureFileName, kLightningFileName, kModuleFileName};

}  // namespace vgashow
