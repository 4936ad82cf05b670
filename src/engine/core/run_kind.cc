/*
 * Tells runs apart by their flags and requested products, and reduces a selection to its product
 * keys.
 */
#include "engine/core/run_kind.h"

#include <algorithm>

namespace velmor {
namespace {

bool is_devices(const std::string& key) { return key == "devices" || key == "devices_free"; }

}  // namespace

bool is_standalone_devices(const Options& options) {
  // The empty() test must come before front(), which is undefined on an empty vector.
  return options.standalone && !options.install.empty() && is_devices(options.install.front());
}

bool is_dvd_devices(const Options& options) {
  // Position does not matter here, and any_of returns false for an empty list.
  return options.dvd && std::any_of(options.install.begin(), options.install.end(), is_devices);
}

bool is_standalone_lumetra(const Options& options) {
  return options.standalone && !options.install.empty() && options.install.front() == "lumetra";
}

bool is_dvd_subscription(const Options& options) {
  return options.dvd && options.install_full && options.install_all;
}

// Entries "lumetra", "lumetra_64bit" and "devices" give just "lumetra"; duplicates are kept.
std::vector<std::string> get_install_product_list(const InstallSelection& selection) {
  std::vector<std::string> keys;
  for (const auto& entry : selection) {
    if (entry.product == "lumetra_64bit" || is_devices(entry.product)) continue;
    keys.push_back(entry.product);
  }
  return keys;
}

}  // namespace velmor
