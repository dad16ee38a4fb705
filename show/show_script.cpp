#include "show/show_script.h"

#include <string>

#include "effects/lightning_animation.h"
#include "effects/palette_rotation.h"
#include "effects/smoke_burst.h"
#include "effects/zoom_pulse.h"
#include "effects/zoom_scroller.h"
#include "pictures/picture_stream.h"
#include "pictures/title_picture.h"
#include "show/step_log.h"

namespace vgashow {
namespace {

constexpr int kPictureChannel = 1;
constexpr std::uint8_t kVgaMode = 0x13;
constexpr std::uint8_t kWhite = 63;

// The script's view of the machine: each operation is one step of the
// script, whose number (1 to 97) the call names, and each notes itself in
// the log when there is one.
class Script {
 public:
  Script(Machine& machine, StepLog* log) : machine_(machine), log_(log) {}

  // Step `step` begins.
  Script& At(int step, std::string_view words) {
    machine_.music.BeginStep(step, words);
    if (log_ != nullptr) {
      log_->SetStep(step);
      Note(words);
    }
    return *this;
  }

  void Note(std::string_view words) {
    if (log_ == nullptr) return;
    // What the music reports at this moment, read beside the show's own
    // snapshot so that the show's tests are not changed by the log.
    log_->Line(machine_.platform.clock().Now(), machine_.music.System().MusicGetInfo(), words);
  }

  Machine& machine() { return machine_; }
  Palettes& palettes() { return machine_.palettes; }
  Display& display() { return machine_.display(); }

  // Each call takes the next record of the picture channel; `record` is its
  // number in the file, for the log.
  void Decode(int step, int record, FrameBuffer& destination, std::string_view name) {
    At(step, "DecodePicture record " + std::to_string(record) + " -> " + std::string(name));
    DecodePicture(destination, machine_.channels, kPictureChannel, machine_.palettes);
  }

  void WaitForPosition(int step, std::int16_t n) {
    At(step, "WaitForPosition " + std::to_string(n));
    machine_.music.WaitForPosition(n);
  }

  void WaitForRow(int step, std::int16_t n) {
    At(step, "WaitForRow " + std::to_string(n));
    machine_.music.WaitForRow(n);
  }

  template <typename Run>
  void Effect(int step, std::string_view name, Run run) {
    At(step, std::string(name) + " begin");
    machine_.music.BeginStep(step, name);
    run();
    Note(std::string(name) + " end");
  }

  void FadeIn(int step, std::uint16_t delay_ms) {
    At(step, "FadeIn " + std::to_string(delay_ms));
    vgashow::FadeIn(machine_.platform, machine_.palettes, delay_ms);
  }
  void FadeOut(int step, std::uint16_t delay_ms) {
    At(step, "FadeOut " + std::to_string(delay_ms));
    vgashow::FadeOut(machine_.platform, machine_.palettes, delay_ms);
  }
  void FadeDownTo(int step, std::uint16_t delay_ms) {
    At(step, "FadeDownTo " + std::to_string(delay_ms));
    vgashow::FadeDownTo(machine_.platform, machine_.palettes, delay_ms);
  }

  void UploadPicturePalette(int step) {
    At(step, "UploadPicturePalette");
    vgashow::UploadPicturePalette(display(), palettes());
  }
  void ClearPicturePaletteAndUpload(int step) {
    At(step, "PicturePalette all 0, UploadPicturePalette");
    palettes().picture_palette.fill(0);
    vgashow::UploadPicturePalette(display(), palettes());
  }
  void FillCurrentPalette(int step, std::uint8_t level) {
    At(step, "CurrentPalette all " + std::to_string(level));
    palettes().current_palette.fill(level);
  }
  void TakePicturePalette(int step) {
    At(step, "CurrentPalette takes PicturePalette");
    palettes().current_palette = palettes().picture_palette;
  }
  void FillDacGrey(int step, std::uint8_t level) {
    At(step, "FillDac " + std::to_string(level));
    vgashow::FillDac(display(), level, level, level);
  }
  void ClearScreen(int step) {
    At(step, "ClearBuffer Screen");
    ClearBuffer(machine_.Screen());
  }
  void ShowBuffer(int step, int n) {
    At(step, "CopyBuffer WorkBuffer" + std::to_string(n) + " -> Screen");
    CopyBuffer(machine_.platform, machine_.WorkBuffer(n), machine_.Screen());
  }
  void SetPictureMode(int step) {
    At(step, "SetBiosMode 0x13");
    display().SetBiosMode(kVgaMode);
  }
  void TitleScene(int first_step) {
    At(first_step, "TitleBank 0");
    machine_.title_bank = 0;
    ClearPicturePaletteAndUpload(first_step + 1);
    At(first_step + 2, "LoadTitlePicture");
    LoadTitlePicture(machine_.channels.TitleFile(), display(), machine_.title_bank, palettes());
  }

 private:
  Machine& machine_;
  StepLog* log_ = nullptr;
};

}  // namespace

void ShowOpening(Machine& machine, StepLog* log) {
  Script script(machine, log);

  // Scene 1: the first title, faded in from black as the music starts.
  script.TitleScene(1);
  script.At(4, "StartMusic");
  machine.music.StartMusic(DataFilePath(machine.channels, kModuleFileName));
  script.FadeIn(5, 10);
  script.WaitForRow(6, 48);
  script.FadeOut(7, 10);
  script.SetPictureMode(8);

  // Scene 2: record 1 out of white.
  script.FillCurrentPalette(9, kWhite);
  script.WaitForPosition(10, 1);
  script.FillDacGrey(11, kWhite);
  script.Decode(12, 1, machine.Screen(), "Screen");
  script.FadeDownTo(13, 15);
  script.WaitForRow(14, 48);
  script.FadeOut(15, 10);
  script.ClearScreen(16);
}

void ShowMiddle(Machine& machine, StepLog* log) {
  Script script(machine, log);

  // Scene 3: record 2, then the smoke burst on it.
  script.Decode(17, 2, machine.WorkBuffer(1), "WorkBuffer1");
  script.UploadPicturePalette(18);
  script.TakePicturePalette(19);
  script.WaitForPosition(20, 2);
  script.ShowBuffer(21, 1);
  script.WaitForRow(22, 16);
  script.Effect(23, "SmokeBurst", [&] { SmokeBurst(machine, false); });
  script.FadeOut(24, 5);

  // Scene 4: the second title. The mode was found available at start-up,
  // so its status word is not looked at again.
  script.At(25, "SetVbeMode");
  machine.display().SetVbeMode();
  script.TitleScene(26);
  script.WaitForPosition(29, 3);
  script.FadeIn(30, 10);
  script.WaitForRow(31, 48);
  script.FadeOut(32, 10);
  script.SetPictureMode(33);

  // Scene 5: the zoom scroller over record 4, with record 3 as its overlay.
  script.Decode(34, 3, machine.WorkBuffer(4), "WorkBuffer4");
  script.Decode(35, 4, machine.WorkBuffer(2), "WorkBuffer2");
  script.UploadPicturePalette(36);
  script.At(37, "CopyBuffer WorkBuffer2 -> WorkBuffer1");
  CopyBuffer(machine.WorkBuffer(2), machine.WorkBuffer(1));
  script.TakePicturePalette(38);
  script.Effect(39, "ZoomScroller", [&] { ZoomScroller(machine); });
  script.FadeOut(40, 3);
  script.ClearScreen(41);

  // Scene 6: records 5 and 6, each out of white.
  script.FillCurrentPalette(42, kWhite);
  script.WaitForPosition(43, 6);
  script.FillDacGrey(44, kWhite);
  script.Decode(45, 5, machine.Screen(), "Screen");
  script.FadeDownTo(46, 5);
  script.WaitForRow(47, 24);
  script.FadeOut(48, 5);
  script.ClearScreen(49);
  script.FillCurrentPalette(50, kWhite);
  script.WaitForRow(51, 32);
  script.FillDacGrey(52, kWhite);
  script.Decode(53, 6, machine.Screen(), "Screen");
  script.FadeDownTo(54, 5);
  script.WaitForRow(55, 56);
  script.FadeOut(56, 5);
  script.ClearScreen(57);

  // Scene 7: record 7 with turning colours, then smoke that turns too.
  script.Decode(58, 7, machine.WorkBuffer(1), "WorkBuffer1");
  script.UploadPicturePalette(59);
  script.Effect(60, "PaletteRotationScene", [&] { PaletteRotationScene(machine); });
  script.Effect(61, "SmokeBurst", [&] { SmokeBurst(machine, true); });
  script.FadeOut(62, 5);
  script.ClearScreen(63);

  // Scene 8: record 8 faded in, smoke, and a white flash fading to black.
  script.At(64, "FillDac 0");
  FillDac(machine.display(), 0, 0, 0);
  script.Decode(65, 8, machine.WorkBuffer(1), "WorkBuffer1");
  script.ShowBuffer(66, 1);
  script.WaitForPosition(67, 9);
  script.FadeIn(68, 5);
  script.WaitForRow(69, 16);
  script.Effect(70, "SmokeBurst", [&] { SmokeBurst(machine, false); });
  script.FillDacGrey(71, kWhite);
  script.FillCurrentPalette(72, kWhite);
  script.At(73, "PicturePalette all 0");
  machine.palettes.picture_palette.fill(0);
  script.FadeDownTo(74, 10);
  script.ClearScreen(75);
}

void ShowFinale(Machine& machine, StepLog* log) {
  Script script(machine, log);

  // Scene 9: record 9, the zoom pulse and the scatter zoom.
  script.Decode(76, 9, machine.WorkBuffer(1), "WorkBuffer1");
  script.UploadPicturePalette(77);
  script.WaitForPosition(78, 10);
  script.ShowBuffer(79, 1);
  script.Effect(80, "ZoomPulse", [&] { ZoomPulse(machine); });
  script.Effect(81, "ScatterZoom", [&] { ScatterZoom(machine); });

  // Scene 10: the lightning.
  script.Effect(82, "LightningAnimation", [&] { LightningAnimation(machine); });

  // Scene 11: record 10, drawn in the lightning's colours, then faded in.
  script.ClearScreen(83);
  script.Decode(84, 10, machine.Screen(), "Screen");
  script.FadeIn(85, 10);
  script.WaitForRow(86, 24);
  script.FadeOut(87, 10);
  script.ClearScreen(88);

  // Scene 12: record 11 out of white, then to black and the end.
  script.WaitForPosition(89, 17);
  script.ClearPicturePaletteAndUpload(90);
  script.Decode(91, 11, machine.Screen(), "Screen");
  script.FillCurrentPalette(92, kWhite);
  script.FillDacGrey(93, kWhite);
  script.WaitForRow(94, 48);
  script.FadeDownTo(95, 10);
  script.FadeOut(96, 10);
  script.WaitForPosition(97, kLastPosition);
}

namespace {

// Logs the end of every wait, those inside the effects too (under the
// effect's step), with the status that ended it; for the life of the object.
class WaitLogging {
 public:
  WaitLogging(Machine& machine, StepLog* log) : machine_(machine) {
    if (log == nullptr) return;
    machine.music.ObserveWaits([&machine, log](std::string_view wait, std::int16_t n) {
      log->Line(machine.platform.clock().Now(), machine.music.Info(),
                std::string(wait) + " " + std::to_string(n) + " done");
    });
  }
  ~WaitLogging() { machine_.music.ObserveWaits({}); }
  WaitLogging(const WaitLogging&) = delete;
  WaitLogging& operator=(const WaitLogging&) = delete;

 private:
  Machine& machine_;
};

}  // namespace

void ShowScript(Machine& machine, StepLog* log) {
  if (log != nullptr) log->SetOrigin(machine.platform.clock().Now());
  WaitLogging wait_logging(machine, log);
  ShowOpening(machine, log);
  ShowMiddle(machine, log);
  ShowFinale(machine, log);
}

void FillDac(Display& display, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  for (int entry = 0; entry < 256; ++entry) {
    SetDacEntry(display, static_cast<std::uint8_t>(entry), red, green, blue);
  }
}

}  // namespace vgashow
