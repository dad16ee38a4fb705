// The pictures of the default show: two title pictures, eleven scene
// pictures, each drawn for the scene that shows it, and the lightning.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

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

// The zoom scroller turns entries 1 to 255 one place a frame, so they make
// one closed loop of colour, a hue circle of even brightness: entry 255
// runs smoothly on into entry 1, and a picture of smooth index ramps flows
// instead of flickering. Entry 0 stays put, a night blue: the backdrop and
// the seam between the two half-height copies.
constexpr int kLoopEntries = 255;

// The loop entry of an index value, any real number, taken round the loop.
std::uint8_t LoopIndex(double value) {
  const double wrapped = std::fmod(value, kLoopEntries);
  return static_cast<std::uint8_t>(
      1 + static_cast<int>(std::floor(wrapped < 0.0 ? wrapped + kLoopEntries : wrapped)) %
              kLoopEntries);
}

Palette ScrollerPalette() {
  Palette palette{};
  SetEntry(palette, 0, {6, 6, 16});
  for (int entry = 1; entry < 256; ++entry) {
    const double u = (entry - 1.0) / kLoopEntries;
    const auto level = [&](double phase) {
      return static_cast<std::uint8_t>(
          std::lround(36.0 + 22.0 * std::cos(2.0 * kPi * (u + phase))));
    };
    SetEntry(palette, entry, {level(0.0), level(1.0 / 3.0), level(2.0 / 3.0)});
  }
  return palette;
}

// The scroller's picture as index values before they are taken round the
// loop, or nothing for the backdrop of entry 0: four large discs of rings,
// which the turning sets rippling. The scroller weaves a still copy of the
// picture with a moving one, column by column; where both show the plain
// backdrop they agree, so only the discs are woven. A disc over the right
// edge goes on at the left, as the moving copy reads a row on into the next.
std::optional<double> ScrollerField(int x, int y) {
  struct Disc {
    double cx = 0.0;
    double cy = 0.0;
    double radius = 0.0;
    double centre_index = 0.0;
  };
  constexpr Disc kDiscs[] = {
      {64, 62, 52, 0}, {200, 126, 60, 90}, {292, 36, 32, 170}, {104, 164, 30, 40}};
  for (const Disc& disc : kDiscs) {
    const double dx = std::remainder(x - disc.cx, static_cast<double>(kScreenWidth));
    const double r = std::hypot(dx, y - disc.cy);
    if (r < disc.radius) return disc.centre_index + 3.0 * r;
  }
  return std::nullopt;
}

ScenePicture ScrollerSource() {
  ScenePicture picture;
  picture.palette = ScrollerPalette();
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::optional<double> field = ScrollerField(x, y);
      picture.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          field ? LoopIndex(*field) : std::uint8_t{0};
    }
  return picture;
}

// The overlay of the zoom scroller, on transparent 0s: the name in a ramp
// down the letters, outlined half a loop away. The turning moves fill and
// outline alike, so they keep that contrast in every frame.
FrameBuffer ScrollerOverlay() {
  constexpr int kScale = 6;
  constexpr int kTop = 79;
  Canvas letters(kScreenWidth, kScreenHeight);
  const int left = (kScreenWidth - Canvas::TextWidth("VGASHOW", kScale)) / 2;
  letters.DrawText("VGASHOW", left, kTop, kScale, 1, 0);
  FrameBuffer frame{};
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const double fill = 20.0 + 3.0 * (y - kTop);
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) near = near || letters.At(x + dx, y + dy) != 0;
      auto& pixel = frame[static_cast<std::size_t>(y * kScreenWidth + x)];
      if (letters.At(x, y) != 0)
        pixel = LoopIndex(fill);
      else if (near)
        pixel = LoopIndex(fill + 127.0);
    }
  return frame;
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

// The zoom's palette: all 256 entries one closed loop, from a night blue at
// entry 0 up through plum to amber at 128 and back the same way. The scatter
// zoom's boxes add to the indices, adding up and wrapping at 256, so they
// carry each colour along the loop a small step at a time: the night sky
// warms to plum and amber as light spreads over it, and nothing jumps to a
// colour the picture does not have. Entry 0 is also what the zoom shows past
// the picture's end, so the sky and that band agree.
Palette ZoomPalette() {
  struct Key {
    double at = 0.0;
    Rgb6 colour;
  };
  constexpr Rgb6 kNight{6, 4, 16};
  constexpr Rgb6 kPlum{25, 8, 26};
  constexpr Rgb6 kAmber{52, 42, 22};
  constexpr Key kKeys[] = {{0, kNight}, {56, kPlum}, {128, kAmber}, {200, kPlum}, {256, kNight}};
  Palette palette{};
  for (int entry = 0; entry < 256; ++entry) {
    std::size_t k = 0;
    while (kKeys[k + 1].at <= entry) ++k;
    const double t = (entry - kKeys[k].at) / (kKeys[k + 1].at - kKeys[k].at);
    const double smooth = (1.0 - std::cos(kPi * t)) / 2.0;
    const auto mix = [&](std::uint8_t from, std::uint8_t to) {
      return static_cast<std::uint8_t>(std::lround(from + (to - from) * smooth));
    };
    const Rgb6 from = kKeys[k].colour;
    const Rgb6 to = kKeys[k + 1].colour;
    SetEntry(palette, entry,
             {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)});
  }
  return palette;
}

// The brightness of a soft disc at distance r from its centre, 0 to 1: full
// over the inner third of `reach`, falling smoothly to 0 at its rim.
double SoftDisc(double r, double reach) {
  if (r >= reach) return 0.0;
  const double edge = std::clamp((r / reach - 0.35) / 0.65, 0.0, 1.0);
  return (1.0 + std::cos(kPi * edge)) / 2.0;
}

// A sun of six soft petals around (cx, cy), `radius` pixels on average.
double Sun(double x, double y, double cx, double cy, double radius) {
  const double angle = std::atan2(y - cy, x - cx);
  return SoftDisc(std::hypot(x - cx, y - cy), radius * (1.0 + 0.14 * std::cos(6.0 * angle)));
}

// The zoom's picture: a large soft sun and four dimmer moons on the night
// blue, which fills all four edges, so the picture, shrunk and repeated,
// tiles without seams into a field of suns and moons; its shapes are large
// and its ramps long, so even shrunk 27 times neighbouring samples are
// near in colour. In its top-left 16x10 pixels the sun in miniature, for
// the first frames, which show that corner up to twenty times enlarged.
ScenePicture ZoomSun() {
  struct Moon {
    double cx = 0.0;
    double cy = 0.0;
    double radius = 0.0;
    double brightness = 0.0;
  };
  constexpr Moon kMoons[] = {
      {38, 44, 23, 0.55}, {286, 40, 17, 0.45}, {44, 160, 16, 0.4}, {280, 158, 25, 0.6}};
  ScenePicture picture;
  picture.palette = ZoomPalette();
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      double glow = Sun(x, y, 160.0, 100.0, 84.0);
      for (const Moon& moon : kMoons)
        glow = std::max(glow,
                        moon.brightness * SoftDisc(Distance(x, y, moon.cx, moon.cy), moon.radius));
      if (x < 16 && y < 10) glow = std::max(glow, Sun(x + 0.5, y + 0.5, 8.0, 5.0, 4.6));
      picture.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] = Index(128.0 * glow);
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
      ZoomSun(),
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
