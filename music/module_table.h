#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "music/music_system.h"

namespace vgashow {

// The modules a music system has loaded, by handle, and the one that plays:
// kept alike by every music system of the show. A handle that names no
// module (never loaded, or freed) is the music system's error "Invalid
// module handle". A play stops before its module goes, and a module is
// stopped only when it is the one playing; `stop` is the music system's own
// end of a play, called only while one plays.
//
// Lock rule: none; the show's thread alone calls it.
template <typename Module>
class ModuleTable {
 public:
  // Keeps `module` under the next handle.
  ModuleHandle Add(std::unique_ptr<Module> module) {
    modules_.push_back(std::move(module));
    return static_cast<ModuleHandle>(modules_.size() - 1);
  }
  // Keeps `module` under a handle that the player which loaded it chose
  // (zero or more).
  void Put(ModuleHandle handle, std::unique_ptr<Module> module) {
    const auto slot = static_cast<std::size_t>(handle);
    if (slot >= modules_.size()) modules_.resize(slot + 1);
    modules_[slot] = std::move(module);
  }

  Module& At(ModuleHandle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= modules_.size() || !modules_[handle]) {
      throw MusicError("Invalid module handle");
    }
    return *modules_[handle];
  }

  ModuleHandle Playing() const { return playing_; }
  // `handle` plays from now on (checked by At first).
  void Plays(ModuleHandle handle) { playing_ = handle; }

  // Ends the play, if one plays.
  template <typename EndPlay>
  void StopPlay(EndPlay&& stop) {
    if (playing_ == kNoModule) return;
    stop();
    playing_ = kNoModule;
  }
  // MusicStopModule: any other handle is no error and changes nothing.
  template <typename EndPlay>
  void Stop(ModuleHandle handle, EndPlay&& stop) {
    if (handle == playing_) StopPlay(std::forward<EndPlay>(stop));
  }
  // MusicFreeModule: the module, taken out of the table for the caller to
  // release.
  template <typename EndPlay>
  std::unique_ptr<Module> Free(ModuleHandle handle, EndPlay&& stop) {
    At(handle);
    Stop(handle, std::forward<EndPlay>(stop));
    return std::move(modules_[handle]);
  }
  // MusicClose: the play ends and every module goes.
  template <typename EndPlay>
  void Close(EndPlay&& stop) {
    StopPlay(std::forward<EndPlay>(stop));
    modules_.clear();
  }

 private:
  std::vector<std::unique_ptr<Module>> modules_;
  ModuleHandle playing_ = kNoModule;
};

}  // namespace vgashow
