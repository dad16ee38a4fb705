#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "music/music_system.h"
#include "platform/clock.h"

namespace vgashow {

// Where finished step-log lines go.
class StepLogSink {
 public:
  virtual ~StepLogSink() = default;
  // One whole line, without its line end.
  virtual void Take(std::string line) = 0;
};

// Writes lines to a file from a thread of its own, so a slow disk never holds
// up the show: taking a line only queues it. Everything queued is written
// by Close, or when the object ends. Every write, flush and the close are
// checked; the first failure is kept and said by Close.
class StepLogFile final : public StepLogSink {
 public:
  // Throws std::runtime_error naming the file when it cannot be created.
  explicit StepLogFile(const std::filesystem::path& path);
  // Closes the file if Close was not called, saying nothing of a failure.
  ~StepLogFile() override;
  StepLogFile(const StepLogFile&) = delete;
  StepLogFile& operator=(const StepLogFile&) = delete;

  void Take(std::string line) override;

  // Writes what is queued and closes the file. Throws std::runtime_error
  // naming the file and the reason when any write, flush or the close
  // failed (a full disk). A second call does nothing.
  void Close();

 private:
  void Write();
  void Stop() noexcept;

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  // The errno of the first failed write, flush or close; 0 for none. Set by
  // the writer thread and read after it has ended.
  int failure_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool closing_ = false;
  std::thread writer_;
};

// The step log of one run of the script: a line for every step, for the
// beginning and end of every effect run and for the end of every wait, each
// "time<TAB>position<TAB>row<TAB>step<TAB>words". The time is in
// milliseconds, three decimals, since the origin (the 640x480 mode set);
// position and row are what the music reports at that moment.
class StepLog {
 public:
  explicit StepLog(StepLogSink& sink) : sink_(sink) {}

  void SetOrigin(ClockTime origin) { origin_ = origin; }
  // The step the lines that follow belong to.
  void SetStep(int step) { step_ = step; }
  int Step() const { return step_; }

  void Line(ClockTime now, const MusicInfo& info, std::string_view words);

 private:
  StepLogSink& sink_;
  ClockTime origin_{0};
  int step_ = 0;
};

// "12.345": a span in milliseconds with three decimals, rounded down.
std::string FormatMilliseconds(ClockTime span);

}  // namespace vgashow
