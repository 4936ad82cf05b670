// The windowed program's wizard: the Qt application runs in this process.
#include "app/wizard_front_end.h"
#include "gui/gui_installer.h"

namespace velmor {

int run_wizard_front_end(Options& options, const std::vector<std::string>& argv) {
  // The Qt application reads its own options (-platform, -style, ...) from them.
  std::vector<std::string> arguments = argv;
  if (arguments.empty()) arguments.push_back("velmor_installer_gui");
  std::vector<char*> args;
  for (std::string& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  int argc = static_cast<int>(arguments.size());
  return run_wizard(options, argc, args.data());
}

}  // namespace velmor
