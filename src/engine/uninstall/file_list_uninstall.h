#pragma once

#include <optional>
#include <string>

#include "engine/platform/contained_tree.h"
#include "engine/uninstall/product_uninstall.h"

namespace velmor {

// Removes a product on Linux, inside its installation directory only:
// - refused (logged, uninstall_failed2) for a root, the home directory or a
//   directory without the installation record, the product's marker and the
//   journal of a stopped run (`run_journal`);
// - `no_uninstall_permission` when the installation directory is not writable;
// - refused for a product whose directory is not one below the installation
//   directory; a success without removing anything when neither its marker nor
//   its installed-files list is there any more (removed already);
// - "orvikeds" first gets the owner's write permission on every directory below
//   its product directory;
// - a 10.0 installation: every entry of the product directory, "lumetra/sylvara"
//   for "sylvar", "ip" for "lumetra" and "lumetra_free";
// - other releases: the lines of the installed-files list that are not in the
//   existing-files list (InstalledFilesRemoval), then for "lumetra" and
//   "lumetra_free" the device database "common/devinfo", the Eclipse
//   configuration, the marker file and last the two lists, so that a run stopped
//   half-way still finds the product installed and finishes it when run again.
// Returns none on success, else the failure text to return.
std::optional<std::string> uninstall_file_lists(const ProductUninstall& job);

// Removes "orvikeds/bin/eclipse_orvik/configuration" and ".../p2" below the
// installation directory for "lumetra" and "lumetra_free"; failures are only
// logged. `tree` is the installation directory, or none to open it here.
void cleanup_eclipse_configuration_files(const ProductUninstall& job, ContainedTree* tree = nullptr);

}  // namespace velmor
