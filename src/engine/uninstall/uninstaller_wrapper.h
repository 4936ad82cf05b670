#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/record/installation_record.h"
#include "engine/uninstall/product_uninstall.h"

namespace velmor {

class LogFile;

// What the owner of an uninstallation (the command-line installer or a wizard
// page) does for it once every product is gone: report the uninstallation and
// remove the installer's own files from the installation.
class UninstallParent {
 public:
  virtual ~UninstallParent() = default;
  virtual void cleanup_installer_dir(const std::string& target_dir,
                                     const InstallationConfigData* record) = 0;
};

// Decides which installed products to remove from an installation directory, asks
// the user, and removes them one by one with an Uninstaller: before a new
// installation into a directory that holds products (automatic uninstall), for
// `--uninstall`, and for the wizard.
class UninstallerWrapper {
 public:
  // Reads the installation record "installer/velmor_installer.ini" below
  // `existing_install_dir` when it exists, without changing the options. The
  // record is used only when it names a product of the catalogue; an empty,
  // unreadable or tampered one is ignored (and said so in the log), and the
  // installation is then found by the catalogue's markers.
  UninstallerWrapper(Options& options, std::string existing_install_dir, ConsoleLogger& logger,
                     LogFile* logfile = nullptr, FrontEnd gui = FrontEnd::wizard,
                     UninstallParent* parent = nullptr, UninstallHost host = {});

  // The command line's uninstall: (ok, text to print as an error).
  std::pair<bool, std::string> run_command_line_uninstall(bool auto_uninstall = false);
  // The wizard's uninstall before an installation: true to go on.
  bool run_gui_uninstall(bool auto_uninstall = false);

  // The installed products: the record's (sections whose marker is gone are
  // dropped from it in memory), else the catalogue's products whose marker exists.
  std::vector<std::string> get_existing_install_product();
  // The products to remove: every installed one when the release differs, else
  // those requested (all when none is named) that are installed; of the products
  // that share one marker file (the editions of Lumetra, of its 64-bit part and of
  // device support) only the edition really there.
  std::vector<std::string> get_uninstall_product_list(const std::vector<std::string>& existing) const;
  // Display names: the record's `product_name` when the record is used, else the
  // catalogue's.
  std::vector<std::string> get_product_title_list(const std::vector<std::string>& keys) const;
  // The question to ask before removing `keys`.
  std::string get_uninstall_message(const std::vector<std::string>& keys,
                                    bool auto_uninstall = false) const;
  // Removes the products in order; stops at the first failure.
  std::pair<bool, std::string> do_uninstall(const std::vector<std::string>& keys);
  // Asks the parent to remove the installer's files from the installation.
  void cleanup_installer_dir();

  bool is_different_version_and_build_number() const;
  bool is_tavrel_100() const;

  Options& options;
  std::string existing_install_dir;
  ConsoleLogger& logger;
  LogFile* logfile;
  FrontEnd gui;
  UninstallParent* parent;
  std::string config_file;
  bool use_config_file = false;
  std::optional<InstallationConfigData> existing_config_data;
  std::string existing_version;
  std::string existing_build_number;

 private:
  std::string product_dir(const std::string& key) const;
  bool names_a_product(const InstallationConfigData& record) const;
  std::string catalogue_name(const std::string& key) const;
  // The marker file of a product: the record's when it is used, else the catalogue's.
  std::optional<std::string> marker_of(const std::string& key) const;
  bool exists_on_disk(const std::string& path) const;

  UninstallHost host_;
  UninstallLog log_;
};

}  // namespace velmor
