/*
 * Pictures the MATLAB set-up page on a simulated Windows machine and on Linux with a controlled
 * environment. The installations are registered before the page is built, so that it can find them
 * in its context. The files lie below a scratch directory that is removed at the end, after both
 * wizards are destroyed.
 */
#include "sylvar_pictures.h"

#include <QLineEdit>
#include <QListWidget>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/sylvar_setup_page.h"
#include "picture_support.h"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// Sets the MATLABROOT value and creates bin\matlab.exe below that root, so that registry and file
// system agree on the installation.
void register_matlab(platform::Context& context, const std::string& version, const std::string& root) {
  dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os)
      .set_registry_value(platform::RegistryView::view64, "SOFTWARE\\MathWorks\\MATLAB\\" + version, "MATLABROOT", root);
  const fs::path exe = context.files->host_path(root + "\\bin\\matlab.exe");
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "MZ";
}

}  // namespace

bool save_sylvar_pictures(const std::string& exe_dir, const fs::path& out) {
  bool ok = true;
  const fs::path scratch = fs::temp_directory_path() / ("velmor_sylvar_" + std::to_string(::getpid()));
  fs::create_directories(scratch);

  {  // Windows with R2009a and R2010a registered in the 64-bit view; R2010a picked.
    Parser doc(exe_dir + "/velmor_installer_windows.xml");
    // Every variable reads as unset, so nothing from the real environment reaches the simulated
    // machine through this lookup.
    platform::Context context = platform::simulated_windows_context((scratch / "windows").string(), [](const std::string&) {
      return std::optional<std::string>();
    });
    register_matlab(context, "7.8", "C:\\Program Files\\MATLAB\\R2009a");
    register_matlab(context, "7.10", "C:\\Program Files\\MATLAB\\R2010a");
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.platform = "windows";
    options.version = "12.1";
    options.doc = &doc;
    auto* page = new SylvarSetupPage(options, context);
    auto wizard = wizard_with(options, page);
    ok &= save(*wizard, out / "sylvar_setup_windows_found.png");
    // Row 1 is the second one: R2010a, provided that 7.10 is listed after 7.8. A plain text order
    // would put 7.10 first, since '1' sorts before '8'.
    page->matlabListWidget->item(1)->setSelected(true);
    ok &= save(*wizard, out / "sylvar_setup_windows_selected.png");
  }

  {  // Linux, no ".matlab7rc.sh" in HOME: only the other directory can be chosen.
    fs::create_directories(scratch / "home");
    const std::string home = (scratch / "home").string();
    platform::Context context = platform::native_context();
    // Replaces only the environment lookup of the native context: HOME names the empty directory
    // and every other variable is unset. The lambda holds its own copy of home.
    context.environment = [home](const std::string& name) {
      return name == "HOME" ? std::optional<std::string>(home) : std::nullopt;
    };
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.platform = "linux";
    options.version = "12.1";
    auto* page = new SylvarSetupPage(options, context);
    auto wizard = wizard_with(options, page);
    page->matlabDirEdit->setText(QStringLiteral("/opt/MATLAB/R2010a"));
    ok &= save(*wizard, out / "sylvar_setup_linux.png");
  }

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return ok;
}

}  // namespace velmor
