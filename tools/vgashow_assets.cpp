// vgashow-assets FOLDER: writes the four data files of the default show;
// --unpack and --pack turn data files into editable files and back.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "content/default_show.h"
#include "pictures/data_files.h"
#include "platform/pending_file.h"
#include "platform/signals.h"
#include "platform/stop_signal.h"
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
         "file is written); 130, 143 or 129 stopped by SIGINT, SIGTERM or SIGHUP (no\n"
         "temporary file is left, and each file is whole or as it was).\n";
}

int Fail(const char* what) {
  std::fprintf(stderr, "vgashow-assets: %s (see --help)\n", what);
  return 2;
}

using Work = std::function<int(vgashow::PendingFileList&)>;

// The signal that holds the work's thread where it is, so that no file is
// made or written after the temporary files are removed.
constexpr int kHoldSignal = SIGUSR1;

void HoldThisThread(int, siginfo_t* info, void*) {
  static_cast<std::atomic<bool>*>(info->si_value.sival_ptr)->store(true);
  for (;;) pause();
}

// Runs `work` on a thread of its own, with SIGINT, SIGTERM and SIGHUP
// watched, so that a stop ends the program at once whatever the work is
// doing, as a stopped render ends: the temporary files are removed, one line
// says so, and the exit code is 128 plus the signal's number. Every file
// the work had already renamed into place is whole; every other is as it
// was before. The work's thread is held first: a writer that opens its file
// by name would otherwise make it again after its removal.
int RunStoppable(const Work& work) {
  vgashow::StopSignal stop;
  vgashow::PendingFileList pending;
  struct sigaction hold {};
  hold.sa_sigaction = HoldThisThread;
  hold.sa_flags = SA_SIGINFO;
  sigemptyset(&hold.sa_mask);
  sigaction(kHoldSignal, &hold, nullptr);
  // Before the work's thread starts, which inherits the blocked signals. A
  // second signal while the work cannot be held ends the program at once.
  vgashow::StopSignalWatcher watcher(stop, [&pending] { pending.RemoveAll(); });
  std::atomic<bool> finished{false};
  // Made before the work's thread starts, which the hold signal's handler
  // then sets from that thread.
  std::atomic<bool> held{false};
  std::packaged_task<int()> task([&work, &pending, &finished] {
    const int code = work(pending);
    finished.store(true);
    return code;
  });
  std::future<int> result = task.get_future();
  std::thread worker(std::move(task));
  constexpr auto kLook = std::chrono::milliseconds(20);
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (!stop.WaitUntil(std::chrono::steady_clock::now() + kLook)) continue;
    sigval where{};
    where.sival_ptr = &held;
    if (!finished.load() && pthread_sigqueue(worker.native_handle(), kHoldSignal, where) == 0) {
      while (!held.load() && !finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (!held.load()) break;  // the work ended first: its files are whole
    pending.RemoveAll();
    std::fputs("vgashow-assets: interrupted\n", stderr);
    std::fflush(stderr);
    std::_Exit(stop.ExitCode());
  }
  worker.join();
  return result.get();
}

int Unpack(const char* data_dir, const char* out_dir, vgashow::PendingFileList& pending) {
  try {
    vgashow::WriteShowFolder(vgashow::ReadShowData(data_dir), out_dir, &pending);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vgashow-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}

int Pack(const char* in_dir, const char* data_dir, bool smallest,
         vgashow::PendingFileList& pending) {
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
    vgashow::WriteDataFiles(vgashow::ComposeDataFiles(show, smallest), data_dir, &pending);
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
    return RunStoppable(
        [argv](vgashow::PendingFileList& pending) { return Unpack(argv[2], argv[3], pending); });
  }
  if (first == "--pack") {
    const bool smallest = arguments.size() > 1 && arguments[1] == "--smallest";
    const std::size_t at = smallest ? 2 : 1;
    if (arguments.size() != at + 2 || arguments[at].empty() || arguments[at + 1].empty()) {
      return Fail("--pack takes the folder to read and the data folder to write");
    }
    return RunStoppable([argv, at, smallest](vgashow::PendingFileList& pending) {
      return Pack(argv[at + 1], argv[at + 2], smallest, pending);
    });
  }
  if (arguments.size() != 1 || first.empty() || first.front() == '-') {
    if (arguments.size() == 1 && !first.empty()) {
      std::fprintf(stderr, "vgashow-assets: unknown option '%s' (see --help)\n", argv[1]);
    } else {
      std::fputs("vgashow-assets: give the one folder to write into (see --help)\n", stderr);
    }
    return 2;
  }
  return RunStoppable([argv](vgashow::PendingFileList& pending) {
    try {
      vgashow::WriteDefaultShow(argv[1], &pending);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vgashow-assets: %s\n", error.what());
      return 1;
    }
    return 0;
  });
}
