// write_small_show FOLDER: the four data files of the tests' small show (two
// titles, eleven pictures, the lightning, a module of 30 ms rows; about 39 s
// from start to end), for measurements that run the whole show many times or
// slowly, such as a memory checker.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "fixtures/pictures_files.h"
#include "fixtures/show_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_small_show FOLDER\n", stderr);
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto show = vgashow::testing::MakeFixtureShow({.row_ms = 30});
    for (const auto& [name, bytes] :
         {std::pair{"kuviaa.dat", &show.titles_file}, std::pair{"src.dat", &show.pictures_file},
          std::pair{"salama.dat", &show.lightning_file},
          std::pair{"soitanto.dat", &show.module_file}}) {
      std::FILE* file = std::fopen((folder / name).c_str(), "wb");
      if (file == nullptr || std::fwrite(bytes->data(), 1, bytes->size(), file) != bytes->size() ||
          std::fclose(file) != 0) {
        std::fprintf(stderr, "write_small_show: cannot write %s\n", (folder / name).c_str());
        return 1;
      }
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "write_small_show: %s\n", failure.what());
    return 1;
  }
  return 0;
}
