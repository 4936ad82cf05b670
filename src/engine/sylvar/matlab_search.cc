/*
 * Locates MATLAB for the two platforms in different ways. On Windows the releases named by the
 * catalogue become registry keys, the directories read from them are kept when they hold the
 * program, and the result is reduced to a map from label to directory for display. On Linux there
 * is no such search: a writable start-up script in the home directory stands for the installation.
 * File, registry and environment lookups go through the objects passed in, and no state is kept
 * between calls.
 */
#include "engine/sylvar/matlab_search.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/permissions.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

struct View {
  platform::RegistryView view;
  std::string_view name;
};
// The order matters: a directory registered in both views for one version is listed under the
// 64-bit label only.
constexpr View REGISTRY_VIEWS[] = {{platform::RegistryView::view64, "64-bit"},
                                   {platform::RegistryView::view32, "32-bit"}};

}  // namespace

SupportedMatlabReleases get_supported_matlab_releases(const Parser& doc) {
  SupportedMatlabReleases supported;
  const std::vector<pugi::xml_node> elements = doc.get_element_node(doc.dom(), "matlab_version");
  if (elements.empty()) return supported;
  std::optional<std::string> lowest;
  for (const pugi::xml_attribute attribute : elements.front().attributes()) {
    std::string release = attribute.name();
    supported.releases.push_back({std::string(trim(attribute.value())), release});
    // Text order matches age for names such as "R2009a", "R2009b" and "R2010a", as the year has a
    // fixed width. The name may be moved from here because the list above already holds its copy.
    if (!lowest || release < *lowest) lowest = std::move(release);
  }
  // An element without attributes leaves the default base version in place.
  if (lowest) supported.base_version = *lowest;
  return supported;
}

bool check_matlab_path(const platform::FileSystem& files, std::string_view platform, const std::string& path) {
  const std::string bin = join_path(platform, path, "bin");
  return files.is_regular_file(join_path(platform, bin, "matlab.exe"));
}

std::vector<FoundMatlab> find_windows_matlab(const platform::Context& context,
                                             const std::vector<MatlabRelease>& releases) {
  std::vector<FoundMatlab> found;
  // The view and the key prefix are not part of the entry, so a root read again through the other
  // prefix is not listed twice.
  std::set<std::pair<std::string, std::string>> seen;  // (directory, version)
  for (const std::string_view prefix : MATLAB_KEY_PREFIXES) {
    for (const MatlabRelease& release : releases) {
      const std::string key = std::string(prefix) + release.version;
      for (const View& view : REGISTRY_VIEWS) {
        const std::optional<std::string> root = context.os->registry_value(view.view, key, "MATLABROOT");
        if (!root || !check_matlab_path(*context.files, "windows", *root)) continue;
        if (!seen.emplace(*root, release.version).second) continue;
        found.push_back({release.release + " (" + std::string(view.name) + ")", release.version, *root});
      }
    }
  }
  return found;
}

std::map<std::string, std::string> matlab_list_entries(const std::vector<FoundMatlab>& found) {
  std::map<std::string, std::string> entries;
  // Labels can repeat when the two key prefixes give different directories for one release and
  // view; the one found under the second prefix then stays.
  for (const FoundMatlab& matlab : found) entries[matlab.release] = matlab.path;
  return entries;
}

std::optional<std::string> home_matlab_script_path(const platform::Context& context, std::string_view platform) {
  const std::optional<std::string> home = context.environment("HOME");
  if (!home || home->empty()) return std::nullopt;
  return join_path(platform, *home, MATLAB_RC_SCRIPT);
}

std::optional<std::string> find_linux_matlab_script(const platform::Context& context, std::string_view platform) {
  std::optional<std::string> script = home_matlab_script_path(context, platform);
  // The tests run from left to right, so the path is known to be present before it is used. The
  // permission test takes a path of the host, hence the translation through host_path.
  if (!script || !context.files->exists(*script) || !platform::is_writable(context.files->host_path(*script)))
    return std::nullopt;
  return script;
}

}  // namespace velmor
