/*
 * Takes three pictures of the summary page: one of a filled-in Windows selection and two around a
 * refused Next. The selection in install_dict is filled by hand through entry(), not by walking
 * the earlier pages. For the refusal a timer works inside the message box's event loop: it saves
 * the box and clicks Ok, after which next() returns and the page behind it is saved.
 */
#include "summary_pictures.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/log/console_logger.h"
#include "engine/platform/environment.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/summary_page.h"
#include "picture_support.h"

namespace velmor {

namespace fs = std::filesystem;

namespace {

InstallSelectionEntry entry(const std::string& product, const std::string& title,
                            const std::vector<std::string>& packages) {
  // Fields not set here keep their defaults.
  InstallSelectionEntry e;
  e.product = product;
  e.title = title;
  e.packages_name = packages;
  return e;
}

}  // namespace

bool save_summary_pictures(const std::string& exe_dir, const fs::path& out) {
  bool ok = true;
  Parser doc(exe_dir + "/velmor_installer_linux.xml");
  std::ostringstream console;
  ConsoleLogger logger(false, console);

  {  // Windows network installation below a path with blanks, through a proxy.
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.platform = "windows";
    options.local_install = false;
    options.remove_temp = true;
    options.target_dir = "C:\\Program Files\\Velmor\\12.1";
    options.temp_dir = "C:\\Users\\engineer\\AppData\\Local\\Temp\\velmor_download";
    options.program_folder = "Velmor Tavrel 12.1 Build 177";
    options.proxyhost = "http://proxy.example.com:3128";
    options.proxyuser = "engineer";
    options.proxypass = "correct horse";
    options.doc = &doc;
    options.install_dict = {
        entry("lumetra", "Lumetra Subscription Edition 12.1", {"Lumetra Subscription Edition 12.1", "Lumetra Help"}),
        entry("devices", "Devices", {"Arvane 10", "Tesrik V"}),
        entry("orvikeds", "Orvik Embedded Design Suite 12.1", {"Orvik Embedded Design Suite 12.1"})};
    auto* page = new SummaryPage(options, logger);
    auto wizard = wizard_with(options, page);
    ok &= save(*wizard, out / "summary_windows_proxy_known_issue.png");
  }

  {  // Next refused: the target's parent is a regular file.
    const fs::path scratch = fs::temp_directory_path() / ("velmor_summary_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::ofstream(scratch / "plain-file") << "x";
    Options options;
    options.exe_dir = exe_dir;
    options.gui = true;
    options.version = "12.1";
    // No directory can be made below a regular file, whatever the user's rights, so the refusal
    // also happens for root.
    options.target_dir = (scratch / "plain-file" / "velmor").string();
    options.doc = &doc;
    options.install_dict = {entry("programmer", "Programmer 12.1", {"Programmer 12.1"})};
    auto* page = new SummaryPage(options, logger);
    auto wizard = wizard_with(options, page);
    bool saved = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible()) continue;
        // Stopped first, because save() processes events and would let the timer fire again on the
        // same box.
        timer.stop();
        saved = save(*box, out / "summary_refused_message.png");
        box->button(QMessageBox::Ok)->click();
        return;
      }
    });
    // Started before next(), which is expected not to return while the box is open; saved is read
    // straight after it.
    timer.start(50);
    wizard->next();
    // Page 1 exists, so an accepted Next would make currentId() 1; staying at 0 shows that the
    // refusal took effect.
    ok &= saved && wizard->currentId() == 0;
    ok &= save(*wizard, out / "summary_refused_stays.png");
    // A directory that cannot be removed is left behind without failing the pictures.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
  return ok;
}

}  // namespace velmor
