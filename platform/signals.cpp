/*
 * Runs a thread that sleeps in poll on two descriptors, one delivering the stop signals and one a
 * pipe the destructor writes to. The first signal becomes a request on the StopSignal shared with
 * the show; one taken while a request already stands ends the process.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace vgashow {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The terminal going away (its window closed, the login ended) ends the
  // show as SIGTERM does.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

StopSignalWatcher::StopSignalWatcher(StopSignal& stop, std::function<void()> last_resort)
    : stop_(stop), last_resort_(std::move(last_resort)) {
  const sigset_t set = StopSignals();
  sigset_t previous_mask;
  // Blocking comes first, so a signal arriving during the setup stays pending for the descriptor
  // instead of taking its default action.
  pthread_sigmask(SIG_BLOCK, &set, &previous_mask);
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
  int wake[2] = {-1, -1};
  if (signal_fd_ < 0 || pipe2(wake, O_CLOEXEC) != 0) {
    if (signal_fd_ >= 0) close(signal_fd_);
    // Nobody would take the signals: leave them to their default action.
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    throw std::runtime_error("cannot watch for SIGINT, SIGTERM and SIGHUP");
  }
  wake_read_fd_ = wake[0];
  wake_write_fd_ = wake[1];
  // Started last, since Watch uses both descriptors at once.
  thread_ = std::thread([this] { Watch(); });
}

StopSignalWatcher::~StopSignalWatcher() {
  const char byte = 0;
  while (write(wake_write_fd_, &byte, 1) < 0 && errno == EINTR) {
  }
  // The join precedes the closes so that Watch cannot poll a closed or reused descriptor.
  thread_.join();
  close(wake_write_fd_);
  close(wake_read_fd_);
  close(signal_fd_);
}

void StopSignalWatcher::Watch() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the signal, so when both are ready the shutdown wins.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int exit_code = 128 + static_cast<int>(info.ssi_signo);
    // A request from elsewhere, such as a closed window, counts too.
    if (stop_.Requested()) {
      if (last_resort_) last_resort_();
      _exit(exit_code);
    }
    stop_.Request(exit_code);
  }
}

}  // namespace vgashow
