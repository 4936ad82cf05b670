/*
 * Takes the install selection as download objects from the web installer and runs them one after
 * another through the installer's libcurl downloader. The preconditions are checked first and
 * raise before the options or the time change. After that a scope object measures the directory
 * creation and the whole loop, so an early return or an exception still records the time.
 */
#include "engine/web/start_download.h"

#include <cmath>

#include "engine/files/file_utils.h"
#include "engine/web/web_installer.h"

namespace velmor {

namespace {

// Sets the step's time however the step ends.
class DownloadTimer {
 public:
  explicit DownloadTimer(VelmorInstaller& installer) : installer_(installer), start_(installer.context().seconds()) {}
  ~DownloadTimer() {
    // Rounded down to whole seconds: a step of 2.9 seconds counts as 2.
    installer_.download_time = static_cast<std::int64_t>(std::floor(installer_.context().seconds() - start_));
  }
  // A copy would write `download_time` a second time at its own end.
  DownloadTimer(const DownloadTimer&) = delete;
  DownloadTimer& operator=(const DownloadTimer&) = delete;

 private:
  VelmorInstaller& installer_;
  double start_;
};

}  // namespace

bool start_download(VelmorInstaller& installer, std::string* failure) {
  Options& options = installer.options;
  if (!installer.downloader || !installer.web_installer || installer.doc == nullptr)
    throw InstallationError("the download step needs the downloader, the web installer and the catalogue",
                            installer.log_function());
  if (!options.temp_dir || options.temp_dir->empty())
    throw InstallationError("no directory for downloads is set", installer.log_function());

  // Stands after the checks, so a refused call leaves `download_time` as it was.
  DownloadTimer timer(installer);
  create_dir(installer.files().host_path(*options.temp_dir));
  options.installer_dir = options.temp_dir;
  for (Product& product : installer.web_installer->enumerate_downloads(*installer.doc)) {
    if (!product.download(*installer.downloader, installer.log_function())) {
      if (failure != nullptr) *failure = product.name + ": " + product.failure;
      return false;
    }
  }
  return true;
}

}  // namespace velmor
