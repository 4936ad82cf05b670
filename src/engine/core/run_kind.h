#pragma once

#include <string>
#include <vector>

#include "engine/core/install_selection.h"
#include "engine/core/options.h"

namespace velmor {

// What kind of run the command line asked for, from the options record.

// A standalone run whose first product is "devices" or "devices_free".
bool is_standalone_devices(const Options& options);

// A DVD run whose products include "devices" or "devices_free".
bool is_dvd_devices(const Options& options);

// A standalone run whose first product is "lumetra".
bool is_standalone_lumetra(const Options& options);

// A DVD run of the full subscription suite: `dvd`, `install_full` and `install_all`.
bool is_dvd_subscription(const Options& options);

// The product keys of the selection in order, without "lumetra_64bit", "devices"
// and "devices_free": the `--install` words that complete a download-only run.
std::vector<std::string> get_install_product_list(const InstallSelection& selection);

}  // namespace velmor
