#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vgashow {

class PendingFileList;

// One data file of the show: its name in the show's folder and its bytes.
struct ShowDataFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The record types of the eleven scene pictures and of the seven lightning
// frames, in file order; together they use every type from 0 to 9.
inline constexpr std::array<std::uint8_t, 11> kScenePictureTypes{0, 1, 2, 4, 5, 6, 8, 0, 1, 4, 5};
inline constexpr std::array<std::uint8_t, 7> kLightningFrameTypes{3, 7, 9, 2, 3, 6, 7};

// kuviaa.dat: the two 640x480 title pictures as PCX files, back to back.
std::vector<std::uint8_t> ComposeTitlePictures();
// src.dat: the eleven scene pictures as picture-stream records.
std::vector<std::uint8_t> ComposeScenePictures();
// salama.dat: the lightning palette, then its seven frames.
std::vector<std::uint8_t> ComposeLightning();
// soitanto.dat: the module, nineteen 64-row patterns played in order.
std::vector<std::uint8_t> ComposeModule();

// The four files of the default show, drawn and composed in code from fixed
// seeds: the same bytes on every run.
std::vector<ShowDataFile> ComposeDefaultShow();

// Writes the four files into `folder`, creating it if needed, each under a
// temporary name (listed in `list` when given) renamed onto its own when
// complete. Throws std::runtime_error naming the file that could not be
// written and why.
void WriteDefaultShow(const std::filesystem::path& folder, PendingFileList* list = nullptr);

}  // namespace vgashow
