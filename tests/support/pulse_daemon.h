#pragma once

#include <sys/types.h>

#include <string>

#include "fixtures/pictures_files.h"

namespace vgashow::testing {

// A PulseAudio daemon of a test's own with one null sink at 44,100 Hz, its
// runtime files in a scratch folder, reached through a socket there
// (Server() is the PULSE_SERVER value), so that runs side by side never meet.
class PulseDaemon {
 public:
  PulseDaemon();
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Server() const { return server_; }

 private:
  ScratchFolder folder_;
  std::string server_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace vgashow::testing
