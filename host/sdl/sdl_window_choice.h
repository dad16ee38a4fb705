#pragma once

#include <filesystem>
#include <string_view>

namespace vgashow {

// What the show's window is opened with, chosen from what the machine has:
// its size at start and the presenter that draws it.

// Room left above the window for a window manager's title bar when the
// start size is chosen.
inline constexpr int kTitleBarAllowance = 48;

// The size of the window at start as a multiple of 640x480: the largest whole
// multiple that fits a desktop of this usable size with room for a title bar,
// and at least 1.
int StartWindowScale(int desktop_width, int desktop_height);

// How the window's pictures reach the screen: through an SDL renderer
// (textures, scaled by the GPU), or scaled on the CPU into SDL's plain
// window framebuffer.
enum class PresenterKind { kAccelerated, kSoftware };

// Whether the machine has a device node through which OpenGL could draw on
// a GPU, one this process may open: a DRM node (`dri/card*`, `dri/renderD*`),
// NVIDIA's `nvidiactl` or WSL's `dxg` in `device_folder` (/dev). Without
// one, any OpenGL rasterises on the CPU.
bool HasGpuDevice(const std::filesystem::path& device_folder);

// Whether an OpenGL renderer string names a rasteriser that runs on the CPU
// (Mesa's llvmpipe, softpipe and swrast, SwiftShader).
bool IsSoftwareRasteriser(std::string_view gl_renderer);

// The presenter that costs least on this machine: the accelerated one only
// when SDL's renderer is accelerated, is not its own software renderer and
// its OpenGL (if `gl_renderer` names one) is no software rasteriser. Behind
// a CPU rasteriser, the renderer draws every present through OpenGL on the
// CPU; the plain framebuffer costs a fraction of that.
PresenterKind ChoosePresenter(std::string_view renderer_name, bool renderer_accelerated,
                              std::string_view gl_renderer);

// "accelerated" or "software".
const char* PresenterName(PresenterKind kind);

}  // namespace vgashow
