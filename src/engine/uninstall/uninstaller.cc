/*
 * Drives the removal of one product: uninstall() first takes the installed child products the
 * catalogue names, then the product itself. The constructor packs everything the removal needs
 * into job_, and the free functions that do the work, through the registry on Windows or from file
 * lists elsewhere, receive that one object. Each part is removed by a nested Uninstaller that
 * shares the host, runner and log of the outer one. The remaining methods expose single steps, and
 * those that change files reach them through a ContainedTree.
 */
#include "engine/uninstall/uninstaller.h"

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/product_names.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/contained_tree.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/platform/log_file.h"
#include "engine/uninstall/file_list_uninstall.h"
#include "engine/uninstall/installed_files_removal.h"
#include "engine/uninstall/registry_uninstall.h"
#include "engine/uninstall/uninstall_names.h"

namespace velmor {
namespace {

// An empty given name counts as none. The catalogue's name comes next, and without a catalogue the
// bare product key is shown.
std::string display_name(const Options& options, const std::string& product,
                         const std::optional<std::string>& given) {
  if (given && !given->empty()) return *given;
  return options.doc != nullptr ? product_display_name(*options.doc, product) : product;
}

}  // namespace

// `product` is copied into job_, not moved, because display_name reads it again later in the same
// initialiser list.
Uninstaller::Uninstaller(const Options& options, std::string product, std::string version,
                         std::string existing_install_dir, ConsoleLogger& logger, LogFile* logfile,
                         FrontEnd gui, UninstallHost host, std::optional<std::string> instanceguid,
                         std::optional<std::string> product_name)
    : job_{options,
           product,
           std::move(version),
           std::move(existing_install_dir),
           UninstallLog{logger, logfile},
           gui,
           std::move(host),
           display_name(options, product, product_name),
           std::move(instanceguid)} {
  // job_.host.runner is a plain pointer; when the host brings none it points into own_runner_, so
  // a copy of job_ must not outlive this object.
  if (job_.host.runner == nullptr) {
    own_runner_ = std::make_unique<ProcessProgramRunner>(
        logfile != nullptr ? std::optional<std::string>(logfile->path()) : std::nullopt);
    job_.host.runner = own_runner_.get();
  }
}

std::vector<std::string> Uninstaller::installed_parts() const {
  std::vector<std::string> parts;
  const Parser* doc = job_.options.doc;
  if (doc == nullptr || job_.is_10_0()) return parts;  // 10.0: the product's whole directory goes
  const platform::FileSystem& files = *job_.host.context.files;
  for (const std::string& key : doc->get_child_product_list(job_.product)) {
    // Skipping the product's own key keeps uninstall() from treating the product as a part of
    // itself.
    if (!is_known_product_key(doc, key) || key == job_.product) continue;
    const std::string marker = job_.options.doc->get_element_value(doc->get_product_node(key), "instanceguid").value_or("");
    bool installed = !marker.empty() && files.exists(join_install_path(job_.platform(), job_.install_dir, marker));
    // Outside Windows a part without a marker still counts when its installed-files list lies in
    // its own directory.
    if (!installed && !is_windows(job_.platform())) {
      const std::string dir = join_install_path(job_.platform(), job_.install_dir,
                                                get_product_install_dir(key, job_.platform()));
      installed = files.is_regular_file(join_install_path(job_.platform(), dir, installed_files_list_name(key)));
    }
    if (installed) parts.push_back(key);
  }
  return parts;
}

std::pair<bool, std::string> Uninstaller::uninstall() {
  // Cleared at the start so that a second call doesn't report parts of the first. After a failure
  // it holds the parts removed before the one that failed.
  removed_parts_.clear();
  if (!is_known_product_key(job_.options.doc, job_.product)) {
    job_.log.info("Not uninstalling '" + job_.product + "': it is not a product of this release.");
    return {false, job_.failed_text()};
  }
  // The parts merged into the product (its 64-bit variant, recorded in its
  // section) go first: while the product's own marker stays, a removal stopped
  // half-way is still found and finished by the next one.
  for (const std::string& part : with_parts_ ? installed_parts() : std::vector<std::string>{}) {
    // job_.host already carries a runner here, so the part uses the same one and creates none. No
    // marker or display name is passed, so the part's name comes from the catalogue.
    Uninstaller part_uninstaller(job_.options, part, job_.version, job_.install_dir, job_.log.logger,
                                 job_.log.logfile, job_.front_end, job_.host);
    // One level: a catalogue whose parents form a ring must not recurse for ever.
    part_uninstaller.with_parts_ = false;
    auto result = part_uninstaller.uninstall();
    // Returns before the product itself is touched, with the part's own failure text.
    if (!result.first) return result;
    removed_parts_.push_back(part);
  }
  job_.log.info(">>> Please wait while " + std::string(INSTALLER_NAME) + " uninstalling " +
                job_.product_name);
  if (is_windows(job_.platform())) {
    if (!uninstall_through_registry(job_)) return {false, job_.failed_text()};
    velmor::cleanup_eclipse_configuration_files(job_);
    return {true, ""};
  }
  // Here a value means failure and carries the text to show; an empty optional is success.
  if (auto failure = uninstall_file_lists(job_)) return {false, *failure};
  return {true, ""};
}

std::optional<std::string> Uninstaller::get_uninstall_string_from_registry(
    const std::string& subkey) const {
  return velmor::get_uninstall_string_from_registry(*job_.host.context.os, subkey);
}

// Best effort: a directory that can't be opened or listed is left as it is, and the caller isn't
// told.
void Uninstaller::change_install_dir_permission(const std::string& path) const {
  std::string error;
  const auto tree = ContainedTree::open(job_.local(path), error);
  if (!tree) return;
  for (const std::string& entry : tree->list("").value_or(std::vector<std::string>{}))
    tree->add_owner_write_to_dirs(entry);
}

// The tree is opened at the installation directory, not at `path`, which is what confines the
// removal to the installation.
bool Uninstaller::remove_file(const std::string& path) const {
  std::string error;
  const auto tree = ContainedTree::open(job_.local(job_.install_dir), error);
  if (!tree) return false;
  return InstalledFilesRemoval(*tree, job_.log).remove_file(job_.local(path));
}

// Unlike remove_file, an installation directory that can't be opened yields true here.
bool Uninstaller::remove_empty_dir(const std::string& path) const {
  std::string error;
  const auto tree = ContainedTree::open(job_.local(job_.install_dir), error);
  if (!tree) return true;
  return InstalledFilesRemoval(*tree, job_.log).remove_empty_dir(job_.local(path));
}

std::optional<std::string> Uninstaller::get_10_0_registry_subkey(const std::string& product,
                                                                 const std::string& version) const {
  return velmor::get_10_0_registry_subkey(product, version);
}

void Uninstaller::cleanup_eclipse_configuration_files() const {
  velmor::cleanup_eclipse_configuration_files(job_);
}

}  // namespace velmor
