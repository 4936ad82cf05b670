#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/os_services.h"
#include "engine/uninstall/process_program_runner.h"
#include "engine/uninstall/product_uninstall.h"

namespace velmor {

class LogFile;

// Removes one installed product from an installation directory: on Windows with
// the product's own uninstaller found through the registry, on Linux by the file
// lists its installer wrote (see registry_uninstall.h and file_list_uninstall.h).
class Uninstaller {
 public:
  // `version` is the existing installation's version (it selects the 10.0
  // handling); `instanceguid` the product's marker file when the caller knows it;
  // `product_name` its display name, by default the catalogue's.
  Uninstaller(const Options& options, std::string product, std::string version,
              std::string existing_install_dir, ConsoleLogger& logger, LogFile* logfile = nullptr,
              FrontEnd gui = FrontEnd::wizard, UninstallHost host = {},
              std::optional<std::string> instanceguid = std::nullopt,
              std::optional<std::string> product_name = std::nullopt);

  // Removes the product: (true, "") or (false, the text to show). First the
  // installed parts merged into it (installed_parts), each as a product of its
  // own: a part that cannot be removed fails the whole removal with its text.
  // A key that is no product of the catalogue (nor of the fixed markers of older
  // releases) is refused: nothing is removed for it.
  std::pair<bool, std::string> uninstall();

  // The catalogue's child products of this one (its 64-bit variant) that are
  // installed below the installation directory: their marker exists, or on
  // Linux their installed-files list. A record keeps them in the product's own
  // section, so they are removed with it. None for a 10.0 installation, whose
  // removal takes the product's whole directory.
  std::vector<std::string> installed_parts() const;
  // The parts the last uninstall() removed.
  const std::vector<std::string>& removed_parts() const { return removed_parts_; }

  bool is_tavrel_100() const { return job_.is_10_0(); }
  std::optional<std::string> get_uninstall_string_from_registry(const std::string& subkey) const;
  // Adds the owner's write permission to every directory below `path`.
  void change_install_dir_permission(const std::string& path) const;
  // Removes a file, link or tree inside the installation, then the directories it
  // leaves empty; false when it could not be removed.
  bool remove_file(const std::string& path) const;
  // Removes `path` when it is an empty directory, and its emptied parents up to
  // the installation directory.
  bool remove_empty_dir(const std::string& path) const;
  std::optional<std::string> get_10_0_registry_subkey(const std::string& product,
                                                      const std::string& version) const;
  void cleanup_eclipse_configuration_files() const;

  const ProductUninstall& job() const { return job_; }

 private:
  ProductUninstall job_;
  std::vector<std::string> removed_parts_;
  bool with_parts_ = true;
  // A child Process, when the host gave no runner.
  std::unique_ptr<ProcessProgramRunner> own_runner_;
};

}  // namespace velmor
