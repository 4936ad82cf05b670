/*
 * Turns the checked rows of a component tree into the list of products to install and decides
 * whether that selection can go ahead. Each top-level row is walked down to its leaves and yields
 * an entry with package nodes and display names; the checks run on those entries and on the target
 * directory, and the first refusal ends the run. Disk space is handled apart from this: free space
 * is measured into a struct, which is later compared with the sizes the caller passes in. The
 * entry list lives in the options, so it outlasts the call.
 */
#include "engine/install/component_selection.h"

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/product_names.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/disk_space.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/install/installer_source_check.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

bool same_drive(const std::string& a, const std::string& b, const std::string& platform) {
  if (is_windows(platform)) return to_lower_ascii(a) == to_lower_ascii(b);
  return a == b;
}

// A relative catalogue path that stays below the directory it is joined to.
bool stays_inside(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return false;
  if (relative.size() >= 2 && relative[1] == ':') return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = relative.find_first_of("/\\", start);
    const std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only a whole part equal to two dots is refused, so "a..b/c" passes while "a/../b" does not;
    // a trailing separator just gives an empty last part.
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// The packages and titles of the checked rows below (and at) a row.
void traverse_product_item(const ComponentTree& tree, const Parser& doc, int id, InstallSelectionEntry& entry) {
  const ComponentRow& row = tree.row(id);
  const pugi::xml_node product = tree.product(row.product)->node;
  // An unchecked product row adds no hidden packages of its own, yet its children are still
  // visited below, so checked rows under it count.
  if (row.is_product() && row.checked && !row.marked_installed() && row.has_children()) {
    const ComponentProduct& info = *tree.product(row.product);
    for (const std::string& title : row.hidden_packages) {
      // What an update finds installed is listed as such and not installed again.
      if (info.hidden_installed(title)) {
        entry.packages_name.push_back(title + std::string(INSTALLED_SUFFIX));
        continue;
      }
      entry.packages.push_back(doc.get_package_node(product, title));
      entry.packages_name.push_back(title);
    }
  }
  if (row.has_children()) {
    for (const int child : row.children) traverse_product_item(tree, doc, child, entry);
    return;
  }
  if (!row.checked) return;
  if (row.marked_installed()) {
    // An installed row leaves a name but no package node, so the two lists can differ in length
    // and must not be paired by index.
    entry.packages_name.push_back(row.text);
  } else if (row.is_product()) {
    // A product without package rows stands for its hidden packages.
    for (const std::string& title : row.hidden_packages) {
      entry.packages.push_back(doc.get_package_node(product, title));
      entry.packages_name.push_back(title);
    }
  } else {
    entry.packages.push_back(row.node);
    entry.packages_name.push_back(row.text);
  }
}

}  // namespace

AvailableSpace measure_available_space(const Options& options, const platform::Context& context) {
  AvailableSpace space;
  const std::string& platform = options.platform;
  const std::string temp = options.temp_dir.value_or("");
  const std::string target = options.target_dir.value_or("");
  const bool network = !options.local_install;
  const bool install = !options.download_only;
  if (network) {
    space.download_drive = get_drive(temp, platform);
    space.download = get_free_disk_space(temp, platform, *context.os, *context.files);
  }
  if (install) {
    // A download-only run does not get here, so its install space and shared-drive flag stay at
    // their defaults.
    space.same_drive = network && same_drive(space.download_drive, get_drive(target, platform), platform);
    space.install = space.same_drive ? space.download : get_free_disk_space(target, platform, *context.os, *context.files);
  }
  return space;
}

std::optional<SelectionRefusal> check_disk_space(const Options& options, std::uint64_t required_install,
                                                 std::uint64_t required_download, const AvailableSpace& available) {
  if (options.no_space_check) return std::nullopt;
  const bool network = !options.local_install;
  if (network && required_download > available.download)
    return SelectionRefusal{"no_disk_space_download", {options.temp_dir.value_or("")}};
  // Unsigned addition wraps on overflow, so a sum smaller than one of its terms counts as too
  // large. With 100 free, a download of 60 and an install of 50 pass singly but fail here, as 110
  // exceeds 100.
  if (network && !options.download_only && available.same_drive &&
      (required_install + required_download < required_install ||
       required_install + required_download > available.download))
    return SelectionRefusal{"no_disk_space_download_and_install", {available.download_drive}};
  if (!options.download_only && required_install > available.install)
    return SelectionRefusal{"no_disk_space_install", {options.target_dir.value_or("")}};
  return std::nullopt;
}

InstallSelectionEntry selection_entry_of(const ComponentTree& tree, const Parser& doc, int top_row) {
  const ComponentRow& row = tree.row(top_row);
  const pugi::xml_node product = tree.product(row.product)->node;
  InstallSelectionEntry entry;
  entry.product = row.product;
  entry.title = row.text;
  entry.shortcut_title = doc.get_element_value(product, "shortcut_title").value_or("");
  entry.regkey = doc.get_element_value(product, "regkey").value_or("");
  entry.instanceguid = doc.get_element_value(product, "instanceguid").value_or("");
  entry.create_shortcut = doc.get_element_value(product, "create_shortcut").value_or("");
  // Sub-products reached by the walk add their packages to this entry, while the texts above come
  // from the top-level product alone.
  traverse_product_item(tree, doc, top_row, entry);
  return entry;
}

// An empty selection also gives true, as no name contradicts it.
bool selection_installs_nothing(const InstallSelection& selection) {
  for (const InstallSelectionEntry& entry : selection)
    for (const std::string& name : entry.packages_name)
      if (!name.ends_with(INSTALLED_SUFFIX)) return false;
  return true;
}

std::optional<SelectionRefusal> get_selection(const ComponentTree& tree, const Parser& doc, Options& options,
                                              const platform::Context& context, const SelectionQuestion& ask) {
  const bool service_pack = tree.wizard() == SelectionWizard::service_pack;
  const bool update = tree.wizard() == SelectionWizard::update;
  const bool checks = !options.download_only && !service_pack;
  const std::string target = options.target_dir.value_or("");
  // Entries from an earlier call would otherwise stay beside the new ones. After a refusal the
  // list keeps whatever had been added so far.
  options.install_dict.clear();
  std::string main_key;
  std::string main_title;
  for (const int top : tree.top_level_rows()) {
    InstallSelectionEntry entry = selection_entry_of(tree, doc, top);
    if (entry.packages_name.empty()) continue;
    if (checks) {
      // An instanceguid that is empty, absolute or climbs upwards skips this test, so the lookup
      // stays below the target directory.
      if (!update && stays_inside(entry.instanceguid) &&
          context.files->exists(join_path(options.platform, target, entry.instanceguid)))
        return SelectionRefusal{"target_has_existing_install", {entry.title, target, entry.title}};
      if (options.local_install) {
        const SourceCheckResult source = check_product_installer_source(
            context.files->host_path(options.installer_dir.value_or("")), options.platform, entry.product,
            entry.title, entry.packages_name);
        if (!source.ok) return SelectionRefusal{"critical_message_box", {source.message}};
      }
    }
    // Read before the entry is moved into the list below; when both keys are selected, the later
    // row wins.
    if (entry.product == "lumetra" || entry.product == "lumetra_free") {
      main_key = entry.product;
      main_title = entry.title;
    }
    options.install_dict.push_back(std::move(entry));
  }
  if (options.install_dict.empty()) return SelectionRefusal{"no_selected_product", {}};
  if (checks) {
    // Runs after the loop because it is given the complete list of entries, not one product at a
    // time.
    const SourceCheckResult dependency = check_install_dir_for_dependency_product(
        options.install_dict, main_key, main_title, target, tree.installed().products);
    if (!dependency.ok) return SelectionRefusal{"critical_message_box", {dependency.message}};
  }
  if (service_pack) {
    std::vector<std::string> patched;
    const std::string marker = "." + options.version + "_installed";
    for (const InstallSelectionEntry& entry : options.install_dict) {
      const std::string dir =
          join_install_path(options.platform, target, get_product_install_dir(entry.product, options.platform));
      if (context.files->exists(join_path(options.platform, dir, marker))) patched.push_back(entry.product);
    }
    // The question is asked once for all patched products together; a No returns a refusal with an
    // empty message, as the user has already been shown the question.
    if (!patched.empty() &&
        !ask("reinstall_service_pack",
             {concatenate_product_name(doc, patched), target, options.version, options.version}))
      return SelectionRefusal{};
  }
  return std::nullopt;
}

}  // namespace velmor
