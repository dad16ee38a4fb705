/*
 * Saves a variable's old value on construction and, on destruction, puts it back or unsets the
 * variable if it had none.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vgashow::testing {

// Sets an environment variable for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied first, since setenv may invalidate getenv's pointer.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Not copied: the name must outlive the object.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace vgashow::testing
