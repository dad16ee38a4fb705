/*
 * Loads checked bytes into a libopenmpt module and pins the settings it plays with. The
 * constructor also examines the order list and keeps a note if the show would wait in vain; that
 * does not stop the load. PrepareToPlay belongs before each play, since it also rewinds a module
 * played before.
 */
#include "music/module_setup.h"

#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <stdexcept>

#include "music/module_check.h"

namespace vgashow {
namespace {

// libopenmpt's own defaults, written out so that another build of the
// library with other defaults plays the same sound.
constexpr std::int32_t kInterpolationTaps = 8;
constexpr std::int32_t kStereoSeparationPercent = 100;
constexpr std::int32_t kMasterGainMillibel = 0;
constexpr std::int32_t kVolumeRampingDefault = -1;

}  // namespace

LoadedModule::LoadedModule(std::span<const std::uint8_t> bytes) {
  if (!ModuleFileLoadable(bytes)) throw std::runtime_error("Invalid module file");
  try {
    // The module holds on to log_, so the class declares log_ before module_: members are
    // destroyed in reverse order, and the log outlives its writer.
    module_ = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), log_);
  } catch (const std::exception& error) {
    throw std::runtime_error(error.what());
  }
  if (const auto unreachable = FirstUnreachableShowPosition(PlayerOrderList(*module_))) {
    note_ = UnreachablePositionNote(*unreachable);
  }
}

// Defined here because deleting the module needs its complete type, which the header only
// declares.
LoadedModule::~LoadedModule() = default;

void LoadedModule::PrepareToPlay() {
  try {
    module_->set_repeat_count(-1);
    module_->ctl_set_integer("dither", 0);
    module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                              kInterpolationTaps);
    module_->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                              kStereoSeparationPercent);
    module_->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, kMasterGainMillibel);
    module_->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH,
                              kVolumeRampingDefault);
    if (played_) module_->set_position_order_row(0, 0);
  } catch (const std::exception& error) {
    throw std::runtime_error(error.what());
  }
  // Reached only when every setting was accepted, so a failed first attempt does not count as a
  // play.
  played_ = true;
}

}  // namespace vgashow
