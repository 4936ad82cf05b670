#pragma once

#include <memory>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/uninstall/uninstaller_wrapper.h"

namespace velmor {

class Downloader;

// What the wizard takes from the installer base shared by every front-end: the
// installer catalogue, whether a libcurl downloader is in use, the logger, and
// the steps after a completed installation, and the removal of its own files
// from an installation whose products are all gone (as an uninstallation's owner).
class WizardInstallerBase : public UninstallParent {
 public:
  // Times a failed download may be repeated.
  static constexpr int MAX_DOWNLOAD_ATTEMPTS = 5;

  virtual ~WizardInstallerBase() = default;

  // The installer catalogue beside the program, loaded once. A missing or
  // malformed file raises InstallationError.
  virtual const Parser& get_install_xml() = 0;
  // True when downloads go through the libcurl downloader (`--curl`, `--proxy-ntlm`).
  virtual bool has_downloader() const = 0;
  // The libcurl downloader of the run (owned by the installer base), or none.
  virtual Downloader* downloader() { return nullptr; }
  virtual ConsoleLogger& logger() = 0;
  // Copies the installer into the installation (and the modify shortcut on Windows).
  virtual void copy_installer() = 0;
  // Removes the directory a self-extracting installer unpacked itself into.
  virtual void cleanup_temp_archive_dir() = 0;
};

// The installer base of this build for the wizard.
std::unique_ptr<WizardInstallerBase> make_wizard_installer_base(Options& options);

}  // namespace velmor
