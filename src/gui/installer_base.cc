#include "gui/installer_base.h"

#include <filesystem>

#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"

namespace velmor {

namespace {

// The catalogue, the logger and the downloader choice; the steps after an
// installation are not part of this build yet and say so instead of pretending.
class CatalogueInstallerBase : public WizardInstallerBase {
 public:
  explicit CatalogueInstallerBase(Options& options) : options_(options), logger_(options.debug) {}

  const Parser& get_install_xml() override {
    if (catalogue_) return *catalogue_;
    const std::string path =
        (std::filesystem::path(options_.exe_dir) / ("velmor_installer_" + options_.platform + ".xml")).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
      throw InstallationError("Cannot find Velmor Installer XML file " + path);
    try {
      catalogue_.emplace(path, options_.debug);
    } catch (const CatalogueError& e) {
      throw InstallationError(format_message_text("Could not parse %s: %s", {path, e.reason()}));
    }
    return *catalogue_;
  }

  bool has_downloader() const override { return options_.use_curl || options_.proxy_type_ntlm; }

  ConsoleLogger& logger() override { return logger_; }

  void copy_installer() override {
    throw InstallationError("Copying the installer into the installation is not available in this build.");
  }

  void cleanup_temp_archive_dir() override {
    throw InstallationError("Removing the unpacked installer is not available in this build.");
  }

 private:
  Options& options_;
  ConsoleLogger logger_;
  std::optional<Parser> catalogue_;
};

}  // namespace

std::unique_ptr<WizardInstallerBase> make_wizard_installer_base(Options& options) {
  return std::make_unique<CatalogueInstallerBase>(options);
}

}  // namespace velmor
