#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace vgashow::testing {

// What a shell command writes on its standard output.
std::string Output(const std::string& command);
bool Succeeds(const std::string& command);
// True when `program` is on the PATH.
bool Have(const std::string& program);
std::string ReadText(const std::filesystem::path& path);
// Polls `done` every 50 ms for at most `limit`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A virtual X server of its own, on the first free display from :81 to :89,
// or from :first to :last for a program that wants a range of its own.
class VirtualScreen {
 public:
  VirtualScreen() : VirtualScreen(81, 89) {}
  VirtualScreen(int first, int last);
  ~VirtualScreen() { Stop(); }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  bool Ready() const { return pid_ > 0; }
  const std::string& Name() const { return name_; }
  // Ends the server now, as a user or a crash may while a program uses it.
  void Stop();

 private:
  void Start(int number);

  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace vgashow::testing
