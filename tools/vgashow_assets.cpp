// vgashow-assets FOLDER: writes the four data files of the default show.
#include <cstdio>
#include <exception>
#include <string_view>

#include "content/default_show.h"

int main(int argc, char** argv) {
  const std::string_view usage =
      "usage: vgashow-assets FOLDER\n"
      "Writes kuviaa.dat, src.dat, salama.dat and soitanto.dat of the default show into FOLDER.\n";
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(usage.data(), stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(usage.data(), stderr);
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
