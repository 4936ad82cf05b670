/*
 * Builds set-up pages one after another in prepared states and saves pictures of them, with
 * simulated and recorded installations made below one scratch directory. Each block makes its own
 * options, page and wizard, and the wizard is destroyed at the end of the block before the objects
 * it was built from. Refusals go through save_refusal, which pictures the message box while the
 * page's handler is still waiting for an answer. The scratch directory is removed last, when no
 * page is left that could read it.
 */
#include "setup_pages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/log/console_logger.h"
#include "engine/platform/environment.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "engine/record/installation_record.h"
#include "gui/destination_page.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/installer_setup_page.h"
#include "gui/modify_install_page.h"
#include "gui/service_pack_destination_page.h"
#include "picture_support.h"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// Runs a page handler that refuses with a message and saves the message box.
bool save_refusal(const std::function<bool()>& handler, const fs::path& path) {
  // The handler is expected to block in the box's own event loop, so the timer must be running
  // before the call and fires inside that loop. If no box appears, ok stays false and the picture
  // counts as failed.
  bool ok = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      // save() processes events for 150 ms, so a 50 ms timer left running would enter this
      // function again and picture the box twice.
      timer.stop();
      ok = save(*box, path);
      // The box must be answered or the handler would not return; one without Ok is answered No.
      box->button(box->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::No)->click();
      return;
    }
  });
  timer.start(50);
  handler();
  return ok;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of the statement, so the text can be read back at
  // once.
  std::ofstream(path) << text;
}

}  // namespace

bool save_setup_page_pictures(const std::string& exe_dir, const fs::path& out) {
  const fs::path scratch = fs::temp_directory_path() / ("velmor_screens_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  bool ok = true;
  Parser doc(exe_dir + "/velmor_installer_linux.xml");
  std::ostringstream console;
  ConsoleLogger logger(false, console);

  {  // Installer setup: the proxy filled in, with the libcurl downloader's choices.
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.proxyhost = "http://proxy.example.com:3128";
    options.proxyuser = "engineer";
    options.proxypass = "secret";
    auto* page = new InstallerSetupPage(options, &doc, true);
    auto wizard = wizard_with(options, page);
    page->proxyPassEdit->setText(QStringLiteral("secret"));
    // The &= does not short-circuit: a picture that fails leaves ok false, yet the later ones are
    // still taken.
    ok &= save(*wizard, out / "setup_installer_setup_proxy.png");
    page->localInstRadioButton->setChecked(true);
    page->installerDirEdit->setText(QStringLiteral("/media/cdrom"));
    ok &= save(*wizard, out / "setup_installer_setup_local.png");
    // The directory must fail the page's check; were it accepted, no box would show and the result
    // would be false.
    ok &= save_refusal([&] { return page->validatePage(); }, out / "setup_installer_setup_local_refused.png");
  }

  {  // Destination on a simulated Windows machine, network installation.
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.platform = "windows";
    options.local_install = false;
    options.version = "12.1";
    options.build = "177";
    options.doc = &doc;
    fs::create_directories(scratch / "windows/drives/C");
    platform::Context context = platform::simulated_windows_context((scratch / "windows").string(), process_environment());
    auto& os = dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os);
    // 73 << 30 is 78,383,153,152 bytes (73 GiB); the 64-bit type is needed since the value does
    // not fit in 32 bits.
    os.set_free_disk_space(std::uint64_t{73} << 30);
    for (const char* folder : {"Accessories", "Velmor 11.1 Build 90", "Velmor 12.1 Build 177"})
      fs::create_directories(fs::path(*os.special_folder("AllUsersPrograms")) / folder);
    auto* page = new DestinationPage(options, logger, UninstallHost{context, nullptr});
    auto wizard = wizard_with(options, page);
    ok &= save(*wizard, out / "setup_destination_windows.png");
    page->ProgramFolderEdit->setText(QString(120, QLatin1Char('x')));
    ok &= save_refusal([&] { return page->validatePage(); }, out / "setup_destination_refused.png");
  }

  {  // Modify installation over a small recorded installation.
    const fs::path target = scratch / "installation";
    std::string record = "[Settings]\ndestination_dir = " + target.string() + "\n\n";
    const std::pair<const char*, const char*> products[] = {
        {"lumetra", "Lumetra Subscription Edition 12.1"}, {"sylvar", "Sylvar DSP Builder 12.1"},
        {"orvikeds", "Orvik Embedded Design Suite 12.1"}};
    for (const auto& [key, name] : products) {
      // For lumetra this writes installation/lumetra/instanceguid.txt and a [lumetra] section
      // whose instanceguid is that file's path, so record and disk agree.
      const fs::path marker = target / key / "instanceguid.txt";
      write(marker, "{guid}\n");
      record += std::string("[") + key + "]\nproduct_name = " + name + "\nversion = 12.1\nbuild = 177\n" +
                "install_date = 2026-12-01\ninstanceguid = " + marker.string() + "\n\n";
    }
    write(target / "installer/velmor_installer.ini", record);
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.update_mode = true;
    options.version = "12.1";
    InstallationConfigData config(options);
    config.read_config_file((target / "installer/velmor_installer.ini").string());
    // Only a pointer is stored here, so config has to outlive the wizard; declared earlier, it is
    // destroyed later.
    options.config_data = &config;
    struct NoCleanup : UninstallParent {
      // Does nothing, so a cleanup asked for by the page leaves the recorded files in place.
      void cleanup_installer_dir(const std::string&, const InstallationConfigData*) override {}
    } parent;
    auto* page = new ModifyInstallPage(options, logger, parent, UninstallHost{});
    auto wizard = wizard_with(options, page);
    ok &= save(*wizard, out / "setup_modify_install.png");
  }

  {  // Service-pack destination with a detected installation (simulated Windows).
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.platform = "windows";
    options.version = "12.1sp2";
    options.doc = &doc;
    fs::create_directories(scratch / "sp/drives/C");
    platform::Context context = platform::simulated_windows_context((scratch / "sp").string(), process_environment());
    auto& os = dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os);
    const std::pair<const char*, const char*> instances[] = {{"lumetra", "lumetra/bin/instanceguid.txt"},
                                                             {"sylvar", "lumetra/sylvar/bin/instanceguid.txt"}};
    for (const auto& [key, marker] : instances) {
      const std::string id = std::string("{") + key + "-1}";
      // For lumetra the key ends in lumetra\{lumetra-1}; the same {lumetra-1} is written to its
      // marker file below, so the two can be matched.
      const std::string registry_key = std::string("Software\\Velmor Corporation\\") + key + "\\" + id;
      os.set_registry_value(platform::RegistryView::view64, registry_key, "Version", "12.1sp1");
      os.set_registry_value(platform::RegistryView::view64, registry_key, "DisplayName", key);
      os.set_registry_value(platform::RegistryView::view64, registry_key, "InstallDir", "C:\\velmor\\12.1");
    }
    // The sample catalogue's markers decide which instances are really there.
    for (const pugi::xml_node product : doc.get_product_nodes()) {
      const std::string key = product.attribute("key").as_string();
      if (key != "lumetra" && key != "sylvar") continue;
      const std::string marker = doc.get_element_value(product, "instanceguid").value_or("");
      // host_path gives the file on the real disk that stands for the Windows path.
      write(context.files->host_path("C:\\velmor\\12.1\\" + marker), "{" + key + "-1}\n");
    }
    auto* page = new ServicePackDestinationPage(options, context);
    auto wizard = wizard_with(options, page);
    ok &= save(*wizard, out / "setup_sp_destination_windows.png");
    page->chooseDestEdit->setText(QString::fromStdString((scratch / "sp/empty").string()));
    // The directory exists but holds no installation when validatePage runs, which is the state to
    // be refused.
    fs::create_directories(scratch / "sp/empty");
    ok &= save_refusal([&] { return page->validatePage(); }, out / "setup_sp_destination_refused.png");
  }

  // With an error_code, remove_all reports a failure without throwing, and leftovers do not change
  // the result.
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return ok;
}

}  // namespace velmor
