#include "engine/uninstall/uninstaller.h"

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/product_names.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/contained_tree.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/log_file.h"
#include "engine/uninstall/file_list_uninstall.h"
#include "engine/uninstall/installed_files_removal.h"
#include "engine/uninstall/registry_uninstall.h"
#include "engine/uninstall/uninstall_names.h"

namespace velmor {
namespace {

std::string display_name(const Options& options, const std::string& product,
                         const std::optional<std::string>& given) {
  if (given && !given->empty()) return *given;
  return options.doc != nullptr ? product_display_name(*options.doc, product) : product;
}

}  // namespace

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
  if (job_.host.runner == nullptr) {
    own_runner_ = std::make_unique<ProcessProgramRunner>(
        logfile != nullptr ? std::optional<std::string>(logfile->path()) : std::nullopt);
    job_.host.runner = own_runner_.get();
  }
}

std::pair<bool, std::string> Uninstaller::uninstall() {
  job_.log.info(">>> Please wait while " + std::string(INSTALLER_NAME) + " uninstalling " +
                job_.product_name);
  if (is_windows(job_.platform())) {
    if (!uninstall_through_registry(job_)) return {false, job_.failed_text()};
    velmor::cleanup_eclipse_configuration_files(job_);
    return {true, ""};
  }
  if (auto failure = uninstall_file_lists(job_)) return {false, *failure};
  return {true, ""};
}

std::optional<std::string> Uninstaller::get_uninstall_string_from_registry(
    const std::string& subkey) const {
  return velmor::get_uninstall_string_from_registry(*job_.host.context.os, subkey);
}

void Uninstaller::change_install_dir_permission(const std::string& path) const {
  std::string error;
  const auto tree = ContainedTree::open(job_.local(path), error);
  if (!tree) return;
  for (const std::string& entry : tree->list("").value_or(std::vector<std::string>{}))
    tree->add_owner_write_to_dirs(entry);
}

bool Uninstaller::remove_file(const std::string& path) const {
  std::string error;
  const auto tree = ContainedTree::open(job_.local(job_.install_dir), error);
  if (!tree) return false;
  return InstalledFilesRemoval(*tree, job_.log).remove_file(job_.local(path));
}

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
