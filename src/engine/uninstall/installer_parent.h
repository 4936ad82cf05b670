#pragma once

#include <string>

#include "engine/install/velmor_installer.h"
#include "engine/uninstall/uninstaller_wrapper.h"

namespace velmor {

// The command-line installer or wizard that owns an uninstallation: after a
// complete uninstallation it reports it and removes its own files from the
// installation (web/installer_cleanup).
class InstallerParent : public UninstallParent {
 public:
  explicit InstallerParent(VelmorInstaller& installer) : installer_(installer) {}

  // Without a record (an installation found by its markers alone) the clean-up
  // works with an empty one, as no Start-menu folder is known then.
  void cleanup_installer_dir(const std::string& target_dir,
                             const InstallationConfigData* record) override;

 private:
  VelmorInstaller& installer_;
};

}  // namespace velmor
