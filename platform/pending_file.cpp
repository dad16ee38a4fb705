/*
 * Makes an output file appear whole or not at all. A PendingFile creates an empty, hidden
 * temporary beside the place its target resolves to, the caller fills it, and Commit syncs it and
 * renames it over that place; without a successful Commit, Discard or the destructor unlinks it.
 * When a list is given, it holds the temporary's name from before the file exists until it is
 * renamed or removed, so RemoveAll can clean up where destructors will not run. WriteWholeFile
 * runs the whole sequence for bytes already in memory.
 */
#include "platform/pending_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/error_text.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;
constexpr unsigned kNameNumbers = 1000000;

// Every signal that can be blocked, blocked in this thread for the object's
// life.
class SignalsBlocked {
 public:
  // The mask is the calling thread's own; the earlier one is kept in before_, so the destructor
  // puts back that mask rather than unblocking everything.
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_{};
};

// Flushes a file or folder to the disk; returns 0 or the error.
int Sync(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  const int closed = ::close(fd) == 0 ? 0 : errno;
  // An fsync error came first and says more, so it wins over one from close.
  return result != 0 ? result : closed;
}

std::size_t LongestName(const fs::path& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on error and when there is no limit; NAME_MAX serves for either.
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

}  // namespace

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about a
// literal added to a temporary string.
std::string QuotedPath(const fs::path& path) {
  std::string text(1, '"');
  text += path.string();
  text += '"';
  return text;
}

fs::path FolderOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare name such as "out.bin" has an empty parent, and an empty path cannot be opened, so the
  // current folder is named as ".".
  return parent.empty() ? fs::path(".") : parent;
}

fs::path FinalPlace(const fs::path& target) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    // canonical fails for a link whose end does not exist; the link's own path is returned then.
    fs::path resolved = fs::canonical(target, error);
    if (!error) return resolved;
  }
  return target;
}

void PendingFileList::Add(const fs::path& path) {
  std::string name = path.string();
  // Blocked before the mutex is taken and, as locals go in reverse order, unblocked after it is
  // released. A handler run in between could call RemoveAll on this thread and wait forever for a
  // lock the thread itself holds.
  const SignalsBlocked blocked;
  std::lock_guard lock(mutex_);
  paths_.push_back(std::move(name));
}

void PendingFileList::Remove(const fs::path& path) {
  const std::string name = path.string();
  const SignalsBlocked blocked;
  std::lock_guard lock(mutex_);
  std::erase(paths_, name);
}

void PendingFileList::RemoveAll() noexcept {
  const SignalsBlocked blocked;
  std::lock_guard lock(mutex_);
  // Failures are ignored: a name is listed before its file is made, so there may be nothing to
  // unlink yet.
  for (const std::string& path : paths_) ::unlink(path.c_str());
  paths_.clear();
}

std::string TemporaryFileName(const std::string& file_name, long pid, unsigned number,
                              std::size_t name_max) {
  std::string tail(1, '.');
  tail += std::to_string(pid);
  tail += '-';
  tail += std::to_string(number % kNameNumbers);
  tail += ".part";
  // The leading dot and the tail are set aside first. With name_max 255, pid 1234 and number 7 the
  // tail ".1234-7.part" takes 12 bytes, leaving 255 - 12 - 1 = 242 for the target's name.
  const std::size_t room = name_max > tail.size() + 1 ? name_max - tail.size() - 1 : 0;
  std::size_t kept = std::min(room, file_name.size());
  // Not inside a UTF-8 sequence: the name stays readable.
  while (kept > 0 && kept < file_name.size() &&
         (static_cast<unsigned char>(file_name[kept]) & 0xC0) == 0x80) {
    // file_name[kept] is the first byte cut off; if it is a continuation byte, the cut splits a
    // character. For C3 A9 cut after C3, the byte seen is A9, so kept steps back and the whole
    // letter goes.
    --kept;
  }
  std::string name(1, '.');
  name += file_name.substr(0, kept);
  name += tail;
  return name;
}

PendingFile::PendingFile(fs::path target, PendingFileList* list)
    : target_(std::move(target)), list_(list) {
  const fs::path place = FinalPlace(target_);
  // The folder of the resolved place, not of the link: rename cannot cross from one file system to
  // another.
  const fs::path folder = FolderOf(place);
  const std::size_t name_max = LongestName(folder);
  std::random_device seed;
  std::mt19937 random(seed());
  int error = 0;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // Hidden, and named after its target, so a file left by a program that
    // was killed outright says what it was.
    const fs::path candidate =
        folder / TemporaryFileName(place.filename().string(), ::getpid(),
                                   static_cast<unsigned>(random()), name_max);
    if (list_ != nullptr) list_->Add(candidate);
    // O_EXCL fails on a name that already exists, so another file is never opened or emptied by
    // mistake.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      temporary_ = candidate;
      pending_ = true;
      return;
    }
    // Saved at once, since the list's calls may change errno.
    error = errno;
    if (list_ != nullptr) list_->Remove(candidate);
    // Only a name already taken is worth another try; an error such as a missing folder would come
    // back for every name.
    if (error != EEXIST) break;
  }
  throw std::runtime_error("cannot write " + QuotedPath(target_) + ": " + ErrorText(error));
}

PendingFile::~PendingFile() {
  Discard();
}

void PendingFile::Commit() {
  if (!pending_)
    throw std::logic_error("cannot write " + QuotedPath(target_) + ": already discarded");
  const fs::path place = FinalPlace(target_);
  // Synced before the rename, or a crash could leave the target's name on a file whose bytes never
  // reached the disk.
  int error = Sync(temporary_, O_RDONLY);
  if (error == 0 && ::rename(temporary_.c_str(), place.c_str()) != 0) error = errno;
  if (error != 0) {
    Discard();
    throw std::runtime_error("cannot write " + QuotedPath(target_) + ": " + ErrorText(error));
  }
  // The temporary name is gone after the rename, so the destructor must find nothing left to
  // unlink.
  pending_ = false;
  if (list_ != nullptr) list_->Remove(temporary_);
  // The new name on the disk too; a folder that cannot be synced costs only
  // that certainty.
  Sync(FolderOf(place), O_RDONLY | O_DIRECTORY);
}

void PendingFile::Discard() noexcept {
  if (!pending_) return;
  pending_ = false;
  ::unlink(temporary_.c_str());
  if (list_ != nullptr) list_->Remove(temporary_);
}

std::string PendingFile::InTermsOfTarget(std::string message) const {
  const std::string temporary = temporary_.string();
  const std::string target = target_.string();
  if (temporary.empty()) return message;
  // The search goes on after the inserted target, so a target that itself contains the temporary
  // name is not replaced again without end.
  for (std::size_t at = message.find(temporary); at != std::string::npos;
       at = message.find(temporary, at + target.size())) {
    message.replace(at, temporary.size(), target);
  }
  return message;
}

void WriteWholeFile(const fs::path& target, std::span<const std::uint8_t> bytes,
                    PendingFileList* list) {
  PendingFile file(target, list);
  const int fd = ::open(file.Temporary().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("cannot write " + QuotedPath(target) + ": " + ErrorText(errno));
  }
  int error = 0;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk instead of being
      // retried forever.
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // close can report a write that failed late; an earlier error is kept. Any throw from here on
  // lets the destructor of file remove the temporary.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    throw std::runtime_error("cannot write " + QuotedPath(target) + ": " + ErrorText(error));
  }
  file.Commit();
}

}  // namespace vgashow

namespace vgashow {

bool NamesSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  const bool first_there = ::stat(a.c_str(), &first) == 0;
  const bool second_there = ::stat(b.c_str(), &second) == 0;
  if (first_there && second_there) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  // A path that exists and one that does not cannot be the same file.
  if (first_there != second_there) return false;
  std::error_code error;
  // Resolves the part of the path that exists and tidies the rest, which a plain canonical would
  // refuse for a missing file.
  const std::filesystem::path resolved_a = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const std::filesystem::path resolved_b = std::filesystem::weakly_canonical(b, error);
  return !error && resolved_a == resolved_b;
}

}  // namespace vgashow
