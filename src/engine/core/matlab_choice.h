#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velmor {

// A MATLAB release the DSP tool supports: its name ("R2009a") and MATLAB's
// version number of that release ("7.8").
struct MatlabRelease {
  std::string version;
  std::string release;
};

// The MATLAB the DSP tool is set up for, when the user chose one. On Windows it
// is either the installations picked from the list (release label -> MATLAB
// directory) or one directory the user typed or browsed to. On Linux it is always
// a text: empty for the MATLAB found through the search path, otherwise the
// chosen installation's "bin" directory.
using MatlabInstallations = std::map<std::string, std::string>;
using MatlabDir = std::variant<std::string, MatlabInstallations>;

// A desktop shortcut the Windows MATLAB set-up prepared for the DSP tool; the
// installation page's shortcut box creates it when ticked.
struct ShortcutLink {
  std::string Name;
  std::string TargetPath;
  std::string Arguments;
  std::string WorkingDirectory;
};

}  // namespace velmor
