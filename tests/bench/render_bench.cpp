// Figures of the offline renderer over the default show: the whole show to
// shots and a WAV as a multiple of real time, the same with a video at the
// default size and rate as seconds of rendering per minute of show, and the
// renderer's peak resident memory in each, and that memory on the default
// show with its module padded to the module cap and past it (the largest
// data set the renderer reads, and one it refuses). Runs the real
// vgashow-render.
//   render_bench [RENDERER [DATA_DIR]]   (default: beside this program's folder)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "music/music_rate.h"

namespace {

struct Run {
  bool ok = false;
  double wall_s = 0;
  double cpu_s = 0;
  double peak_mib = 0;
};

Run RunRenderer(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::vector<std::string> words = arguments;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Nothing buffered may be written twice by the child.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) return {};
  // The renderer's own high-water mark, read while it runs: the rusage of a
  // waited-for process also covers the ffmpeg it reaped.
  double own_peak_kib = 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (done < 0) return {};
    std::FILE* file = std::fopen(("/proc/" + std::to_string(child) + "/status").c_str(), "r");
    if (file != nullptr) {
      char line[256];
      while (std::fgets(line, sizeof line, file) != nullptr) {
        double kib = 0;
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1)
          own_peak_kib = std::max(own_peak_kib, kib);
      }
      std::fclose(file);
    }
    usleep(20'000);
  }
  Run run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_mib = own_peak_kib / 1024.0;
  return run;
}

// The show's length from the WAV it wrote: 44,100 frames of 4 bytes a second.
double WavSeconds(const std::filesystem::path& wav) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(wav, error);
  return error ? 0 : static_cast<double>(bytes - 44) / (vgashow::kMusicRate * 4.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::string renderer =
      argc > 1 ? argv[1] : (here.parent_path() / "vgashow-render").string();
  const std::string data = argc > 2 ? argv[2] : (here.parent_path() / "show").string();
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("vgashow-render-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(work / "shots");
  const std::string wav = (work / "show.wav").string();
  std::printf("renderer %s, data %s, %ld cores\n", renderer.c_str(), data.c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));

  std::vector<Run> runs;
  for (int n = 0; n < 3; ++n) {
    runs.push_back(
        RunRenderer({renderer, "--quiet", "--data", data, "--wav", wav, "--shot",
                     "0:40,2:20,5:32,9:20,15:8,17:52", "--shot-dir", (work / "shots").string(),
                     "--sheet", (work / "sheet.png").string()}));
    if (!runs.back().ok) {
      std::printf("the render failed\n");
      return 1;
    }
  }
  const double show_s = WavSeconds(wav);
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.wall_s < b.wall_s; });
  const Run& median = runs[1];
  std::printf(
      "whole show (%.1f s) to shots, a sheet and a WAV: %.3f s, %.0f times real time "
      "(CPU %.3f s), peak memory %.1f MiB  [goal: at least 100 times]\n",
      show_s, median.wall_s, show_s / median.wall_s, median.cpu_s, median.peak_mib);

  const Run video = RunRenderer(
      {renderer, "--quiet", "--data", data, "--video", (work / "show.mp4").string(), "--wav", wav});
  if (!video.ok) {
    std::printf("the render with video failed (is ffmpeg installed?)\n");
  } else {
    std::printf(
        "with a 1280x960 60 fps video: %.1f s, %.1f s of rendering per minute of show "
        "(CPU %.1f s with ffmpeg's), renderer peak memory %.1f MiB  "
        "[goal: under 100 MiB]\n",
        video.wall_s, video.wall_s * 60 / show_s, video.cpu_s, video.peak_mib);
  }
  // The module padded with zeros past its own bytes (a sparse file).
  const std::filesystem::path padded = work / "padded";
  std::filesystem::create_directories(padded);
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    std::filesystem::copy_file(entry.path(), padded / entry.path().filename());
  }
  const std::string module = (padded / "soitanto.dat").string();
  for (const auto& [words, bytes] :
       {std::pair{"at the 8 MiB cap", off_t{8} << 20}, std::pair{"of 2 GiB", off_t{2} << 30}}) {
    if (truncate(module.c_str(), bytes) != 0) continue;
    const Run padded_run = RunRenderer({renderer, "--quiet", "--data", padded.string(), "--wav",
                                        wav, "--sheet", (work / "sheet.png").string()});
    std::printf("module %s to a WAV and a sheet: %s, peak memory %.1f MiB  [goal: under 100 MB]\n",
                words, padded_run.ok ? "rendered" : "refused", padded_run.peak_mib);
  }
  std::filesystem::remove_all(work);
  return 0;
}
