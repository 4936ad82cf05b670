#pragma once

#include <string_view>
#include <vector>

#include "engine/core/options.h"

namespace velmor {

// The four page sets of the wizard, first match wins.
enum class PageSet {
  dvd_or_standalone,  // installers beside the program (disc, or one product two levels up)
  service_pack,       // a release that patches an existing installation
  update,             // modifying an existing installation
  normal,             // a new installation, local or over the network
};

// Whether the installer object has a libcurl downloader, which splits the work
// over a download page and an install page.
enum class HasDownloader { no, yes };

PageSet choose_page_set(const Options& options);

// The page keys the set registers, in the order the pages are built. The work
// pages differ by set: the disc, standalone and service-pack sets install from
// their medium and always end with the download-and-install page; the normal
// and update sets split the work over the download page and the install page
// when there is a libcurl downloader.
std::vector<std::string_view> page_keys_of(PageSet set, HasDownloader downloader);

// Next page after the installer setup page: component selection when an update
// installs from a local source (the destination is already known), else the
// destination page.
int next_after_installer_setup(const Options& options);

// Whether the installer setup page opens on the local source with the recorded
// directory: in an update run whose installation was made from a local directory
// (its record says so and names the directory). Every other run opens on the
// download from the Internet.
bool opens_on_local_source(const Options& options);

// Next page after component selection: the summary for a download-only run; the
// Sylvar setup page when the selection holds Sylvar (in update mode only when
// Sylvar is not installed already); the summary otherwise.
enum class SylvarInstalled { no, yes };
int next_after_component_selection(const Options& options, SylvarInstalled installed);

}  // namespace velmor
