/*
 * Reads JSON text into a tree of JsonValue by recursive descent, and puts strings into quoted form
 * for writing. One read position moves forward through the text and is shared by the parsing
 * steps: Value picks a case from the next character and calls itself for items and members, while
 * String reads member names and string values alike. A mismatch throws JsonError with the place
 * reached, so a partly built tree never reaches the caller.
 */
#include "render/json_value.h"

#include <charconv>

namespace vgashow {
namespace {

// Depth counts from 0 at the outermost value: 64 nested arrays may still hold a number, which sits
// at depth 64, but a value at depth 65 is refused.
constexpr int kMaxDepth = 64;

// Holds only a view, so the text must outlive the parser; the values it returns own their strings.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JsonValue Document() {
    JsonValue value = Value(0);
    SkipSpace();
    if (at_ != text_.size()) Fail("nothing more after the value");
    return value;
  }

 private:
  // Counts line and column afresh from the start of the text, so successful parsing pays nothing
  // for them. Both begin at 1, and a column is one byte, so a two-byte UTF-8 letter moves it by
  // two.
  [[noreturn]] void Fail(const std::string& expected) const {
    int line = 1;
    int column = 1;
    for (std::size_t n = 0; n < at_ && n < text_.size(); ++n) {
      if (text_[n] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw JsonError("line " + std::to_string(line) + ", column " + std::to_string(column) +
                    ": expected " + expected);
  }

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Whitespace before the character stays skipped even when the character is not there.
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool TakeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue Value(int depth) {
    if (depth > kMaxDepth) Fail("no deeper nesting");
    SkipSpace();
    if (at_ >= text_.size()) Fail("a value");
    JsonValue value;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = JsonValue::Kind::kObject;
      if (Take('}')) return value;
      // A comma must be followed by another member: {"a":1,} fails at the brace, where a quoted
      // name is expected. Arrays treat [1,] likewise.
      do {
        SkipSpace();
        if (at_ >= text_.size() || text_[at_] != '"') Fail("a member name in quotes");
        std::string name = String();
        if (!Take(':')) Fail("':'");
        value.member_names.push_back(std::move(name));
        value.member_values.push_back(Value(depth + 1));
      } while (Take(','));
      if (!Take('}')) Fail("',' or '}'");
    } else if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::kArray;
      if (Take(']')) return value;
      do {
        value.items.push_back(Value(depth + 1));
      } while (Take(','));
      if (!Take(']')) Fail("',' or ']'");
    } else if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      value.text = String();
    } else if (TakeWord("true") || TakeWord("false")) {
      value.kind = JsonValue::Kind::kBool;
      value.boolean = c == 't';
    } else if (TakeWord("null")) {
      value.kind = JsonValue::Kind::kNull;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = JsonValue::Kind::kNumber;
      const char* first = text_.data() + at_;
      const char* last = text_.data() + text_.size();
      // from_chars stops at the first character it cannot use, so 12.5 gives 12 and leaves at_ on
      // the point, which the check below refuses. A lone minus or a number beyond 64 bits comes
      // back as an error.
      const auto [end, error] = std::from_chars(first, last, value.number);
      if (error != std::errc{}) Fail("a whole number in range");
      at_ += static_cast<std::size_t>(end - first);
      if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
        Fail("a whole number");
      }
    } else {
      Fail("a value");
    }
    return value;
  }

  // A string from its opening quote; \uXXXX escapes of characters outside
  // ASCII are refused rather than recoded.
  std::string String() {
    ++at_;
    std::string out;
    while (true) {
      if (at_ >= text_.size()) Fail("the closing '\"'");
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) Fail("no control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Fail("an escape");
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned code = 0;
          const char* first = text_.data() + at_;
          // Must come before first + 4 is used, or the digits could be read past the end of the
          // text.
          if (text_.size() - at_ < 4) Fail("four hexadecimal digits");
          const auto [end, error] = std::from_chars(first, first + 4, code, 16);
          if (error != std::errc{} || end != first + 4) Fail("four hexadecimal digits");
          if (code == 0 || code > 0x7F) Fail("an escape of an ASCII character");
          at_ += 4;
          out += static_cast<char>(code);
          break;
        }
        default:
          Fail("a known escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Searches in file order, so the first of two members with the same name wins. The pointer leads
// into this object and lasts only while member_values is unchanged.
const JsonValue* JsonValue::Member(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  for (std::size_t n = 0; n < member_names.size(); ++n) {
    if (member_names[n] == name) return &member_values[n];
  }
  return nullptr;
}

JsonValue ParseJson(std::string_view text) {
  return Parser(text).Document();
}

std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace vgashow
