/*
 * Decides how large the window starts and which presenter suits the machine, from the desktop
 * size, the device nodes and the names that SDL and OpenGL report. The functions keep no state;
 * ChoosePresenter builds on IsSoftwareRasteriser.
 */
#include "host/sdl/sdl_window_choice.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "platform/display.h"

namespace vgashow {
namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  // The cast matters because std::tolower is undefined for negative char values.
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char x, char y) { return lower(x) == lower(y); }) != text.end();
}

}  // namespace

// On a usable desktop of 1920x1080, 1920 / 640 = 3 and (1080 - 48) / 480 = 2, so the window starts
// at 2, or 1280x960.
int StartWindowScale(int desktop_width, int desktop_height) {
  const int across = desktop_width / kTitleWidth;
  const int down = (desktop_height - kTitleBarAllowance) / kTitleHeight;
  return std::max(1, std::min(across, down));
}

bool IsSoftwareRasteriser(std::string_view gl_renderer) {
  for (const std::string_view name :
       {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"}) {
    if (ContainsIgnoringCase(gl_renderer, name)) return true;
  }
  return false;
}

bool HasGpuDevice(const std::filesystem::path& device_folder) {
  const auto usable = [](const std::filesystem::path& node) {
    // A node that exists but denies this process reading or writing counts as absent.
    return access(node.c_str(), R_OK | W_OK) == 0;
  };
  if (usable(device_folder / "nvidiactl") || usable(device_folder / "dxg")) return true;
  // Read with error codes throughout: a folder that cannot be listed holds
  // no device for this process.
  std::error_code error;
  // A failure to open the folder or to advance sets error, which ends the loop without an
  // exception.
  for (std::filesystem::directory_iterator entry(device_folder / "dri", error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if ((name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) && usable(entry->path())) {
      return true;
    }
  }
  return false;
}

PresenterKind ChoosePresenter(std::string_view renderer_name, bool renderer_accelerated,
                              std::string_view gl_renderer) {
  // An empty gl_renderer matches no rasteriser name, so a renderer without OpenGL is judged by its
  // flag and name.
  const bool on_gpu =
      renderer_accelerated && renderer_name != "software" && !IsSoftwareRasteriser(gl_renderer);
  return on_gpu ? PresenterKind::kAccelerated : PresenterKind::kSoftware;
}

const char* PresenterName(PresenterKind kind) {
  return kind == PresenterKind::kAccelerated ? "accelerated" : "software";
}

}  // namespace vgashow
