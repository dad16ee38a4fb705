/*
 * Checks the search for the folder that holds the show's data, from its parts up to the whole. The
 * first tests work on made-up paths and counts: a choice among counted candidates, then the path
 * arithmetic that lists the installed folders. The next two check what a real run starts from, the
 * program's own path and the number of data files in a folder. The last runs the whole lookup on
 * real folders and checks both the choice and the places tried.
 */
#include "data/folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "fixtures/pictures_files.h"
#include "support/show_files.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderTest, TheCurrentFolderWinsWithAnyFileAndTheFirstWholeInstallOtherwise) {
  const fs::path beside = "/opt/v/share/vgashow";
  const fs::path built_in = "/usr/share/vgashow";
  struct Case {
    const char* name;
    std::size_t here;
    std::size_t beside;
    std::size_t built_in;
    DataFolderChoice expected;
  };
  const Case cases[] = {
      {"a whole show here", 4, 4, 4, {".", DataFolderKind::kCurrent}},
      {"one file here: the user's show, its missing files reported",
       1,
       4,
       4,
       {".", DataFolderKind::kCurrent}},
      {"three files here", 3, 0, 0, {".", DataFolderKind::kCurrent}},
      {"none here: beside the program", 0, 4, 4, {beside, DataFolderKind::kInstalled}},
      {"none here, beside the program incomplete: built in",
       0,
       3,
       4,
       {built_in, DataFolderKind::kInstalled}},
      {"none here, only built in", 0, 0, 4, {built_in, DataFolderKind::kInstalled}},
      {"none anywhere whole: the current folder, nothing found",
       0,
       2,
       1,
       {".", DataFolderKind::kNothing}},
      {"none anywhere", 0, 0, 0, {".", DataFolderKind::kNothing}},
  };
  for (const Case& c : cases) {
    // The order is the preference: with 4 and 4 files the folder beside the program wins, with 3
    // and 4 it is passed over, as an installed folder needs the full set.
    const std::vector<DataFolderCandidate> installed = {{beside, c.beside}, {built_in, c.built_in}};
    EXPECT_EQ(ChooseDataFolder({".", c.here}, installed), c.expected) << c.name;
  }
  EXPECT_EQ(ChooseDataFolder({".", 0}, {}), (DataFolderChoice{".", DataFolderKind::kNothing}));
}

TEST(DataFolderTest, TheInstalledFolderIsFoundFromTheProgramsOwnFolder) {
  const InstalledShow show{"../share/vgashow", "/usr/share/vgashow"};
  // Paths compare element by element, so the `..` has to be resolved in the result: it cancels out
  // `bin`, and the space in the folder name stays.
  EXPECT_EQ(BesideProgram("/opt/v 1/bin/vgashow", show.relative_to_program),
            "/opt/v 1/share/vgashow");
  EXPECT_EQ(BesideProgram("/usr/bin/vgashow", show.relative_to_program), "/usr/share/vgashow");
  // No program path gives an empty path, not a bare ../share/vgashow that would depend on the
  // current folder.
  EXPECT_EQ(BesideProgram("", show.relative_to_program), "");
  // At /usr both are one folder, looked in once; without the program's path
  // only the built-in one is left.
  EXPECT_EQ(InstalledDataFolders(show, "/usr/bin/vgashow"),
            std::vector<fs::path>{"/usr/share/vgashow"});
  EXPECT_EQ(InstalledDataFolders(show, "/opt/v/bin/vgashow"),
            (std::vector<fs::path>{"/opt/v/share/vgashow", "/usr/share/vgashow"}));
  EXPECT_EQ(InstalledDataFolders(show, ""), std::vector<fs::path>{"/usr/share/vgashow"});
  EXPECT_EQ(LookedInText({"/home/u", "/usr/share/vgashow"}),
            "in the current folder /home/u, nor in /usr/share/vgashow");
}

TEST(DataFolderTest, TheRunningProgramIsThisTestProgram) {
  const fs::path program = RunningProgram();
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(program.is_absolute());
  EXPECT_TRUE(fs::equivalent(program, fs::canonical("/proc/self/exe")));
}

TEST(DataFolderTest, EveryEntryByAFileNameCountsAndNothingElse) {
  testing::ScratchFolder folder;
  EXPECT_EQ(DataFilesIn(folder.Path()), 0u);
  std::ofstream(folder.Path() / "other.dat") << "x";
  EXPECT_EQ(DataFilesIn(folder.Path()), 0u);
  std::ofstream(folder.Path() / std::string(kTitleFileName)) << "x";
  fs::create_directory(folder.Path() / std::string(kPictureFileName));
  // The link's target does not exist, so a check that follows links would miss this entry; the
  // count of 3 needs the entry itself to be looked at.
  fs::create_symlink(folder.Path() / "nowhere", folder.Path() / std::string(kModuleFileName));
  EXPECT_EQ(DataFilesIn(folder.Path()), 3u);
  EXPECT_EQ(DataFilesIn(folder.Path() / "none"), 0u);
}

// The lookup as the programs run it: from a folder with none of the files,
// an installed show beside the program is taken; with one file here, here.
TEST(DataFolderTest, FindsTheInstalledShowOnlyWhenTheCurrentFolderHoldsNone) {
  testing::ScratchFolder tree;
  const fs::path program = RunningProgram();
  // The built-in folder stands for an install elsewhere.
  const fs::path installed = tree.Path() / "share" / "vgashow";
  fs::create_directories(installed);
  for (const std::string_view name : kDataFileNames) {
    std::ofstream(installed / std::string(name)) << "x";
  }
  // The relative part leads to a folder not meant to exist, so the place beside this test program
  // yields no files and the lookup goes on to the built-in one.
  const InstalledShow show{"../no-such-share/vgashow", installed};
  const fs::path here = tree.Path() / "here";
  fs::create_directory(here);
  testing::WorkingDirectory in_here(here);
  DataFolderLookup lookup = FindDataFolder(show);
  EXPECT_EQ(lookup.choice, (DataFolderChoice{installed, DataFolderKind::kInstalled}));
  EXPECT_EQ(lookup.looked_in,
            (std::vector<fs::path>{fs::current_path(),
                                   BesideProgram(program, show.relative_to_program), installed}));
  // One file is enough to end the search here: the installed folder still has its full set, yet it
  // is neither chosen nor listed in looked_in.
  std::ofstream(here / std::string(kLightningFileName)) << "x";
  lookup = FindDataFolder(show);
  EXPECT_EQ(lookup.choice, (DataFolderChoice{".", DataFolderKind::kCurrent}));
  EXPECT_EQ(lookup.looked_in, std::vector<fs::path>{fs::current_path()});
}

}  // namespace
}  // namespace vgashow
