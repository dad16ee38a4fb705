#pragma once

#include <sstream>
#include <string>

namespace vgashow::testing {

// One line of the step log, taken apart.
struct LogLine {
  double ms = 0;
  int position = 0;
  int row = 0;
  int step = 0;
  std::string words;

  // The end of a wait or of an effect run, not the start of a step.
  bool Ends() const {
    return words.size() > 5 && (words.ends_with(" done") || words.ends_with(" end"));
  }
};

inline LogLine ParseLogLine(const std::string& text) {
  LogLine line;
  std::istringstream in(text);
  std::string field;
  std::getline(in, field, '\t');
  line.ms = std::stod(field);
  std::getline(in, field, '\t');
  line.position = std::stoi(field);
  std::getline(in, field, '\t');
  line.row = std::stoi(field);
  std::getline(in, field, '\t');
  line.step = std::stoi(field);
  std::getline(in, line.words);
  return line;
}

}  // namespace vgashow::testing
