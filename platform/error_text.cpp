#include "platform/error_text.h"

#include <array>
#include <cstring>

namespace vgashow {
namespace {

// strerror_r comes in two forms: the GNU one returns the text (which may or
// may not be the buffer), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] std::string TextOf(const char* text, const char* /*buffer*/) {
  return text != nullptr ? text : "unknown error";
}
[[maybe_unused]] std::string TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

}  // namespace

std::string ErrorText(int error) {
  std::array<char, 256> buffer{};
  return TextOf(strerror_r(error, buffer.data(), buffer.size()), buffer.data());
}

}  // namespace vgashow
