/*
 * Builds tab-separated log lines and writes them to a file on a background thread. StepLog::Line
 * passes each finished line to its sink; in StepLogFile, Take queues it under the mutex and the
 * writer thread drains the queue in batches. Stop sets the closing flag, joins the thread and only
 * then closes the file.
 */
#include "show/step_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/error_text.h"

namespace vgashow {

std::string FormatMilliseconds(ClockTime span) {
  const std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  // The sign is printed apart from the digits, since -500 microseconds divided by 1000 is 0 and
  // would lose it; this way the text is "-0.500".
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

StepLogFile::StepLogFile(const std::filesystem::path& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    throw std::runtime_error("cannot write the step log " + path.string() + ": " +
                             ErrorText(errno));
  }
  // Started last, because the thread uses file_ and must find it open.
  writer_ = std::thread([this] { Write(); });
}

StepLogFile::~StepLogFile() {
  Stop();
}

void StepLogFile::Stop() noexcept {
  if (file_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_one();
  writer_.join();
  errno = 0;
  // Clearing file_ makes any later Stop or Close return at once, so the thread is joined only
  // once.
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && failure_ == 0) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

void StepLogFile::Close() {
  if (file_ == nullptr) return;
  Stop();
  if (failure_ != 0) {
    throw std::runtime_error("cannot write the step log " + path_.string() + ": " +
                             ErrorText(failure_));
  }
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
    // Taking the whole queue lets the batch be written without the lock, so Take does not wait for
    // the disk.
    lines.swap(queue_);
    // Read under the same lock as the swap: if closing_ is set while a batch is being written,
    // last is still false and another round picks up lines queued meanwhile.
    const bool last = closing_;
    lock.unlock();
    // After a failure nothing more is written: the log would have a gap.
    for (const std::string& line : lines) {
      if (failure_ != 0) break;
      errno = 0;
      if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) {
        failure_ = errno != 0 ? errno : EIO;
      }
    }
    // Each batch reaches the file, so a show that is killed leaves its log
    // up to the last batch.
    errno = 0;
    if (failure_ == 0 && std::fflush(file_) != 0) failure_ = errno != 0 ? errno : EIO;
    lock.lock();
    if (last && queue_.empty()) return;
  }
}

}  // namespace vgashow
