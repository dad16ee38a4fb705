// Records, on one clock (CLOCK_MONOTONIC), when a window's picture changes
// and what the sound server's sink plays, so that picture and sound can be
// set against each other from outside the program that makes them.
//
// Usage: av_sync_recorder [--browser] PREFIX WINDOW_NAME MAX_SECONDS [SOURCE]
//   PREFIX.damage.tsv  one line per damage event of the window: the monotonic
//                      time in ns, then the red, green and blue of its centre
//                      pixel just after the event
//   --browser          the window is a browser's showing the page: its name
//                      only begins with WINDOW_NAME (the browser adds its
//                      own), and a damage event counts only when the
//                      window's middle row of pixels differs from the one the
//                      last counted event saw, since a browser redraws its
//                      window for more than the picture (text, focus, the
//                      page's controls) while the show's window presents only
//                      a changed picture
//   PREFIX.raw         the source's sound, 44,100 Hz stereo s16le
//   PREFIX.reads.tsv   one line per read of the sound: the frames recorded
//                      so far, the monotonic time in ns the read returned,
//                      and the record latency in us the server reported then
//                      (signed: a monitor's is negative)
// The sound is recorded from the start; the window is looked for by name
// (WM_NAME) until it appears, and again whenever it goes. Recording ends
// MAX_SECONDS after the start, half a second after the window goes away and
// none of that name comes back, or at SIGINT/SIGTERM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "measure/pulse_connection.h"
#include "music/music_rate.h"

namespace {

using vgashow::measure::PulseConnection;

constexpr int kRate = vgashow::kMusicRate;
constexpr int kReadFrames = 256;

std::atomic<bool> stop_requested{false};

void OnSignal(int) {
  stop_requested = true;
}

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenOut(const std::string& path) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) std::fprintf(stderr, "av_sync_recorder: cannot write %s\n", path.c_str());
  return file;
}

// A record stream on a threaded main loop of its own. The simple API cannot
// be used here: it reports a negative latency as 0, and a sink's monitor
// has one (it gets each block when the sink renders it, the sink's own
// latency before the block plays).
class RecordStream {
 public:
  explicit RecordStream(const std::string& source) : connection_("av_sync_recorder") {
    if (!connection_.Ready()) return;
    pa_threaded_mainloop_lock(connection_.Loop());
    Connect(source);
    pa_threaded_mainloop_unlock(connection_.Loop());
  }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Failure() const { return failure_; }

  // Waits for the next fragment and appends it to `sound` (a hole as
  // silence); then the signed latency in us of the stream's read position,
  // negative when the frames read so far are still to be played. False when
  // the stream fails.
  bool Read(std::vector<std::int16_t>& sound, std::int64_t& latency_us) {
    pa_threaded_mainloop_lock(connection_.Loop());
    bool ok = true;
    for (;;) {
      if (pa_stream_get_state(connection_.Stream()) != PA_STREAM_READY) {
        ok = false;
        break;
      }
      if (pa_stream_readable_size(connection_.Stream()) > 0) break;
      pa_threaded_mainloop_wait(connection_.Loop());
    }
    if (ok) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      ok = pa_stream_peek(connection_.Stream(), &data, &bytes) == 0;
      if (ok && bytes > 0) {
        const std::size_t samples = bytes / sizeof(std::int16_t);
        if (data != nullptr) {
          const auto* in = static_cast<const std::int16_t*>(data);
          sound.insert(sound.end(), in, in + samples);
        } else {
          sound.insert(sound.end(), samples, std::int16_t{0});
        }
        pa_stream_drop(connection_.Stream());
      }
    }
    pa_usec_t usec = 0;
    int negative = 0;
    latency_us = 0;
    if (ok && pa_stream_get_latency(connection_.Stream(), &usec, &negative) == 0) {
      latency_us =
          negative != 0 ? -static_cast<std::int64_t>(usec) : static_cast<std::int64_t>(usec);
    }
    pa_threaded_mainloop_unlock(connection_.Loop());
    return ok;
  }

 private:
  void Connect(const std::string& source) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    if (!connection_.NewStream("measure", spec)) {
      failure_ = connection_.Error();
      return;
    }
    pa_stream_set_state_callback(connection_.Stream(), &Signal, this);
    pa_stream_set_read_callback(connection_.Stream(), &OnReadable, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kReadFrames * 4;
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(connection_.Stream(), source.c_str(), &attr, flags) < 0) {
      failure_ = connection_.Error();
      return;
    }
    ready_ = connection_.AwaitStream();
    if (!ready_) failure_ = connection_.Error();
  }

  static void Signal(pa_stream*, void* self) { static_cast<RecordStream*>(self)->Wake(); }
  static void OnReadable(pa_stream*, std::size_t, void* self) {
    static_cast<RecordStream*>(self)->Wake();
  }
  void Wake() { pa_threaded_mainloop_signal(connection_.Loop(), 0); }

  PulseConnection connection_;
  bool ready_ = false;
  std::string failure_ = "no sound server";
};

// Reads the source fragment by fragment until told to stop, noting when
// each read returned and the latency the server reported right after it.
void RecordSound(const std::string& source, std::FILE* raw, std::FILE* reads,
                 const std::atomic<bool>& done, bool& failed) {
  RecordStream stream(source);
  if (!stream.Ready()) {
    std::fprintf(stderr, "av_sync_recorder: cannot record %s: %s\n", source.c_str(),
                 stream.Failure().c_str());
    failed = true;
    return;
  }
  std::vector<std::int16_t> block;
  std::int64_t frames_total = 0;
  while (!done) {
    block.clear();
    std::int64_t latency_us = 0;
    if (!stream.Read(block, latency_us)) {
      std::fprintf(stderr, "av_sync_recorder: the recording stream failed\n");
      failed = true;
      return;
    }
    const std::int64_t returned_ns = MonotonicNs();
    frames_total += static_cast<std::int64_t>(block.size() / 2);
    std::fwrite(block.data(), sizeof(std::int16_t), block.size(), raw);
    std::fprintf(reads, "%lld\t%lld\t%lld\n", static_cast<long long>(frames_total),
                 static_cast<long long>(returned_ns), static_cast<long long>(latency_us));
  }
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// The window's name: _NET_WM_NAME in UTF-8 where the window sets it, else
// WM_NAME as it is stored (a browser stores a name with characters beyond
// Latin-1 as compound text, which keeps ASCII as it is).
std::string WindowName(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &items,
                         &left, &data) == Success &&
      data != nullptr) {
    const std::string name(reinterpret_cast<const char*>(data), items);
    XFree(data);
    if (type == utf8 && format == 8) return name;
  }
  XTextProperty text{};
  if (XGetWMName(display, window, &text) == 0 || text.value == nullptr) return {};
  const std::string name(reinterpret_cast<const char*>(text.value), text.nitems);
  XFree(text.value);
  return name;
}

// The first window below `parent` whose name is `name` (or, with `prefix`,
// begins with it and is on the screen).
Window FindWindow(Display* display, Window parent, const std::string& name, bool prefix) {
  const std::string parent_name = WindowName(display, parent);
  if (!parent_name.empty()) {
    const bool match =
        prefix ? parent_name.rfind(name, 0) == 0 && Viewable(display, parent) : parent_name == name;
    if (match) return parent;
  }
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int k = 0; k < count && found == 0; ++k) {
    found = FindWindow(display, children[k], name, prefix);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Windows come and go while the tree is walked; a query about one just gone
// is no failure.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

struct Pixel {
  unsigned red = 0;
  unsigned green = 0;
  unsigned blue = 0;
};

Pixel CentrePixel(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
  XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1,
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<unsigned>((value >> 16) & 0xFF), static_cast<unsigned>((value >> 8) & 0xFF),
          static_cast<unsigned>(value & 0xFF)};
}

// The window's middle row of pixels, as the X server holds it.
std::vector<unsigned long> MiddleRow(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.width <= 0) return {};
  XImage* image = XGetImage(display, window, 0, attributes.height / 2,
                            static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<unsigned long> row(static_cast<std::size_t>(attributes.width));
  for (int x = 0; x < attributes.width; ++x)
    row[static_cast<std::size_t>(x)] = XGetPixel(image, x, 0);
  XDestroyImage(image);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  bool browser = false;
  if (argc > 1 && std::string(argv[1]) == "--browser") {
    browser = true;
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: av_sync_recorder [--browser] PREFIX WINDOW_NAME MAX_SECONDS [SOURCE]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const std::string window_name = argv[2];
  const double max_seconds = std::atof(argv[3]);
  const std::string source = argc > 4 ? argv[4] : "measure.monitor";
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  File damage_out = OpenOut(prefix + ".damage.tsv");
  File raw_out = OpenOut(prefix + ".raw");
  File reads_out = OpenOut(prefix + ".reads.tsv");
  if (!damage_out || !raw_out || !reads_out) return 1;

  // libpulse may look for its server on the X display from the sound thread.
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "av_sync_recorder: no X display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreXErrors);
  int damage_event = 0;
  int damage_error = 0;
  if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
    std::fprintf(stderr, "av_sync_recorder: the X server has no DAMAGE extension\n");
    XCloseDisplay(display);
    return 1;
  }

  std::atomic<bool> sound_done{false};
  bool sound_failed = false;
  std::thread sound(RecordSound, source, raw_out.get(), reads_out.get(), std::cref(sound_done),
                    std::ref(sound_failed));

  const std::int64_t start_ns = MonotonicNs();
  const std::int64_t end_ns = start_ns + static_cast<std::int64_t>(max_seconds * 1e9);
  Window window = 0;
  Damage damage = 0;
  std::int64_t gone_ns = 0;
  std::vector<unsigned long> last_row;
  const int x_fd = ConnectionNumber(display);
  while (!stop_requested && !sound_failed && MonotonicNs() < end_ns) {
    if (gone_ns != 0 && MonotonicNs() > gone_ns + 500'000'000) break;
    // SDL may replace a window it has just made by another of the same name
    // (for another visual), so a window gone is looked for again.
    if (window == 0) {
      window = FindWindow(display, DefaultRootWindow(display), window_name, browser);
      if (window != 0) {
        gone_ns = 0;
        XSelectInput(display, window, StructureNotifyMask);
        damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        XSync(display, False);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
    }
    if (XPending(display) == 0) {
      pollfd wait{x_fd, POLLIN, 0};
      poll(&wait, 1, 20);
      continue;
    }
    XEvent event{};
    XNextEvent(display, &event);
    const std::int64_t at_ns = MonotonicNs();
    if (event.type == damage_event + XDamageNotify) {
      // Subtracting re-arms the report for the next change.
      XDamageSubtract(display, damage, None, None);
      if (browser) {
        std::vector<unsigned long> row = MiddleRow(display, window);
        if (row == last_row) continue;
        last_row = std::move(row);
      }
      const Pixel pixel = CentrePixel(display, window);
      std::fprintf(damage_out.get(), "%lld\t%u\t%u\t%u\n", static_cast<long long>(at_ns), pixel.red,
                   pixel.green, pixel.blue);
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
      window = 0;
      damage = 0;
      gone_ns = at_ns;
    }
  }
  sound_done = true;
  sound.join();
  if (damage != 0) XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return sound_failed ? 1 : 0;
}
