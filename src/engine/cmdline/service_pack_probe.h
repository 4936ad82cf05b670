#pragma once

#include "engine/core/options.h"
#include "engine/install/velmor_installer.h"

namespace velmor {

// Learns from the shipped release whether this build delivers a service pack:
// creates a web installer (which needs the external downloader tool beside the
// executable) and sets `is_service_pack` to the release's `patch_only`
// attribute. A service pack always runs as a plain wizard run: `update_mode`
// goes off, and `standalone` becomes a wizard run. A missing tool, a missing or
// malformed "release.xml" raise InstallationError, printed once when created.
void probe_service_pack(Options& options, InstallerHost host = {});

}  // namespace velmor
