#pragma once

#include <string>

#include "engine/core/install_selection.h"
#include "engine/core/options.h"
#include "engine/core/user_interface.h"
#include "engine/platform/context.h"

namespace velmor {

// The page a set-up run belongs to; the install page of the libcurl flow runs MATLAB
// itself and creates no shortcuts.
enum class SetupFlavour { download_and_install_page, install_page };

// What the runs need besides the options.
struct SylvarSetupEnvironment {
  platform::Context context;  // files, environment (HOME), os (shell folders, Windows command lines)
  UserInterface& ui;          // messages: sylvar_setup_failed, startup-script warnings
};

// The set-up log, relative to the target directory.
inline constexpr const char* SYLVAR_SETUP_LOG = "lumetra/sylvar/sylvar_setup.log";

// Windows: runs the DSP tool's class-path script for the chosen MATLAB and, for the
// download-and-install page, creates a Start-menu shortcut per chosen MATLAB and
// fills entry.desktop_shortcut_link; the install page's flavour runs MATLAB itself
// instead. Returns whether the set-up passed; shows sylvar_setup_failed with the
// log path itself. Nothing is done (and true returned) when no MATLAB was chosen.
bool run_sylvar_windows_setup(Options& options, InstallSelectionEntry& entry,
                              SylvarSetupEnvironment& env,
                              SetupFlavour flavour = SetupFlavour::download_and_install_page);

// Linux: runs the DSP tool's set-up script with the chosen MATLAB and removes the
// tool's block from the user's MATLAB start-up script. Returns whether the set-up
// passed; start-up script problems are warnings that do not fail it.
bool run_sylvar_linux_setup(Options& options, SylvarSetupEnvironment& env,
                            SetupFlavour flavour = SetupFlavour::download_and_install_page);

// The release label of a single MATLAB directory: the path component after the
// last component named "matlab" in any letter case (backslashes count as
// slashes), or the empty text when there is none.
std::string matlab_label_of(const std::string& matlab_dir);

}  // namespace velmor
