#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vgashow {

// The temporary files of the PendingFiles not yet committed or discarded,
// for an end that skips their destructors: a second stop signal ends the
// process at once, and removes these first. Safe to use from any thread. A
// file is listed before it is made, and signals are blocked while the list
// is held, so a thread stopped in a signal handler never holds it and every
// file it made is listed.
class PendingFileList {
 public:
  void Add(const std::filesystem::path& path);
  void Remove(const std::filesystem::path& path);
  // Unlinks every listed file and forgets them.
  void RemoveAll() noexcept;

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

// One output file, written under a temporary name in the folder of its
// target and renamed onto the target only by Commit, so a program that
// fails or is interrupted never leaves half a file and never touches a file
// of the same name from before. The temporary file is made at once, empty,
// with the permissions a new file gets (0666 less the umask), and is removed
// again unless Commit succeeded. Its name, ".TARGET.PID-N.part", stays
// within the longest name a folder holds: a long target's name is cut.
class PendingFile {
 public:
  // Throws std::runtime_error naming the target when the temporary file
  // cannot be made. `list`, when given, holds the temporary name until
  // Commit or Discard.
  explicit PendingFile(std::filesystem::path target, PendingFileList* list = nullptr);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& Target() const { return target_; }
  // Where the writer writes until Commit.
  const std::filesystem::path& Temporary() const { return temporary_; }

  // Puts the written bytes on the disk and renames the temporary file onto
  // the target. Throws std::runtime_error naming the target on failure; the
  // temporary file is removed then.
  void Commit();
  // Removes the temporary file now; a later Commit throws.
  void Discard() noexcept;

  // `message` (a writer's words, which name the file it was given) with the
  // temporary name replaced by the target's, so the user reads the name they
  // asked for.
  std::string InTermsOfTarget(std::string message) const;

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  PendingFileList* list_ = nullptr;
  bool pending_ = false;
};

// The temporary file's name for a target called `file_name`, cut to fit in
// `name_max` bytes with ".PID-N.part" after it (N below 1,000,000).
std::string TemporaryFileName(const std::string& file_name, long pid, unsigned number,
                              std::size_t name_max);

// Writes `bytes` as the whole of `target` through a PendingFile (listed in
// `list` when given): the target is replaced only once every byte is on the
// disk. Throws std::runtime_error naming the target and the reason.
void WriteWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                    PendingFileList* list = nullptr);

}  // namespace vgashow

namespace vgashow {

// `path` in double quotes, as the file messages name files.
std::string QuotedPath(const std::filesystem::path& path);

// The folder a file of `path` lands in, as a path that can be opened.
std::filesystem::path FolderOf(const std::filesystem::path& path);

// Where the bytes written to `target` go: a symbolic link is followed, so the
// file it points at is replaced and the link stays.
std::filesystem::path FinalPlace(const std::filesystem::path& target);

// Whether `a` and `b` name one file: the same device and inode when both
// exist (symbolic links followed), otherwise the same path once resolved
// (for an output that does not exist yet, through its folder's links).
bool NamesSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vgashow
