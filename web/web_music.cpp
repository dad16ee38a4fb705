/*
 * Plays the show's modules through the page's audio player and tells the show which row is current
 * and when the next one starts. The row starts the player finds wait on the page until a query
 * here pulls them into timeline_, where they are looked up by frame. That frame comes from
 * play_clock_ while a play from a start point is still silent, and from the page's heard position
 * otherwise. MusicInit has to succeed before a module can be loaded or played, and a play that
 * begins silent is heard only after GoOnThroughDevice.
 */
#include "web/web_music.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "music/module_file.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "show/show_script.h"
#include "show/start_point.h"

namespace vgashow {
namespace {

// How long a wait looks again when the next row start is not rendered yet:
// the worklet sends what it rendered every 1,024 frames (23 ms).
constexpr ClockTime kLookAgain = Milliseconds(2);
// Each row start comes as three words: frame, order position, row.
constexpr std::size_t kWordsPerStart = 3;

// The page's side of the bridge (page/vgashow-page.js, vgashowPage.audio). Text
// it returns is malloc'ed here and freed by the caller.
// clang-format off
EM_ASYNC_JS(char*, VgashowAudioOpen, (), {
  const failure = await globalThis.vgashowPage.audio.open();
  return globalThis.vgashowPage.newCString(failure, _malloc);
});
// slice() copies the bytes out of the program's memory, so the page's copy does not depend on the
// caller's vector.
EM_ASYNC_JS(int, VgashowAudioLoad, (const std::uint8_t* bytes, int size), {
  return await globalThis.vgashowPage.audio.load(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(char*, VgashowAudioMessage, (), {
  const text = globalThis.vgashowPage.audio.message();
  return globalThis.vgashowPage.newCString(text, _malloc);
});
EM_JS(void, VgashowAudioPlay, (int handle), {
  globalThis.vgashowPage.audio.play(handle);
});
EM_ASYNC_JS(double, VgashowAudioPlayFrom, (int handle, int position, int row, int end), {
  return await globalThis.vgashowPage.audio.playFrom(handle, position, row, end);
});
EM_JS(void, VgashowAudioGo, (), {
  globalThis.vgashowPage.audio.go();
});
EM_JS(void, VgashowAudioStop, (), {
  globalThis.vgashowPage.audio.stop();
});
EM_JS(void, VgashowAudioFree, (int handle), {
  globalThis.vgashowPage.audio.free(handle);
});
EM_JS(void, VgashowAudioClose, (), {
  globalThis.vgashowPage.audio.close();
});
EM_JS(int, VgashowAudioPendingWords, (), {
  return globalThis.vgashowPage.audio.pendingWords();
});
// The shift turns a byte address into an index of 32-bit words, and subarray() is a view, so the
// page writes straight into the caller's buffer.
EM_JS(void, VgashowAudioTakeWords, (std::int32_t* words, int count), {
  globalThis.vgashowPage.audio.takeWords(HEAP32.subarray(words >> 2, (words >> 2) + count));
});
EM_JS(double, VgashowAudioHeardFrame, (), {
  return globalThis.vgashowPage.audio.heardFrame();
});
EM_JS(double, VgashowAudioRenderedFrames, (), {
  return globalThis.vgashowPage.audio.renderedFrames();
});
EM_JS(double, VgashowPagePaintDelayMs, (), {
  return globalThis.vgashowPage.paintDelayMs();
});
// clang-format on

std::string TakeText(char* text) {
  if (text == nullptr) return {};
  std::string copy(text);
  std::free(text);
  return copy;
}

}  // namespace

WebMusic::~WebMusic() {
  MusicClose();
}

// With no sound output the page plays silently on its own clock (the same
// player finds the rows); only a player that cannot be had at all is the
// music system's error.
void WebMusic::MusicInit() {
  if (open_) return;
  const std::string failure = TakeText(VgashowAudioOpen());
  if (!failure.empty()) throw MusicError(failure);
  // Set only after the page reported no failure, so a failed call can be repeated.
  open_ = true;
}

ModuleHandle WebMusic::MusicLoadModule(const char* file_name) {
  const std::vector<std::uint8_t> bytes = ReadModuleFile(file_name);
  if (!open_) throw MusicError("Music system not initialized");
  const int handle = VgashowAudioLoad(bytes.data(), static_cast<int>(bytes.size()));
  // The text is fetched for either outcome: with a negative handle it is the reason for the error,
  // otherwise a note about a module that did load.
  const std::string message = TakeText(VgashowAudioMessage());
  if (handle < 0) throw MusicError(message.empty() ? "Invalid module file" : message);
  if (!message.empty()) notes_.WriteNote("vgashow: " + message);
  // The page's own handle is the key here too, so play and free pass it on unchanged.
  modules_.Put(handle, std::make_unique<PageModule>());
  return handle;
}

void WebMusic::MusicPlayModule(ModuleHandle module) {
  modules_.At(module);
  if (!open_) throw MusicError("Music system not initialized");
  modules_.StopPlay([this] { EndPlay(); });
  timeline_.Clear();
  // HeardFrame never lets this value fall, so without the reset a new play would stay at the frame
  // the last one reached.
  heard_frame_ = 0;
  if (const std::optional<MusicInfo> row = silent_.Row()) {
    play_clock_.start = clock_.Now();
    const double frame = VgashowAudioPlayFrom(module, row->Position, row->Row, kLastPosition);
    // Written as a negation so that NaN is refused along with negative frames.
    if (!(frame >= 0)) throw FatalEnd(2, "", NeverReachedNote({row->Position, row->Row}));
    start_frame_ = static_cast<std::int64_t>(frame);
    silent_.Begin(true);
    modules_.Plays(module);
    TakeRowStarts();
    return;
  }
  VgashowAudioPlay(module);
  modules_.Plays(module);
}

// The worklet found the start before the play began, so it is known at once.
std::optional<ClockTime> WebMusic::StartMoment(ClockTime /*by*/) {
  if (!silent_.Silent()) return std::nullopt;
  return play_clock_.MomentOf(start_frame_);
}

void WebMusic::GoOnThroughDevice() {
  if (!silent_.Turn()) return;
  // Keeps early device readings from reporting a row before the start point.
  heard_frame_ = start_frame_;
  VgashowAudioGo();
}

void WebMusic::TakeRowStarts() {
  const int words = VgashowAudioPendingWords();
  if (words <= 0) return;
  incoming_.resize(static_cast<std::size_t>(words));
  VgashowAudioTakeWords(incoming_.data(), words);
  // Only whole triples are read: 7 words give two starts and the last word is dropped.
  for (std::size_t n = 0; n + kWordsPerStart <= incoming_.size(); n += kWordsPerStart) {
    timeline_.Add(incoming_[n], MusicInfo{static_cast<std::uint16_t>(incoming_[n + 1]),
                                          static_cast<std::uint16_t>(incoming_[n + 2])});
  }
}

std::int64_t WebMusic::HeardFrame() {
  const double paint_delay_ms = VgashowPagePaintDelayMs();
  const double heard = VgashowAudioHeardFrame() +
                       (std::isfinite(paint_delay_ms) ? paint_delay_ms * kMusicRate / 1000.0 : 0.0);
  const double rendered = VgashowAudioRenderedFrames();
  if (std::isfinite(heard) && std::isfinite(rendered) && rendered > 0) {
    const auto frame = static_cast<std::int64_t>(std::floor(std::min(heard, rendered - 1)));
    heard_frame_ = std::max(heard_frame_, frame);
  }
  return heard_frame_;
}

MusicInfo WebMusic::MusicGetInfo() {
  if (modules_.Playing() == kNoModule) return {};
  TakeRowStarts();
  const std::int64_t frame = silent_.Silent() ? play_clock_.FrameAt(clock_.Now()) : HeardFrame();
  timeline_.ForgetBefore(frame);
  return timeline_.At(frame);
}

ClockTime WebMusic::NextRowChange() {
  const ClockTime now = clock_.Now();
  if (modules_.Playing() == kNoModule) return now + Milliseconds(1);
  TakeRowStarts();
  if (silent_.Silent()) {
    const std::int64_t frame = play_clock_.FrameAt(now);
    if (const auto start = timeline_.NextStartAfter(frame)) return play_clock_.MomentOf(*start);
    return now + Milliseconds(1);
  }
  const std::int64_t heard = HeardFrame();
  if (const auto start = timeline_.NextStartAfter(heard)) {
    // The distance in frames becomes a wait from now: heard 10,000 and a start at 14,410 give
    // 4,410 frames, or 100 ms.
    return now + SpanOf(*start - heard);
  }
  return now + kLookAgain;
}

void WebMusic::EndPlay() {
  silent_.Stop();
  VgashowAudioStop();
  timeline_.Clear();
}

void WebMusic::MusicStopModule(ModuleHandle module) {
  modules_.Stop(module, [this] { EndPlay(); });
}

void WebMusic::MusicFreeModule(ModuleHandle module) {
  // The play ends before the page frees the module it may be rendering from.
  modules_.Free(module, [this] { EndPlay(); });
  VgashowAudioFree(module);
}

void WebMusic::MusicClose() {
  modules_.Close([this] { EndPlay(); });
  if (!open_) return;
  VgashowAudioClose();
  open_ = false;
}

}  // namespace vgashow
