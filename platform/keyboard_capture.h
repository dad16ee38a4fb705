#pragma once

#include <unistd.h>

namespace vgashow {

// Takes the keyboard away from the user for the length of the show: every
// key typed meanwhile is consumed and affects nothing, and none of them is
// left over for the command line afterwards. The window's own key events
// are discarded where the window is served; this seam covers the terminal
// the show was started from.
class KeyboardCapture {
 public:
  virtual ~KeyboardCapture() = default;
  // Takes the keyboard; keys typed from now on are consumed.
  virtual void Capture() = 0;
  // Gives the keyboard back as it was found, dropping every key typed while
  // it was held. Safe to call when nothing is held, and more than once.
  virtual void Release() = 0;
};

// The controlling terminal on standard input (or any terminal descriptor):
// echo and line editing go off while the show runs, so nothing typed shows
// on the screen, and the input queued meanwhile is flushed when the
// terminal is given back. The terminal's signal keys stay live only for the
// interrupt key, so Ctrl+C still ends the show; suspend, quit and flow
// control (Ctrl+Z, Ctrl+\, Ctrl+S) do nothing while it runs.
//
// A crash must not leave the terminal without echo: while the keyboard is
// held, the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT,
// SIGHUP, SIGPIPE, SIGXCPU, SIGXFSZ) put the saved settings back before their
// own action goes on; one the process ignores is left ignored. Only one
// TerminalKeyboard may hold a terminal at a time in a process.
//
// Does nothing when the descriptor is not a terminal, or when the process
// runs in the background of its controlling terminal (it must not take the
// terminal away from the foreground job).
class TerminalKeyboard final : public KeyboardCapture {
 public:
  explicit TerminalKeyboard(int fd = STDIN_FILENO) : fd_(fd) {}
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  void Capture() override;
  void Release() override;
  // True while the terminal's settings are changed.
  bool Holding() const { return holding_; }

 private:
  int fd_ = STDIN_FILENO;
  bool holding_ = false;
};

// Gives back, at once, the terminal a TerminalKeyboard holds (settings put
// back, queued input dropped); does nothing when none is held. It is
// async-signal-safe and may run on any thread: it is for an end that cannot
// wait for the holder's own Release.
void GiveBackHeldTerminal();

// Keeps nothing: for hosts with no terminal to take.
class NoKeyboard final : public KeyboardCapture {
 public:
  void Capture() override {}
  void Release() override {}
};

}  // namespace vgashow
