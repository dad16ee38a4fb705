// An output named by a link: the file the link names is written, through
// its own folder, and the link stays as it was.
#include "platform/pending_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/pictures_files.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PendingFileTest, ALinkAsTheTargetWritesTheFileItNamesAndStaysALink) {
  testing::ScratchFolder links;
  testing::ScratchFolder files;
  const fs::path real = files.Path() / "sound.wav";
  std::ofstream(real) << "old";
  // One link by its full path, one relative to the link's own folder.
  const fs::path absolute = links.Path() / "absolute.wav";
  const fs::path relative = links.Path() / "relative.wav";
  fs::create_symlink(real, absolute);
  fs::create_symlink(fs::relative(real, links.Path()), relative);
  for (const fs::path& link : {absolute, relative}) {
    SCOPED_TRACE(link.filename().string());
    PendingFile file(link);
    EXPECT_EQ(file.Temporary().parent_path(), files.Path())
        << "made beside the file it replaces, so the rename stays in one folder";
    std::ofstream(file.Temporary()) << "new " + link.filename().string();
    file.Commit();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(Text(real), "new " + link.filename().string());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(links.Path()), fs::directory_iterator()), 2)
      << "no temporary file left beside the links";
}

}  // namespace
}  // namespace vgashow
