#include "gui/page_flow.h"

#include <algorithm>

#include "gui/page_id.h"

namespace velmor {

PageSet choose_page_set(const Options& options) {
  if (options.dvd || options.standalone || (options.is_service_pack && !options.is_service_pack->empty()))
    return options.is_service_pack && !options.is_service_pack->empty() ? PageSet::service_pack
                                                                         : PageSet::dvd_or_standalone;
  if (options.update_mode) return PageSet::update;
  return PageSet::normal;
}

std::vector<int> page_ids_of(PageSet set, HasDownloader downloader) {
  const int welcome = page_id_of("welcome_page");
  const int license = page_id_of("license_page");
  const int setup = page_id_of("installer_setup_page");
  const int destination = page_id_of("destination_page");
  const int components = page_id_of("select_component_page");
  const int sylvar = page_id_of("sylvar_setup_page");
  const int summary = page_id_of("summary_page");
  const std::vector<int> work = downloader == HasDownloader::yes
                                    ? std::vector<int>{page_id_of("download_page"), page_id_of("install_page")}
                                    : std::vector<int>{page_id_of("download_and_install_page")};
  std::vector<int> ids;
  switch (set) {
    case PageSet::dvd_or_standalone:
      return {welcome, license, destination, components, sylvar, summary, page_id_of("download_and_install_page")};
    case PageSet::service_pack:
      return {welcome, license, page_id_of("sp_destination_page"), components, sylvar, summary,
              page_id_of("download_and_install_page")};
    case PageSet::update:
      ids = {page_id_of("modify_install_page"), welcome, setup, destination, components, sylvar, summary};
      break;
    case PageSet::normal:
      ids = {welcome, license, setup, destination, components, sylvar, summary};
      break;
  }
  ids.insert(ids.end(), work.begin(), work.end());
  return ids;
}

int next_after_installer_setup(const Options& options) {
  return options.update_mode && options.local_install ? page_id_of("select_component_page")
                                                      : page_id_of("destination_page");
}

bool opens_on_local_source(const Options& options) {
  return options.update_mode && options.local_install && options.installer_dir && !options.installer_dir->empty();
}

int next_after_component_selection(const Options& options, SylvarInstalled installed) {
  const int summary = page_id_of("summary_page");
  if (options.download_only) return summary;
  const bool has_sylvar = std::any_of(options.install_dict.begin(), options.install_dict.end(),
                                      [](const InstallSelectionEntry& e) { return e.product == "sylvar"; });
  if (!has_sylvar) return summary;
  if (options.update_mode && installed == SylvarInstalled::yes) return summary;
  return page_id_of("sylvar_setup_page");
}

}  // namespace velmor
