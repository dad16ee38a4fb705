/*
 * Settles which folder the data files are read from by counting directory entries, without opening
 * a file. FindDataFolder gathers the candidates and their counts, and ChooseDataFolder decides
 * from those alone, without touching the disk. The help and message texts follow the same order of
 * places, so a change to that order has to be made in each of them.
 */
#include "data/folder.h"

#include <string>
#include <system_error>

#include "data/file_names.h"

namespace vgashow {

namespace fs = std::filesystem;

DataFolderChoice ChooseDataFolder(const DataFolderCandidate& current,
                                  const std::vector<DataFolderCandidate>& installed) {
  if (current.data_files > 0) return {current.folder, DataFolderKind::kCurrent};
  for (const DataFolderCandidate& candidate : installed) {
    // An installed folder with three of the four files is passed over, while a single file is
    // enough for the current folder.
    if (candidate.data_files == kDataFileNames.size()) {
      return {candidate.folder, DataFolderKind::kInstalled};
    }
  }
  return {current.folder, DataFolderKind::kNothing};
}

fs::path BesideProgram(const fs::path& program, const fs::path& relative) {
  // Without this, the bare relative path would come back and be looked up from the current folder.
  if (program.empty()) return {};
  return (program.parent_path() / relative).lexically_normal();
}

fs::path RunningProgram() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program;
}

std::size_t DataFilesIn(const fs::path& folder) {
  std::size_t count = 0;
  for (const std::string_view name : kDataFileNames) {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling one still exists here. A failed lookup
    // just leaves the name uncounted.
    if (fs::exists(fs::symlink_status(folder / name, error))) ++count;
  }
  return count;
}

std::vector<fs::path> InstalledDataFolders(const InstalledShow& show, const fs::path& program) {
  std::vector<fs::path> folders;
  // Both paths are normalised because the repeat check compares spelling only:
  // "/usr/bin/../share/vgashow" has to become "/usr/share/vgashow" to match.
  for (const fs::path& folder :
       {BesideProgram(program, show.relative_to_program), show.built_in.lexically_normal()}) {
    if (folder.empty()) continue;
    bool repeat = false;
    for (const fs::path& known : folders) repeat = repeat || known == folder;
    if (!repeat) folders.push_back(folder);
  }
  return folders;
}

DataFolderLookup FindDataFolder(const InstalledShow& show) {
  DataFolderLookup lookup;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  // Only the message gets the absolute path; the candidate itself stays ".".
  lookup.looked_in.push_back(error ? fs::path(".") : here);
  const DataFolderCandidate current{".", DataFilesIn(".")};
  std::vector<DataFolderCandidate> installed;
  // Only when the current folder holds none: a show of the user's own is
  // never mixed with or replaced by the installed one.
  if (current.data_files == 0) {
    for (const fs::path& folder : InstalledDataFolders(show, RunningProgram())) {
      installed.push_back({folder, DataFilesIn(folder)});
      lookup.looked_in.push_back(folder);
    }
  }
  lookup.choice = ChooseDataFolder(current, installed);
  return lookup;
}

std::string DataLookupHelp(const InstalledShow& show) {
  return "  1. the current folder, when it holds any of them (a show of your own: a file\n"
         "     missing from it is an error)\n"
         "  2. " +
         show.relative_to_program.string() +
         " from the program's own folder (the installed show)\n"
         "  3. " +
         show.built_in.string() + "\n";
}

std::string LookedInText(const std::vector<fs::path>& looked_in) {
  std::string text;
  for (std::size_t n = 0; n < looked_in.size(); ++n) {
    text += n == 0 ? "in the current folder " : ", nor in ";
    text += looked_in[n].string();
  }
  return text;
}

std::filesystem::path ModuleFileIn(const std::filesystem::path& folder) {
  return folder / std::string(kModuleFileName);
}

}  // namespace vgashow
