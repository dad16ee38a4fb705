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

// Where a stretch of the script begins: its first step's number and the
// number in the file of the first picture record it takes.
struct Stretch {
  int first_step = 1;
  int first_record = 1;
};
constexpr Stretch kOpening{.first_step = 1, .first_record = 1};
constexpr Stretch kMiddle{.first_step = 17, .first_record = 2};
constexpr Stretch kFinale{.first_step = 76, .first_record = 9};

// What a picture out of white waits for before it is drawn.
struct Cue {
  enum class Kind { kPosition, kRow };
  Kind kind = Kind::kPosition;
  std::int16_t n = 0;
};
constexpr Cue AtPosition(std::int16_t n) {
  return {Cue::Kind::kPosition, n};
}
constexpr Cue AtRow(std::int16_t n) {
  return {Cue::Kind::kRow, n};
}

// The script's view of the machine: each operation is one step of the
// script, numbered in the order the steps are taken, and each notes itself
// in the log when there is one.
class Script {
 public:
  Script(Machine& machine, StepLog* log, Stretch stretch)
      : machine_(machine),
        log_(log),
        next_step_(stretch.first_step),
        next_record_(stretch.first_record) {}

  // The next step begins.
  Script& At(std::string_view words) {
    const int step = next_step_++;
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

  // Each call takes the next record of the picture channel.
  void Decode(FrameBuffer& destination, std::string_view name) {
    const int record = next_record_++;
    At("DecodePicture record " + std::to_string(record) + " -> " + std::string(name));
    DecodePicture(destination, machine_.channels, kPictureChannel, machine_.palettes);
  }

  void WaitForPosition(std::int16_t n) {
    At("WaitForPosition " + std::to_string(n));
    machine_.music.WaitForPosition(n);
  }

  void WaitForRow(std::int16_t n) {
    At("WaitForRow " + std::to_string(n));
    machine_.music.WaitForRow(n);
  }

  template <typename Run>
  void Effect(std::string_view name, Run run) {
    At(std::string(name) + " begin");
    run();
    Note(std::string(name) + " end");
  }

  void FadeIn(std::uint16_t delay_ms) {
    At("FadeIn " + std::to_string(delay_ms));
    vgashow::FadeIn(machine_.platform, machine_.palettes, delay_ms);
  }
  void FadeOut(std::uint16_t delay_ms) {
    At("FadeOut " + std::to_string(delay_ms));
    vgashow::FadeOut(machine_.platform, machine_.palettes, delay_ms);
  }
  void FadeDownTo(std::uint16_t delay_ms) {
    At("FadeDownTo " + std::to_string(delay_ms));
    vgashow::FadeDownTo(machine_.platform, machine_.palettes, delay_ms);
  }

  void UploadPicturePalette() {
    At("UploadPicturePalette");
    vgashow::UploadPicturePalette(display(), palettes());
  }
  void ClearPicturePaletteAndUpload() {
    At("PicturePalette all 0, UploadPicturePalette");
    palettes().picture_palette.fill(0);
    vgashow::UploadPicturePalette(display(), palettes());
  }
  void FillCurrentPalette(std::uint8_t level) {
    At("CurrentPalette all " + std::to_string(level));
    palettes().current_palette.fill(level);
  }
  void TakePicturePalette() {
    At("CurrentPalette takes PicturePalette");
    palettes().current_palette = palettes().picture_palette;
  }
  void FillDacGrey(std::uint8_t level) {
    At("FillDac " + std::to_string(level));
    vgashow::FillDac(display(), level, level, level);
  }
  void ClearScreen() {
    At("ClearBuffer Screen");
    ClearBuffer(machine_.Screen());
  }
  void ShowBuffer(int n) {
    At("CopyBuffer WorkBuffer" + std::to_string(n) + " -> Screen");
    CopyBuffer(machine_.platform, machine_.WorkBuffer(n), machine_.Screen());
  }
  void SetPictureMode() {
    At("SetBiosMode 0x13");
    display().SetBiosMode(kVgaMode);
  }
  void TitleScene() {
    At("TitleBank 0");
    machine_.title_bank = 0;
    ClearPicturePaletteAndUpload();
    At("LoadTitlePicture");
    LoadTitlePicture(machine_.channels.TitleFile(), display(), machine_.title_bank, palettes());
  }

  // The next picture out of white: every colour goes white, and at the cue
  // the DAC too, the picture is drawn on the Screen under it and the colours
  // come down to the picture's; it stands until `hold_row` and fades out.
  void PictureOutOfWhite(Cue cue, std::uint16_t down_ms, std::int16_t hold_row,
                         std::uint16_t out_ms) {
    FillCurrentPalette(kWhite);
    if (cue.kind == Cue::Kind::kPosition) {
      WaitForPosition(cue.n);
    } else {
      WaitForRow(cue.n);
    }
    FillDacGrey(kWhite);
    Decode(machine_.Screen(), "Screen");
    FadeDownTo(down_ms);
    WaitForRow(hold_row);
    FadeOut(out_ms);
    ClearScreen();
  }

 private:
  Machine& machine_;
  StepLog* log_ = nullptr;
  int next_step_ = 1;
  int next_record_ = 1;
};

}  // namespace

void ShowOpening(Machine& machine, StepLog* log) {
  Script script(machine, log, kOpening);

  // Scene 1: the first title, faded in from black as the music starts.
  script.TitleScene();
  script.At("StartMusic");
  machine.music.StartMusic(DataFilePath(machine.channels, kModuleFileName));
  script.FadeIn(10);
  script.WaitForRow(48);
  script.FadeOut(10);
  script.SetPictureMode();

  // Scene 2: record 1 out of white.
  script.PictureOutOfWhite(AtPosition(1), 15, 48, 10);
}

void ShowMiddle(Machine& machine, StepLog* log) {
  Script script(machine, log, kMiddle);

  // Scene 3: record 2, then the smoke burst on it.
  script.Decode(machine.WorkBuffer(1), "WorkBuffer1");
  script.UploadPicturePalette();
  script.TakePicturePalette();
  script.WaitForPosition(2);
  script.ShowBuffer(1);
  script.WaitForRow(16);
  script.Effect("SmokeBurst", [&] { SmokeBurst(machine, false); });
  script.FadeOut(5);

  // Scene 4: the second title. The mode was found available at start-up,
  // so its status word is not looked at again.
  script.At("SetVbeMode");
  machine.display().SetVbeMode();
  script.TitleScene();
  script.WaitForPosition(3);
  script.FadeIn(10);
  script.WaitForRow(48);
  script.FadeOut(10);
  script.SetPictureMode();

  // Scene 5: the zoom scroller over record 4, with record 3 as its overlay.
  script.Decode(machine.WorkBuffer(4), "WorkBuffer4");
  script.Decode(machine.WorkBuffer(2), "WorkBuffer2");
  script.UploadPicturePalette();
  script.At("CopyBuffer WorkBuffer2 -> WorkBuffer1");
  CopyBuffer(machine.WorkBuffer(2), machine.WorkBuffer(1));
  script.TakePicturePalette();
  script.Effect("ZoomScroller", [&] { ZoomScroller(machine); });
  script.FadeOut(3);
  script.ClearScreen();

  // Scene 6: records 5 and 6, each out of white.
  script.PictureOutOfWhite(AtPosition(6), 5, 24, 5);
  script.PictureOutOfWhite(AtRow(32), 5, 56, 5);

  // Scene 7: record 7 with turning colours, then smoke that turns too.
  script.Decode(machine.WorkBuffer(1), "WorkBuffer1");
  script.UploadPicturePalette();
  script.Effect("PaletteRotationScene", [&] { PaletteRotationScene(machine); });
  script.Effect("SmokeBurst", [&] { SmokeBurst(machine, true); });
  script.FadeOut(5);
  script.ClearScreen();

  // Scene 8: record 8 faded in, smoke, and a white flash fading to black.
  script.At("FillDac 0");
  FillDac(machine.display(), 0, 0, 0);
  script.Decode(machine.WorkBuffer(1), "WorkBuffer1");
  script.ShowBuffer(1);
  script.WaitForPosition(9);
  script.FadeIn(5);
  script.WaitForRow(16);
  script.Effect("SmokeBurst", [&] { SmokeBurst(machine, false); });
  script.FillDacGrey(kWhite);
  script.FillCurrentPalette(kWhite);
  script.At("PicturePalette all 0");
  machine.palettes.picture_palette.fill(0);
  script.FadeDownTo(10);
  script.ClearScreen();
}

void ShowFinale(Machine& machine, StepLog* log) {
  Script script(machine, log, kFinale);

  // Scene 9: record 9, the zoom pulse and the scatter zoom.
  script.Decode(machine.WorkBuffer(1), "WorkBuffer1");
  script.UploadPicturePalette();
  script.WaitForPosition(10);
  script.ShowBuffer(1);
  script.Effect("ZoomPulse", [&] { ZoomPulse(machine); });
  script.Effect("ScatterZoom", [&] { ScatterZoom(machine); });

  // Scene 10: the lightning.
  script.Effect("LightningAnimation", [&] { LightningAnimation(machine); });

  // Scene 11: record 10, drawn in the lightning's colours, then faded in.
  script.ClearScreen();
  script.Decode(machine.Screen(), "Screen");
  script.FadeIn(10);
  script.WaitForRow(24);
  script.FadeOut(10);
  script.ClearScreen();

  // Scene 12: record 11 out of white, then to black and the end.
  script.WaitForPosition(17);
  script.ClearPicturePaletteAndUpload();
  script.Decode(machine.Screen(), "Screen");
  script.FillCurrentPalette(kWhite);
  script.FillDacGrey(kWhite);
  script.WaitForRow(48);
  script.FadeDownTo(10);
  script.FadeOut(10);
  script.WaitForPosition(kLastPosition);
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

}  // namespace vgashow
