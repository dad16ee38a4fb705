/*
 * Turns start point text into a position and row, formats it back, and words the messages for bad
 * or unreachable ones. Parsing enforces only the number ranges; whether the music gets to that row
 * before the show's last position is asked separately of the module file.
 */
#include "show/start_point.h"

#include <charconv>

#include "music/row_scan.h"
#include "show/show_script.h"

namespace vgashow {
namespace {

std::optional<std::uint16_t> WholeNumber(std::string_view text, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  // Parsing stops at the first character that is no digit, so last must equal end: "12x" fails, as
  // do a leading space and a plus sign. A number too big for int comes back as an error.
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || last != end || value < 0 || value > high) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<StartPoint> ParseStartPoint(std::string_view text) {
  const std::size_t colon = text.find(':');
  const auto position = WholeNumber(text.substr(0, colon), 255);
  if (!position) return std::nullopt;
  if (colon == std::string_view::npos) return StartPoint{*position, 0};
  // The row is everything after the first colon, so "3:" fails on empty text and "3:4:5" on its
  // second colon.
  const auto row = WholeNumber(text.substr(colon + 1), 63);
  if (!row) return std::nullopt;
  return StartPoint{*position, *row};
}

std::string StartPointText(const StartPoint& start) {
  return std::to_string(start.position) + ":" + std::to_string(start.row);
}

bool StartsAtTheBeginning(const StartPoint& start) {
  return start.position == 0 && start.row == 0;
}

std::string BadStartPointNote(std::string_view what, std::string_view text) {
  return "bad " + std::string(what) + " '" + std::string(text) +
         "' (P or P:R, positions 0 to 255, rows 0 to 63)";
}

std::optional<std::string> CheckStartPoint(const StartPoint& start,
                                           const std::filesystem::path& module_file) {
  if (ModuleFileReachesRow(module_file.c_str(), start.Row(), kLastPosition).value_or(true)) {
    return std::nullopt;
  }
  return NeverReachedNote(start);
}

std::string NeverReachedNote(const StartPoint& start) {
  return "the music never reaches row " + std::to_string(start.row) + " of position " +
         std::to_string(start.position) + " before the show ends (start point " +
         StartPointText(start) + ")";
}

}  // namespace vgashow
