// The pictures of the default show: two title pictures, eleven scene
// pictures, each drawn for the scene that shows it, and the lightning.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "content/canvas.h"
#include "content/default_show.h"
#include "formats/pcx_writer.h"
#include "formats/picture_encoder.h"
#include "platform/display.h"

namespace vgashow {
namespace {

constexpr double kPi = std::numbers::pi;

std::uint8_t Index(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}
std::uint8_t Index(double value) {
  return Index(static_cast<int>(std::floor(value)));
}

double Distance(double x, double y, double cx, double cy) {
  return std::hypot(x - cx, y - cy);
}

// A colour of a hue circle at full brightness, hue from 0 to 1.
Rgb6 Hue(double hue) {
  const auto level = [&](double offset) {
    const double v = 0.5 + 0.5 * std::cos(2.0 * kPi * (hue - offset));
    return static_cast<std::uint8_t>(std::lround(8.0 + 55.0 * v));
  };
  return {level(0.0), level(1.0 / 3.0), level(2.0 / 3.0)};
}

void SetEntry(Palette& palette, int entry, Rgb6 colour) {
  const auto at = static_cast<std::size_t>(entry) * 3;
  palette[at] = colour.red;
  palette[at + 1] = colour.green;
  palette[at + 2] = colour.blue;
}

// A ridge line of hills: three waves of seeded phase and a little
// roughness, the height of each column.
std::vector<int> Ridge(int width, int base, int spread, std::uint32_t seed) {
  ContentRandom random(seed);
  const double phase_a = random.Below(628) / 100.0;
  const double phase_b = random.Below(628) / 100.0;
  const double phase_c = random.Below(628) / 100.0;
  std::vector<int> heights(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    const double u = static_cast<double>(x) / width * 2.0 * kPi;
    const double wave = 0.55 * std::sin(u * 1.3 + phase_a) + 0.3 * std::sin(u * 3.1 + phase_b) +
                        0.15 * std::sin(u * 7.7 + phase_c);
    heights[static_cast<std::size_t>(x)] = base + static_cast<int>(wave * spread) + random.Below(2);
  }
  return heights;
}

void FillBelowRidge(Canvas& canvas, const std::vector<int>& ridge, std::uint8_t index) {
  for (int x = 0; x < canvas.Width(); ++x)
    for (int y = ridge[static_cast<std::size_t>(x)]; y < canvas.Height(); ++y)
      canvas.Plot(x, y, index);
}

void Stars(Canvas& canvas, int count, int bottom, std::uint32_t seed, std::uint8_t first,
           int levels) {
  ContentRandom random(seed);
  for (int n = 0; n < count; ++n) {
    const int x = random.Below(canvas.Width());
    const int y = random.Below(bottom);
    canvas.Plot(x, y, static_cast<std::uint8_t>(first + random.Below(levels)));
  }
}

FrameBuffer ToFrame(const Canvas& canvas) {
  FrameBuffer frame{};
  std::copy(canvas.Pixels().begin(), canvas.Pixels().end(), frame.begin());
  return frame;
}

// A title: a night sky over mountains, the show's name in gold.
std::vector<std::uint8_t> FirstTitle() {
  Palette palette{};
  BlendPaletteRange(palette, 1, 127, {1, 1, 10}, {34, 10, 36});
  BlendPaletteRange(palette, 128, 191, {63, 62, 36}, {52, 18, 0});
  BlendPaletteRange(palette, 192, 199, {4, 2, 8}, {10, 4, 14});
  BlendPaletteRange(palette, 200, 255, {24, 24, 30}, {63, 63, 63});
  Canvas canvas(kTitleWidth, kTitleHeight);
  canvas.FillRowRamp(kTitleHeight, 1, 127);
  Stars(canvas, 500, 360, 0x5EED0001, 200, 56);
  canvas.FillCircle(520, 90, 34, 250);
  canvas.FillCircle(534, 80, 30, Index(1 + 80 * 126 / 479));
  FillBelowRidge(canvas, Ridge(kTitleWidth, 380, 50, 0x5EED0002), 196);
  FillBelowRidge(canvas, Ridge(kTitleWidth, 430, 30, 0x5EED0003), 192);
  constexpr int kScale = 12;
  const int x = (kTitleWidth - Canvas::TextWidth("VGASHOW", kScale)) / 2;
  canvas.DrawText("VGASHOW", x + 6, 146, kScale, 193, 0);
  canvas.DrawText("VGASHOW", x, 140, kScale, 128, 9);
  return WritePcx(kTitleWidth, kTitleHeight, canvas.Pixels(), WidenPalette(palette));
}

// The second title: a striped sun setting over a grid that runs to the
// horizon.
std::vector<std::uint8_t> SecondTitle() {
  Palette palette{};
  BlendPaletteRange(palette, 1, 100, {6, 0, 16}, {50, 10, 34});
  BlendPaletteRange(palette, 101, 160, {63, 56, 10}, {63, 12, 30});
  BlendPaletteRange(palette, 161, 200, {4, 0, 10}, {14, 2, 22});
  BlendPaletteRange(palette, 201, 255, {30, 6, 40}, {63, 30, 63});
  constexpr int kHorizon = 300;
  Canvas canvas(kTitleWidth, kTitleHeight);
  canvas.FillRowRamp(kHorizon, 1, 100);
  Stars(canvas, 240, 160, 0x5EED0004, 230, 26);
  for (int y = 100; y < kHorizon; ++y) {
    const bool gap = y > 200 && (y / 6) % 3 == 0 && y % 6 < (y - 200) / 16;
    if (gap) continue;
    for (int x = 200; x < 440; ++x)
      if (Distance(x, y, 320, 230) <= 120) canvas.Plot(x, y, Index(101 + (y - 110) * 59 / 190));
  }
  for (int y = kHorizon; y < kTitleHeight; ++y) {
    const double depth = (y - kHorizon + 1) / 180.0;
    canvas.FillRect(0, y, kTitleWidth, 1, Index(161 + depth * 39));
    const bool line = std::fmod(1.0 / depth * 3.0, 1.0) < 0.08 * depth + 0.02;
    if (line) canvas.FillRect(0, y, kTitleWidth, 1, Index(201 + depth * 54));
    for (int k = -20; k <= 20; ++k) {
      const int x = 320 + static_cast<int>(k * 40 * depth * 4.0);
      canvas.FillRect(x - 1, y, 2, 1, Index(201 + depth * 54));
    }
  }
  return WritePcx(kTitleWidth, kTitleHeight, canvas.Pixels(), WidenPalette(palette));
}

struct ScenePicture {
  FrameBuffer pixels{};
  Palette palette{};
};

// Dawn over a mountain lake, for the first picture out of white.
ScenePicture Dawn() {
  ScenePicture picture;
  BlendPaletteRange(picture.palette, 1, 100, {10, 12, 40}, {63, 40, 20});
  BlendPaletteRange(picture.palette, 101, 110, {63, 63, 40}, {63, 50, 10});
  BlendPaletteRange(picture.palette, 111, 120, {12, 10, 24}, {30, 20, 34});
  BlendPaletteRange(picture.palette, 150, 249, {4, 6, 24}, {36, 22, 14});
  Canvas canvas(kScreenWidth, kScreenHeight);
  constexpr int kShore = 140;
  canvas.FillRowRamp(kShore, 1, 100);
  canvas.FillCircle(200, 86, 20, 103);
  FillBelowRidge(canvas, Ridge(kScreenWidth, 100, 25, 0x5EED0010), 118);
  FillBelowRidge(canvas, Ridge(kScreenWidth, 122, 12, 0x5EED0011), 113);
  for (int y = kShore; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const int wave = static_cast<int>(3.0 * std::sin(x / 9.0 + y * 0.7));
      const int mirrored = std::clamp(2 * kShore - y + wave, 0, kShore - 1);
      const std::uint8_t above = canvas.At(x, mirrored);
      canvas.Plot(x, y, above <= 100 ? Index(150 + above) : Index(150 + 99 - (above - 100) * 4));
    }
  picture.pixels = ToFrame(canvas);
  return picture;
}

// A smooth field of indices under a palette that climbs from black to
// white: the smoke burst brightens and smears it into drifting smoke.
ScenePicture SmokeField(Rgb6 low, Rgb6 middle, Rgb6 high, double cx, double cy, double waves) {
  ScenePicture picture;
  BlendPaletteRange(picture.palette, 0, 96, {0, 0, 0}, low);
  BlendPaletteRange(picture.palette, 96, 176, low, middle);
  BlendPaletteRange(picture.palette, 176, 255, middle, high);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double d = Distance(x, y, cx, cy);
      const double v = 230.0 - d * 1.3 + 18.0 * std::sin(x / 23.0 * waves) * std::cos(y / 17.0);
      picture.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] = Index(v);
    }
  return picture;
}

// The overlay of the zoom scroller: the name in gold on transparent 0s.
FrameBuffer ScrollerOverlay() {
  Canvas canvas(kScreenWidth, kScreenHeight);
  constexpr int kScale = 6;
  const int x = (kScreenWidth - Canvas::TextWidth("VGASHOW", kScale)) / 2;
  canvas.DrawText("VGASHOW", x + 2, 82, kScale, 240, 0);
  canvas.DrawText("VGASHOW", x, 80, kScale, 241, 2);
  return ToFrame(canvas);
}

// What the zoom scroller slides over: tiles shaded by a plasma.
ScenePicture ScrollerSource() {
  ScenePicture picture;
  for (int entry = 1; entry < 240; ++entry) {
    const double t = (entry - 1) / 238.0;
    SetEntry(picture.palette, entry,
             {static_cast<std::uint8_t>(8 + 40 * t), static_cast<std::uint8_t>(20 + 30 * (1 - t)),
              static_cast<std::uint8_t>(30 + 33 * std::sin(kPi * t))});
  }
  SetEntry(picture.palette, 240, {2, 2, 4});
  BlendPaletteRange(picture.palette, 241, 255, {63, 63, 40}, {50, 24, 0});
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double plasma = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 27.0);
      const bool dark = ((x / 20) + (y / 20)) % 2 == 0;
      const double v = (plasma + 3.0) / 6.0 * 118.0 + (dark ? 1.0 : 120.0);
      picture.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] = Index(v);
    }
  return picture;
}

// A tunnel of checkers, and then rings in the same colours.
ScenePicture Tunnel() {
  ScenePicture picture;
  BlendPaletteRange(picture.palette, 0, 127, {0, 4, 10}, {20, 50, 63});
  BlendPaletteRange(picture.palette, 128, 255, {10, 0, 14}, {63, 40, 50});
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double d = std::max(Distance(x, y, 160, 100), 1.0);
      const double angle = std::atan2(y - 100.0, x - 160.0);
      const int u = static_cast<int>(std::floor(angle * 16.0 / kPi));
      const int v = static_cast<int>(std::floor(1200.0 / d));
      const double shade = std::min(d / 160.0, 1.0) * 127.0;
      picture.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          Index(((u + v) & 1 ? 128 : 0) + shade);
    }
  return picture;
}

FrameBuffer Rings() {
  FrameBuffer pixels{};
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double a = std::sin(Distance(x, y, 100, 70) / 7.0);
      const double b = std::sin(Distance(x, y, 230, 140) / 9.0);
      const bool upper = a + b > 0.0;
      pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          Index((upper ? 128 : 0) + (a * b + 1.0) * 63.0);
    }
  return pixels;
}

// A spiral over a hue circle in entries 1 to 255: turning the palette sets
// it spinning.
ScenePicture Spiral() {
  ScenePicture picture;
  for (int entry = 1; entry < 256; ++entry)
    SetEntry(picture.palette, entry, Hue((entry - 1) / 255.0));
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double d = Distance(x, y * 1.2, 160, 120);
      const double angle = std::atan2(y * 1.2 - 120.0, x - 160.0) + kPi;
      const int turn = static_cast<int>(std::floor(d * 2.5 + angle * 255.0 / kPi));
      picture.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          static_cast<std::uint8_t>(1 + ((turn % 255) + 255) % 255);
    }
  return picture;
}

// Rings spreading from the top-left corner with fine detail there: the
// zoom starts from an extreme close-up of that corner.
ScenePicture CornerRings() {
  ScenePicture picture;
  for (int entry = 0; entry < 256; ++entry) {
    const Rgb6 hue = Hue(entry / 64.0);
    const double fade = 0.35 + 0.65 * ((entry % 16) / 15.0);
    SetEntry(
        picture.palette, entry,
        {static_cast<std::uint8_t>(hue.red * fade), static_cast<std::uint8_t>(hue.green * fade),
         static_cast<std::uint8_t>(hue.blue * fade)});
  }
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double d = Distance(x, y, 0, 0);
      const int ring = static_cast<int>(std::floor(std::sqrt(d) * 9.0));
      const bool check = ((x / 4) ^ (y / 4)) & 1;
      picture.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          Index((ring * 16 + (check ? 15 : 6)) & 255);
    }
  return picture;
}

// A city under the moon.
ScenePicture City() {
  ScenePicture picture;
  BlendPaletteRange(picture.palette, 1, 90, {0, 0, 6}, {12, 6, 26});
  BlendPaletteRange(picture.palette, 91, 100, {40, 40, 44}, {63, 63, 56});
  BlendPaletteRange(picture.palette, 101, 110, {2, 2, 6}, {8, 8, 14});
  BlendPaletteRange(picture.palette, 111, 120, {63, 50, 20}, {40, 24, 4});
  Canvas canvas(kScreenWidth, kScreenHeight);
  canvas.FillRowRamp(kScreenHeight, 1, 90);
  Stars(canvas, 80, 100, 0x5EED0020, 91, 10);
  canvas.FillCircle(250, 40, 16, 99);
  ContentRandom random(0x5EED0021);
  for (int x = -4; x < kScreenWidth;) {
    const int w = 14 + random.Below(24);
    const int top = 80 + random.Below(80);
    const auto body = static_cast<std::uint8_t>(101 + random.Below(10));
    canvas.FillRect(x, top, w, kScreenHeight - top, body);
    for (int wy = top + 4; wy < kScreenHeight - 4; wy += 6)
      for (int wx = x + 3; wx < x + w - 3; wx += 5)
        if (random.Below(3) == 0) canvas.FillRect(wx, wy, 2, 3, Index(111 + random.Below(10)));
    x += w + random.Below(3);
  }
  picture.pixels = ToFrame(canvas);
  return picture;
}

// The last picture: "the end" in Finnish.
ScenePicture TheEnd() {
  ScenePicture picture;
  BlendPaletteRange(picture.palette, 1, 200, {20, 2, 10}, {2, 6, 24});
  BlendPaletteRange(picture.palette, 240, 255, {63, 63, 63}, {40, 50, 63});
  Canvas canvas(kScreenWidth, kScreenHeight);
  canvas.FillRowRamp(kScreenHeight, 1, 200);
  constexpr int kScale = 8;
  const int x = (kScreenWidth - Canvas::TextWidth("LOPPU", kScale)) / 2;
  canvas.DrawText("LOPPU", x + 3, 75, kScale, 1, 0);
  canvas.DrawText("LOPPU", x, 72, kScale, 240, 2);
  picture.pixels = ToFrame(canvas);
  return picture;
}

void AppendRecord(std::vector<std::uint8_t>& file, const FrameBuffer& pixels,
                  const Palette& palette, std::uint8_t type) {
  const PictureRecordChoice choice = SmallestRecordOfType(pixels, type);
  const std::vector<std::uint8_t> record =
      EncodePictureRecord(pixels, palette, type, choice.marker);
  file.insert(file.end(), record.begin(), record.end());
}

// The lightning: a storm sky, and a bolt that grows frame by frame.
Palette LightningPalette() {
  Palette palette{};
  BlendPaletteRange(palette, 1, 63, {2, 0, 8}, {30, 24, 44});
  BlendPaletteRange(palette, 128, 191, {20, 30, 63}, {63, 63, 63});
  BlendPaletteRange(palette, 192, 255, {0, 0, 0}, {6, 4, 10});
  return palette;
}

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// A bolt from the clouds to the ground as a chain of points.
std::vector<Point> BoltPath() {
  ContentRandom random(0x5EED0030);
  std::vector<Point> points{{150.0, 20.0}};
  while (points.back().y < 172.0) {
    const Point last = points.back();
    points.push_back({last.x + (random.Below(25) - 12), last.y + 3 + random.Below(6)});
  }
  return points;
}

void DrawGlowLine(FrameBuffer& frame, Point from, Point to, double brightness) {
  const int steps =
      static_cast<int>(std::max(std::abs(to.x - from.x), std::abs(to.y - from.y))) + 1;
  for (int s = 0; s <= steps; ++s) {
    const double t = static_cast<double>(s) / steps;
    const double px = from.x + (to.x - from.x) * t;
    const double py = from.y + (to.y - from.y) * t;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const int x = static_cast<int>(px) + dx;
        const int y = static_cast<int>(py) + dy;
        if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) continue;
        const double glow = brightness * (1.0 - std::hypot(dx, dy) / 5.7);
        if (glow <= 0.0) continue;
        auto& pixel = frame[static_cast<std::size_t>(y * kScreenWidth + x)];
        pixel = std::max(pixel, Index(128 + glow * 63.0));
      }
  }
}

FrameBuffer LightningFrame(int frame_number, const std::vector<Point>& bolt,
                           const std::vector<int>& ground) {
  FrameBuffer frame{};
  const double flash = frame_number / 6.0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double cloud = std::sin(x / 19.0 + std::sin(y / 7.0)) * std::cos(y / 13.0 - x / 41.0);
      const double level = 6.0 + 30.0 * std::max(0.0, cloud) * (1.0 - y / 200.0) + flash * 26.0;
      frame[static_cast<std::size_t>(y * kScreenWidth + x)] =
          y >= ground[static_cast<std::size_t>(x)] ? Index(192 + flash * 60.0) : Index(1 + level);
    }
  const std::size_t shown = bolt.size() * static_cast<std::size_t>(frame_number + 1) / 7;
  for (std::size_t n = 1; n < shown; ++n)
    DrawGlowLine(frame, bolt[n - 1], bolt[n], 0.5 + flash / 2.0);
  return frame;
}

}  // namespace

std::vector<std::uint8_t> ComposeTitlePictures() {
  std::vector<std::uint8_t> file = FirstTitle();
  const std::vector<std::uint8_t> second = SecondTitle();
  file.insert(file.end(), second.begin(), second.end());
  return file;
}

std::vector<std::uint8_t> ComposeScenePictures() {
  const ScenePicture tunnel = Tunnel();
  const std::array<ScenePicture, 11> pictures{
      Dawn(),
      SmokeField({30, 4, 0}, {63, 34, 0}, {63, 63, 50}, 160, 120, 1.0),
      ScenePicture{ScrollerOverlay(), {}},
      ScrollerSource(),
      tunnel,
      ScenePicture{Rings(), tunnel.palette},
      Spiral(),
      SmokeField({0, 6, 30}, {10, 40, 60}, {60, 63, 63}, 110, 90, 1.7),
      CornerRings(),
      City(),
      TheEnd(),
  };
  std::vector<std::uint8_t> file;
  for (std::size_t n = 0; n < pictures.size(); ++n)
    AppendRecord(file, pictures[n].pixels, pictures[n].palette, kScenePictureTypes[n]);
  return file;
}

std::vector<std::uint8_t> ComposeLightning() {
  const Palette palette = LightningPalette();
  std::vector<std::uint8_t> file(palette.begin(), palette.end());
  const std::vector<Point> bolt = BoltPath();
  const std::vector<int> ground = Ridge(kScreenWidth, 176, 10, 0x5EED0031);
  for (std::size_t n = 0; n < kLightningFrameTypes.size(); ++n)
    AppendRecord(file, LightningFrame(static_cast<int>(n), bolt, ground), palette,
                 kLightningFrameTypes[n]);
  return file;
}

}  // namespace vgashow
