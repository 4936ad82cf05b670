/*
 * Asks a web installer for the release's patch_only value and stores it; any non-empty text counts
 * as a service pack and adjusts the run mode.
 */
#include "engine/cmdline/service_pack_probe.h"

#include "engine/web/web_installer.h"

namespace velmor {

void probe_service_pack(Options& options, InstallerHost host) {
  WebInstaller web(options, std::move(host));
  options.is_service_pack = web.get_release_info("patch_only");
  if (!options.is_service_pack->empty()) {
    options.update_mode = false;
    if (options.standalone) {
      options.standalone = false;
      options.gui = true;
    }
  }
}

}  // namespace velmor
