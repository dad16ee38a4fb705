/*
 * Loads a module and renders it on a background thread, then hands over the results. Run fills the
 * bytes, module, play and tail without a lock, so TakeModule and Stop join the thread before
 * anything is read. TakePlay and TakeTail do not join and come after TakeModule.
 */
#include "music/prerender.h"

#include <exception>
#include <optional>
#include <span>
#include <utility>

#include "music/module_file.h"
#include "music/music_rate.h"

namespace vgashow {
namespace {

// The slice each render call makes, as on the clock.
constexpr std::int64_t kSliceFrames = 1024;
constexpr std::int64_t kGiveUpFrames = 3600LL * kMusicRate;

}  // namespace

// thread_ is declared last, so every member Run touches is already constructed when the thread
// starts.
Prerender::Prerender(std::string file_name, MusicInfo start_row,
                     ModuleRenderer::RowStarted also_told)
    : thread_([this, file_name = std::move(file_name), start_row,
               also_told = std::move(also_told)] { Run(file_name, start_row, also_told); }) {}

Prerender::~Prerender() {
  Stop();
}

void Prerender::Run(const std::string& file_name, MusicInfo start_row,
                    const ModuleRenderer::RowStarted& also_told) {
  try {
    bytes_ = ReadModuleFile(file_name.c_str());
    module_ = std::make_unique<LoadedModule>(bytes_);
    module_->PrepareToPlay();
    play_ = MakePlay(module_->Module(), start_row, also_told);
    RenderPastStartRow();
  } catch (const std::exception&) {
    // The show loads the file itself, and a fault there is its error.
    play_ = ModulePlay{};
    // The renderer was made on this module, so the play is dropped before it.
    module_.reset();
  }
}

void Prerender::RenderPastStartRow() {
  std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(kSliceFrames));
  ModuleRenderer& renderer = *play_.renderer;
  while (!stop_.load() && renderer.RenderedFrames() < kGiveUpFrames) {
    const std::optional<std::int64_t> start = play_.rows->StartFrame();
    // With the start at frame 100,000 the goal is 144,100, and full slices end the loop at
    // 144,384.
    if (start && renderer.RenderedFrames() >= *start + kMusicRate) break;
    renderer.Render(buffer.data(), kSliceFrames);
    tail_.Append(buffer);
  }
}

void Prerender::Join() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<LoadedModule> Prerender::TakeModule(const std::vector<std::uint8_t>& bytes) {
  Join();
  // A failed load can leave bytes_ filled, so matching bytes alone do not prove there is a module.
  if (bytes_ != bytes || !module_ || !play_) {
    play_ = ModulePlay{};
    module_.reset();
    return nullptr;
  }
  return std::move(module_);
}

void Prerender::Stop() {
  stop_.store(true);
  Join();
}

}  // namespace vgashow
