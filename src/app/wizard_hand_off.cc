// The command-line program's wizard: the windowed program beside it, so that this
// one needs no window system to start.
#include "app/wizard_front_end.h"
#include "engine/cmdline/wizard_hand_off.h"

namespace velmor {

int run_wizard_front_end(Options& options, const std::vector<std::string>& argv) {
  return hand_off_to_windowed_program(options, argv);
}

}  // namespace velmor
