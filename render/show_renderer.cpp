#include "render/show_renderer.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/keyboard_capture.h"
#include "platform/platform.h"
#include "render/render_console.h"
#include "render/render_plan.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "show/step_log.h"

namespace vgashow {
namespace {

// The step log, written under a temporary name until the render is kept.
struct LogOutput {
  std::unique_ptr<PendingFile> pending;
  std::unique_ptr<StepLogFile> file;
  std::optional<StepLog> log;

  // A message with the log's temporary name replaced by its target.
  std::string InTermsOfTarget(std::string message) const {
    return pending ? pending->InTermsOfTarget(std::move(message)) : message;
  }
};

// The show itself over the recorder; its exit code.
int RunOver(ShowRecorder& recorder, const RenderOptions& options, VirtualClock& clock,
            OpenMptMusic& music, Console& console, StopSignal& stop, LogOutput& log) {
  Display display(recorder);
  Platform platform(display, clock, console, stop, options.settings.pacing);
  NoKeyboard keyboard;
  StepLog* script_log = log.log ? &*log.log : nullptr;
  return RunShow(
      platform, music, keyboard,
      [script_log](Machine& machine) { ShowScript(machine, script_log); }, options.data_dir);
}

// After the show: every file is kept only when the whole render succeeded;
// otherwise each temporary file goes with its PendingFile and the old files
// stay.
int KeepWhatWasWritten(int code, ShowRecorder& recorder, LogOutput& log, Console& console,
                       const StopSignal& stop) {
  if (recorder.Failed()) {
    recorder.Finish();
    return 1;
  }
  if (stop.Requested() && code == stop.ExitCode()) {
    console.WriteNote("vgashow-render: interrupted");
    return code;
  }
  if (code != 0) return code;
  if (!recorder.Finish()) return 1;
  try {
    if (log.file) log.file->Close();
    recorder.Commit();
    if (log.pending) log.pending->Commit();
  } catch (const std::exception& failure) {
    console.WriteNote("vgashow-render: " + log.InTermsOfTarget(failure.what()));
    return 1;
  }
  return 0;
}

}  // namespace

int RenderShow(const RenderOptions& given, Console& program_console, StopSignal& stop,
               const RenderHooks& hooks, PendingFileList* pending_list) {
  RenderConsole console(program_console);
  const CheckedRender checked = PlanRender(given);
  if (const auto* problem = std::get_if<RenderCheckFailure>(&checked)) {
    console.WriteNote("vgashow-render: " + problem->line);
    return problem->exit_code;
  }
  const RenderPlan& plan = std::get<RenderPlan>(checked);
  const RenderOptions& options = plan.options;
  LogOutput log;
  VirtualClock clock;
  OpenMptMusic music(clock, &console);
  std::unique_ptr<ShowRecorder> recorder;
  try {
    if (options.log) {
      log.pending = std::make_unique<PendingFile>(*options.log, pending_list);
      log.file = std::make_unique<StepLogFile>(log.pending->Temporary());
      log.log.emplace(*log.file);
    }
    recorder =
        std::make_unique<ShowRecorder>(plan, hooks, clock, music, console, stop, pending_list);
  } catch (const std::exception& failure) {
    console.WriteNote("vgashow-render: " + log.InTermsOfTarget(failure.what()));
    return 1;
  }
  const int code = RunOver(*recorder, options, clock, music, console, stop, log);
  return KeepWhatWasWritten(code, *recorder, log, console, stop);
}

}  // namespace vgashow
