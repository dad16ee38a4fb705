// vgashow-assets FOLDER: writes the four data files of the default show;
// --unpack and --pack turn data files into editable files and back.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "content/default_show.h"
#include "data/file_names.h"
#include "render/show_folder.h"

namespace {

std::string Usage() {
  std::string names;
  for (std::size_t n = 0; n < vgashow::kDataFileNames.size(); ++n) {
    if (n > 0) names += n + 1 == vgashow::kDataFileNames.size() ? " and " : ", ";
    names += vgashow::kDataFileNames[n];
  }
  return "usage: vgashow-assets FOLDER\n"
         "       vgashow-assets --unpack DATA_DIR OUT_DIR\n"
         "       vgashow-assets --pack [--smallest] IN_DIR DATA_DIR\n"
         "Writes " +
         names +
         " of the default show into FOLDER,\n"
         "making the folder if needed, or unpacks and packs data files. A folder whose\n"
         "name begins with '-' is given as ./-name.\n"
         "\n"
         "  --unpack DATA_DIR OUT_DIR   the four data files of DATA_DIR as indexed PNGs\n"
         "                 (palettes as the show shows them), music.s3m and show.json\n"
         "  --pack IN_DIR DATA_DIR      the four data files from such a folder; each picture\n"
         "                 in the record type show.json names\n"
         "  --smallest     with --pack: every picture in the record that codes it in the\n"
         "                 fewest bytes, keeping whether it carries a palette\n"
         "  --help         this text\n"
         "  --version      the program's name and version\n"
         "\n"
         "Exit codes: 0 done; 1 a file could not be read or written; 2 a bad command line or\n"
         "a folder that cannot be packed (one line says which file and why, and no data\n"
         "file is written).\n";
}

int Fail(const char* what) {
  std::fprintf(stderr, "vgashow-assets: %s (see --help)\n", what);
  return 2;
}

int Unpack(const char* data_dir, const char* out_dir) {
  try {
    vgashow::WriteShowFolder(vgashow::ReadShowData(data_dir), out_dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vgashow-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}

int Pack(const char* in_dir, const char* data_dir, bool smallest) {
  std::vector<std::string> warnings;
  vgashow::ShowContent show;
  try {
    show = vgashow::ReadShowFolder(in_dir, warnings);
  } catch (const vgashow::ShowFolderRefusal& refusal) {
    std::fprintf(stderr, "vgashow-assets: %s\n", refusal.what());
    return 2;
  }
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "vgashow-assets: warning: %s\n", warning.c_str());
  }
  try {
    vgashow::WriteDataFiles(vgashow::ComposeDataFiles(show, smallest), data_dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vgashow-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const std::string_view first = arguments.empty() ? "" : arguments.front();
  if (first == "--help" || first == "-h") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (first == "--version") {
    std::puts("vgashow-assets " VGASHOW_VERSION);
    return 0;
  }
  // A file-size limit (ulimit -f) is a write that fails, like a full disk:
  // the file's temporary name is removed and the reason said.
  std::signal(SIGXFSZ, SIG_IGN);
  if (first == "--unpack" || first == "--pack") {
    for (std::size_t n = 1; n < arguments.size(); ++n) {
      if (arguments[n].starts_with('-') &&
          !(first == "--pack" && n == 1 && arguments[n] == "--smallest")) {
        std::fprintf(stderr, "vgashow-assets: unknown option '%s' (see --help)\n", argv[n + 1]);
        return 2;
      }
    }
  }
  if (first == "--unpack") {
    if (arguments.size() != 3 || arguments[1].empty() || arguments[2].empty()) {
      return Fail("--unpack takes the data folder and the folder to write");
    }
    return Unpack(argv[2], argv[3]);
  }
  if (first == "--pack") {
    const bool smallest = arguments.size() > 1 && arguments[1] == "--smallest";
    const std::size_t at = smallest ? 2 : 1;
    if (arguments.size() != at + 2 || arguments[at].empty() || arguments[at + 1].empty()) {
      return Fail("--pack takes the folder to read and the data folder to write");
    }
    return Pack(argv[at + 1], argv[at + 2], smallest);
  }
  if (arguments.size() != 1 || first.empty() || first.front() == '-') {
    if (arguments.size() == 1 && !first.empty()) {
      std::fprintf(stderr, "vgashow-assets: unknown option '%s' (see --help)\n", argv[1]);
    } else {
      std::fputs("vgashow-assets: give the one folder to write into (see --help)\n", stderr);
    }
    return 2;
  }
  try {
    vgashow::WriteDefaultShow(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vgashow-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}
