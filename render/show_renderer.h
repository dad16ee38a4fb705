#pragma once

#include "platform/console.h"
#include "platform/pending_file.h"
#include "platform/stop_signal.h"
#include "render/render_options.h"
#include "render/shot_keeper.h"
#include "render/show_recorder.h"

namespace vgashow {

// The whole renderer: the show's main routine, script, effects and music
// on the virtual clock over a ShowRecorder, with the data files read from
// options.data_dir. Everything that can be checked before the show is, once
// (PlanRender), and the run goes by that plan; the outputs are kept only
// when the show reached its end and every one of them was written whole.
// Returns the show's exit code, 2 for a bad command line that the checks
// find (a point the music never reaches, two outputs that are one file), or
// 1 when another check failed or an output could not be written.
// The temporary files are listed on `pending_list` when given, for a
// last-resort end to remove.
int RenderShow(const RenderOptions& options, Console& console, StopSignal& stop,
               const RenderHooks& hooks = {}, PendingFileList* pending_list = nullptr);

}  // namespace vgashow
