/*
 * Passes the clean-up on to the free function of the same name, which always receives a record:
 * the caller's, or an empty one built from the installer's options.
 */
#include "engine/uninstall/installer_parent.h"

#include "engine/web/installer_cleanup.h"

namespace velmor {

void InstallerParent::cleanup_installer_dir(const std::string& target_dir,
                                            const InstallationConfigData* record) {
  if (record != nullptr) {
    // The qualification is needed, because the plain name would find this member, which hides the
    // free function.
    velmor::cleanup_installer_dir(installer_, target_dir, *record);
    return;
  }
  const InstallationConfigData empty(installer_.options);
  velmor::cleanup_installer_dir(installer_, target_dir, empty);
}

}  // namespace velmor
