#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vgashow {

// Where the programs look for the show's four data files when they are not
// given a folder: the current folder, if it holds any of them (a show of the
// user's own, complete or not); otherwise the installed show, first in the
// data folder beside the running program (`../share/vgashow` from its
// `bin/`, so any install prefix and a moved tree work), then in the folder
// compiled in at build time.

// One folder the lookup may take, and how many of the four files it holds.
struct DataFolderCandidate {
  std::filesystem::path folder;
  std::size_t data_files = 0;
};

// Which folder was taken. kNothing: no candidate holds any of the files,
// and the current folder is read, so that the first file is reported
// missing as always.
enum class DataFolderKind { kCurrent, kInstalled, kNothing };

struct DataFolderChoice {
  std::filesystem::path folder;
  DataFolderKind kind = DataFolderKind::kNothing;

  friend bool operator==(const DataFolderChoice&, const DataFolderChoice&) = default;
};

// The rule itself, over what was seen: the current folder when it holds at
// least one of the files; else the first installed candidate that holds all
// four; else the current folder, with nothing found.
DataFolderChoice ChooseDataFolder(const DataFolderCandidate& current,
                                  const std::vector<DataFolderCandidate>& installed);

// The installed folder for a program at `program`: `relative` taken from the
// program's own folder and made plain ("/opt/v/bin/vgashow" with
// "../share/vgashow" is "/opt/v/share/vgashow"). Empty for an empty program.
std::filesystem::path BesideProgram(const std::filesystem::path& program,
                                    const std::filesystem::path& relative);

// The running program's own file, through /proc/self/exe; empty when the
// system does not say.
std::filesystem::path RunningProgram();

// How many of the four data files are in `folder` under their names. An
// entry of any kind counts (a dangling link, a folder of that name): it is
// the user's, and reading it reports what is wrong with it.
std::size_t DataFilesIn(const std::filesystem::path& folder);

// Where the installed show may be, as the build knows it.
struct InstalledShow {
  // From the program's folder to the data folder, e.g. "../share/vgashow".
  std::filesystem::path relative_to_program;
  // The data folder of the configured install prefix.
  std::filesystem::path built_in;
};

// The installed folders to try, in order, for the program at `program`
// (an empty one or a repeat left out).
std::vector<std::filesystem::path> InstalledDataFolders(const InstalledShow& show,
                                                        const std::filesystem::path& program);

// The whole lookup for the running program, with the current folder as ".".
struct DataFolderLookup {
  DataFolderChoice choice;
  // Every folder looked in, in order, the current one first as an absolute
  // path: for the message when none holds the show.
  std::vector<std::filesystem::path> looked_in;
};
DataFolderLookup FindDataFolder(const InstalledShow& show);

// The places of the lookup in words, for --help: a numbered list, one place
// a line, indented, each line ending in a line end.
std::string DataLookupHelp(const InstalledShow& show);

// "in the current folder /home/u, nor in /usr/share/vgashow" for a message.
std::string LookedInText(const std::vector<std::filesystem::path>& looked_in);

// The music file of the show in `folder`, for the checks made of it before
// the show runs; the show itself opens it through its data channels.
std::filesystem::path ModuleFileIn(const std::filesystem::path& folder);

}  // namespace vgashow
