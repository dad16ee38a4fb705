// vgashow-assets FOLDER: writes the four data files of the default show.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "content/default_show.h"
#include "pictures/data_files.h"

namespace {

std::string Usage() {
  std::string names;
  for (std::size_t n = 0; n < vgashow::kDataFileNames.size(); ++n) {
    if (n > 0) names += n + 1 == vgashow::kDataFileNames.size() ? " and " : ", ";
    names += vgashow::kDataFileNames[n];
  }
  return "usage: vgashow-assets FOLDER\n"
         "Writes " +
         names +
         " of the default show into FOLDER,\n"
         "making the folder if needed. A folder whose name begins with '-' is given as\n"
         "./-name.\n"
         "\n"
         "  --help      this text\n"
         "  --version   the program's name and version\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view argument = argc == 2 ? argv[1] : "";
  if (argument == "--help" || argument == "-h") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (argument == "--version") {
    std::puts("vgashow-assets " VGASHOW_VERSION);
    return 0;
  }
  if (argc != 2 || argument.empty() || argument.front() == '-') {
    if (argc == 2 && !argument.empty()) {
      std::fprintf(stderr, "vgashow-assets: unknown option '%s' (see --help)\n", argv[1]);
    } else {
      std::fputs("vgashow-assets: give the one folder to write into (see --help)\n", stderr);
    }
    return 2;
  }
  // A file-size limit (ulimit -f) is a write that fails, like a full disk:
  // the file's temporary name is removed and the reason said.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    vgashow::WriteDefaultShow(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vgashow-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}
