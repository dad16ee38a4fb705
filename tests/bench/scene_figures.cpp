// scene_figures: how each scene of a show looks, in figures, from the
// renderer's shots.
//
//   scene_figures --shots         the shots to ask vgashow-render for: every
//                                 fourth row of every position a scene plays
//   scene_figures [--each] DIR    reads DIR/shot-P-R.png and prints one
//                                 Markdown table row per scene (--each: one
//                                 line per picture first)
//
// The shots are read back as the PNG files hold them, 8-bit sRGB through
// their own palette, so the figures are those of the pictures as shown.
//
// Neighbour difference of a picture: the mean over all pixels and the three
// components of |difference| / 255 between a pixel and its right neighbour
// and between it and its lower neighbour, the two directions averaged. A
// flat picture is 0, random pixels about 0.3 to 0.4, and the still pictures
// of a show something like 0.002 to 0.03. Contrast: the standard deviation
// of the luma (0.2126 R + 0.7152 G + 0.0722 B) over the picture, out of 255.
// The zoom scroller weaves two pictures column by column (even columns: the
// moving copy; odd columns: the still one); each is also measured on its
// own, as a picture half as wide.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, row 0 on top

  const std::uint8_t* At(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                            3;
  }
};

std::optional<RgbPicture> ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

// Every `step`-th column from `first`: one of the scroller's woven pictures.
RgbPicture Columns(const RgbPicture& picture, int first, int step) {
  RgbPicture part;
  part.width = (picture.width - first + step - 1) / step;
  part.height = picture.height;
  part.rgb.reserve(static_cast<std::size_t>(part.width * part.height * 3));
  for (int y = 0; y < picture.height; ++y)
    for (int x = first; x < picture.width; x += step)
      part.rgb.insert(part.rgb.end(), picture.At(x, y), picture.At(x, y) + 3);
  return part;
}

bool IsOneColour(const RgbPicture& picture) {
  for (std::size_t at = 3; at < picture.rgb.size(); at += 3)
    if (!std::equal(picture.rgb.begin() + static_cast<std::ptrdiff_t>(at),
                    picture.rgb.begin() + static_cast<std::ptrdiff_t>(at + 3), picture.rgb.begin()))
      return false;
  return true;
}

double ComponentDifference(const std::uint8_t* a, const std::uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

double NeighbourDifference(const RgbPicture& picture) {
  double across = 0.0;
  double down = 0.0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      if (x + 1 < picture.width)
        across += ComponentDifference(picture.At(x, y), picture.At(x + 1, y));
      if (y + 1 < picture.height)
        down += ComponentDifference(picture.At(x, y), picture.At(x, y + 1));
    }
  const double across_pairs = 3.0 * 255.0 * (picture.width - 1) * picture.height;
  const double down_pairs = 3.0 * 255.0 * picture.width * (picture.height - 1);
  return (across / across_pairs + down / down_pairs) / 2.0;
}

double LumaDeviation(const RgbPicture& picture) {
  double sum = 0.0;
  double squares = 0.0;
  const double count = static_cast<double>(picture.width) * picture.height;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* c = picture.At(x, y);
      const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
      sum += luma;
      squares += luma * luma;
    }
  const double mean = sum / count;
  return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// The median, and the nearest-rank percentile.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
double Percentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

enum class Goal { kPicture, kScroller, kZoom };

struct Scene {
  int number = 0;
  std::string_view what;
  int first_position = 0;
  int last_position = 0;
  Goal goal = Goal::kPicture;
};

// The positions each scene plays in; for the zoom, those of the moving
// factor (the picture stands still through position 10).
constexpr Scene kScenes[] = {
    {1, "first title", 0, 0, Goal::kPicture},
    {2, "picture out of white", 1, 1, Goal::kPicture},
    {3, "smoke burst", 2, 2, Goal::kPicture},
    {4, "second title", 3, 3, Goal::kPicture},
    {5, "zoom scroller and overlay", 4, 5, Goal::kScroller},
    {6, "two pictures out of white", 6, 6, Goal::kPicture},
    {7, "turning colours, smoke", 7, 8, Goal::kPicture},
    {8, "smoke burst, white flash", 9, 9, Goal::kPicture},
    {9, "picture before the zoom", 10, 10, Goal::kPicture},
    {9, "zoom pulse and scatter zoom", 11, 13, Goal::kZoom},
    {10, "lightning", 14, 15, Goal::kPicture},
    {11, "tenth picture", 16, 16, Goal::kPicture},
    {12, "last picture", 17, 17, Goal::kPicture},
};
constexpr int kRowStep = 4;
constexpr int kRows = 64;

std::string ShotName(int position, int row) {
  return "shot-" + std::to_string(position) + "-" + std::to_string(row) + ".png";
}

std::string Verdict(bool met) {
  return met ? "met" : "**gap**";
}

struct SceneFigures {
  int flat = 0;
  std::vector<double> difference;
  std::vector<double> contrast;
  std::vector<double> even_columns;
  std::vector<double> odd_columns;
};

bool Measure(const Scene& scene, const std::filesystem::path& folder, bool each,
             SceneFigures& figures) {
  for (int position = scene.first_position; position <= scene.last_position; ++position)
    for (int row = 0; row < kRows; row += kRowStep) {
      const std::filesystem::path path = folder / ShotName(position, row);
      const std::optional<RgbPicture> picture = ReadPng(path);
      if (!picture) {
        std::fprintf(stderr, "scene_figures: cannot read %s\n", path.c_str());
        return false;
      }
      // A picture of one colour (a scene faded out, a cleared screen) is
      // counted apart: it says nothing about how the scene looks.
      if (IsOneColour(*picture)) {
        if (each) std::printf("%2d:%-2d  one colour\n", position, row);
        ++figures.flat;
        continue;
      }
      figures.difference.push_back(NeighbourDifference(*picture));
      figures.contrast.push_back(LumaDeviation(*picture));
      if (scene.goal == Goal::kScroller) {
        figures.even_columns.push_back(NeighbourDifference(Columns(*picture, 0, 2)));
        figures.odd_columns.push_back(NeighbourDifference(Columns(*picture, 1, 2)));
      }
      if (each) {
        std::printf("%2d:%-2d  difference %.4f  contrast %5.1f", position, row,
                    figures.difference.back(), figures.contrast.back());
        if (scene.goal == Goal::kScroller)
          std::printf("  even columns %.4f  odd columns %.4f", figures.even_columns.back(),
                      figures.odd_columns.back());
        std::printf("\n");
      }
    }
  return true;
}

void PrintRow(const Scene& scene, const SceneFigures& figures) {
  const double median = Median(figures.difference);
  const double p90 = Percentile(figures.difference, 90.0);
  const double contrast = Median(figures.contrast);
  std::printf("| %d | %.*s | %d to %d | %zu (and %d of one colour) | %.3f / %.3f | %.1f |",
              scene.number, static_cast<int>(scene.what.size()), scene.what.data(),
              scene.first_position, scene.last_position, figures.difference.size(), figures.flat,
              median, p90, contrast);
  switch (scene.goal) {
    case Goal::kPicture:
      std::printf(" | median at most 0.08 | %s |\n", Verdict(median <= 0.08).c_str());
      break;
    case Goal::kScroller: {
      const double even = Percentile(figures.even_columns, 100.0);
      const double odd = Percentile(figures.odd_columns, 100.0);
      std::printf(" %.3f / %.3f | each at most 0.05 | %s |\n", even, odd,
                  Verdict(even <= 0.05 && odd <= 0.05).c_str());
      break;
    }
    case Goal::kZoom:
      std::printf(
          " | median at most 0.08, 90th percentile at most 0.15, contrast at least 25 | %s |\n",
          Verdict(median <= 0.08 && p90 <= 0.15 && contrast >= 25.0).c_str());
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--shots") {
    std::string shots;
    for (const Scene& scene : kScenes)
      for (int position = scene.first_position; position <= scene.last_position; ++position)
        for (int row = 0; row < kRows; row += kRowStep)
          shots +=
              (shots.empty() ? "" : ",") + std::to_string(position) + ":" + std::to_string(row);
    std::printf("%s\n", shots.c_str());
    return 0;
  }
  const bool each = !arguments.empty() && arguments[0] == "--each";
  if (arguments.size() != (each ? 2u : 1u)) {
    std::fputs("usage: scene_figures --shots | scene_figures [--each] SHOT_DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path folder(arguments.back());
  std::vector<SceneFigures> all;
  for (const Scene& scene : kScenes) {
    if (each)
      std::printf("scene %d, %.*s\n", scene.number, static_cast<int>(scene.what.size()),
                  scene.what.data());
    all.emplace_back();
    if (!Measure(scene, folder, each, all.back())) return 1;
  }
  std::printf(
      "| scene | what | positions | pictures | neighbour difference, median / 90th percentile | "
      "contrast, median | woven pictures, largest: even / odd columns | goal | |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t n = 0; n < all.size(); ++n) PrintRow(kScenes[n], all[n]);
  return 0;
}
