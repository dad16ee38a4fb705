#include "show/step_log.h"

#include <cinttypes>
#include <stdexcept>
#include <utility>

namespace vgashow {

std::string FormatMilliseconds(ClockTime span) {
  const std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  const std::int64_t magnitude = micros < 0 ? -micros : micros;
  char text[48];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%03" PRId64, micros < 0 ? "-" : "",
                magnitude / 1000, magnitude % 1000);
  return text;
}

void StepLog::Line(ClockTime now, const MusicInfo& info, std::string_view words) {
  std::string line = FormatMilliseconds(now - origin_);
  line += '\t';
  line += std::to_string(info.Position);
  line += '\t';
  line += std::to_string(info.Row);
  line += '\t';
  line += std::to_string(step_);
  line += '\t';
  line += words;
  sink_.Take(std::move(line));
}

StepLogFile::StepLogFile(const std::filesystem::path& path) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    throw std::runtime_error("cannot write the step log " + path.string());
  }
  writer_ = std::thread([this] { Write(); });
}

StepLogFile::~StepLogFile() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_one();
  writer_.join();
  std::fclose(file_);
}

void StepLogFile::Take(std::string line) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(line));
  }
  changed_.notify_one();
}

void StepLogFile::Write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    std::deque<std::string> lines;
    lines.swap(queue_);
    const bool last = closing_;
    lock.unlock();
    for (const std::string& line : lines) {
      std::fputs(line.c_str(), file_);
      std::fputc('\n', file_);
    }
    // Each batch reaches the file, so a show that is killed leaves its log
    // up to the last batch.
    std::fflush(file_);
    lock.lock();
    if (last && queue_.empty()) return;
  }
}

}  // namespace vgashow
