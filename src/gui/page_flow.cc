/*
 * Decides which pages the wizard has and where it goes after the pages that branch.
 * choose_page_set picks a set from the options, page_keys_of turns it into page keys, and the
 * remaining functions choose among page ids or the opening source. The functions only read the
 * options and keep no state.
 */
#include "gui/page_flow.h"

#include <algorithm>

#include "gui/page_id.h"

namespace velmor {

PageSet choose_page_set(const Options& options) {
  // These cases come before update_mode. A non-empty service pack wins over the medium: dvd with
  // one gives service_pack, dvd alone gives dvd_or_standalone. An empty is_service_pack string
  // counts as none.
  if (options.dvd || options.standalone || (options.is_service_pack && !options.is_service_pack->empty()))
    return options.is_service_pack && !options.is_service_pack->empty() ? PageSet::service_pack
                                                                         : PageSet::dvd_or_standalone;
  if (options.update_mode) return PageSet::update;
  return PageSet::normal;
}

std::vector<std::string_view> page_keys_of(PageSet set, HasDownloader downloader) {
  std::vector<std::string_view> keys;
  switch (set) {
    case PageSet::dvd_or_standalone:
      // The medium sets return here with their work page included, so the downloader choice below
      // does not affect them.
      return {"welcome_page",          "license_page",      "destination_page",         "select_component_page",
              "sylvar_setup_page",     "summary_page",      "download_and_install_page"};
    case PageSet::service_pack:
      return {"welcome_page",      "license_page", "sp_destination_page",      "select_component_page",
              "sylvar_setup_page", "summary_page", "download_and_install_page"};
    case PageSet::update:
      keys = {"modify_install_page", "welcome_page",      "installer_setup_page", "destination_page",
              "select_component_page", "sylvar_setup_page", "summary_page"};
      break;
    case PageSet::normal:
      keys = {"welcome_page",          "license_page",      "installer_setup_page", "destination_page",
              "select_component_page", "sylvar_setup_page", "summary_page"};
      break;
  }
  if (downloader == HasDownloader::yes) {
    keys.push_back("download_page");
    keys.push_back("install_page");
  } else {
    keys.push_back("download_and_install_page");
  }
  return keys;
}

int next_after_installer_setup(const Options& options) {
  return options.update_mode && options.local_install ? page_id_of("select_component_page")
                                                      : page_id_of("destination_page");
}

bool opens_on_local_source(const Options& options) {
  // The directory is tested for presence before its text is read, and an empty one counts as none.
  return options.update_mode && options.local_install && options.installer_dir && !options.installer_dir->empty();
}

int next_after_component_selection(const Options& options, SylvarInstalled installed) {
  const int summary = page_id_of("summary_page");
  // Checked first, so a download-only run skips the Sylvar page even when Sylvar is selected.
  if (options.download_only) return summary;
  const bool has_sylvar = std::any_of(options.install_dict.begin(), options.install_dict.end(),
                                      [](const InstallSelectionEntry& e) { return e.product == "sylvar"; });
  if (!has_sylvar) return summary;
  if (options.update_mode && installed == SylvarInstalled::yes) return summary;
  return page_id_of("sylvar_setup_page");
}

}  // namespace velmor
