#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vgashow {

// A JSON value of the small kind a settings file needs: objects keep their
// members in file order, numbers are whole (what a fraction or exponent
// would be is refused), strings are UTF-8.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t number = 0;
  std::string text;
  std::vector<JsonValue> items;
  // An object's members: names[n] names values[n]. (A vector of pairs
  // would need JsonValue complete where it is still being declared.)
  std::vector<std::string> member_names;
  std::vector<JsonValue> member_values;

  // The member named `name` of an object; null when absent or not an object.
  const JsonValue* Member(std::string_view name) const;
};

// Text that is not such JSON: the message says where (line and column) and
// what was expected.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses all of `text` (whitespace may surround the value). Nesting deeper
// than 64 levels is refused, so no input can exhaust the stack.
JsonValue ParseJson(std::string_view text);

// `text` as a JSON string, quotes included.
std::string JsonQuoted(std::string_view text);

}  // namespace vgashow
