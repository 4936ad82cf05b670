/*
 * Adapts VelmorInstaller to the interface the wizard works with, so that the pages need not know
 * the engine's installer. The adapter holds the installer by value and forwards each call to it,
 * which means the downloader pointer it hands out must not be used after the adapter is gone.
 */
#include "gui/installer_base.h"

#include "engine/install/velmor_installer.h"
#include "engine/uninstall/installer_parent.h"

namespace velmor {

namespace {

// The shared installer base of every front-end, seen through what the wizard needs.
class VelmorWizardInstallerBase : public WizardInstallerBase {
 public:
  explicit VelmorWizardInstallerBase(Options& options) : installer_(options) {}

  const Parser& get_install_xml() override { return installer_.get_install_xml(); }
  bool has_downloader() const override { return installer_.downloader != nullptr; }
  Downloader* downloader() override { return installer_.downloader.get(); }
  ConsoleLogger& logger() override { return installer_.logger; }
  void copy_installer() override { installer_.copy_installer(); }
  void cleanup_temp_archive_dir() override { installer_.cleanup_temp_archive_dir(); }
  void cleanup_installer_dir(const std::string& target_dir, const InstallationConfigData* record) override {
    // The InstallerParent is a temporary wrapped around the same installer, made for this one
    // call.
    InstallerParent(installer_).cleanup_installer_dir(target_dir, record);
  }

 private:
  VelmorInstaller installer_;
};

}  // namespace

std::unique_ptr<WizardInstallerBase> make_wizard_installer_base(Options& options) {
  return std::make_unique<VelmorWizardInstallerBase>(options);
}

}  // namespace velmor
