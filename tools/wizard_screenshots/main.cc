// Builds the wizard of a normal installation on a program directory and saves a
// picture of every page as the user sees it, walking the pages with Next (the
// licence accepted on the way), then one of the cancel question over the wizard.
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gui/gui_common.h"
#include "gui/gui_installer.h"
#include "gui/license_page.h"
#include "gui/page_id.h"
#include "gui/select_components_page.h"
#include "gui/sylvar_setup_page.h"

#include "download_page_pictures.h"
#include "setup_pages.h"
#include "summary_pictures.h"
#include "sylvar_pictures.h"
#include "install_page_pictures.h"
#include "work_page.h"
#include "picture_support.h"

namespace {

std::string page_key(int id) {
  for (const velmor::PageIdEntry& entry : velmor::PAGE_ID)
    if (entry.id == id) return std::string(entry.key);
  return "page";
}

// The component page refusing an empty selection (its message box drawn on its
// own), then with every product that nothing excludes checked.
bool save_component_states(velmor::InstallWizard& wizard, velmor::SelectComponentsPage& page,
                           const std::filesystem::path& out, int n) {
  char name[64];
  bool ok = true;
  page.set_select_deselect_all();
  wizard.next();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr || !box->isVisible()) continue;
    std::snprintf(name, sizeof name, "%02d_select_component_page_refused.png", n);
    ok &= velmor::save(wizard, out / name);
    std::snprintf(name, sizeof name, "%02d_select_component_page_refused_message.png", n);
    ok &= velmor::save(*box, out / name);
    box->accept();
  }
  page.set_select_deselect_all();
  std::snprintf(name, sizeof name, "%02d_select_component_page_all.png", n);
  ok &= velmor::save(wizard, out / name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROGRAM_DIR OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);

  velmor::Options options;
  options.exe_dir = std::filesystem::absolute(argv[1]).string();
  options.platform = "linux";
  options.gui = true;
  // The walk takes the network source without asking a server.
  setenv("VINST_SKIP_NET_CHECK", "1", 1);
  // A network installation into a directory below the pictures, so the component
  // page shows its download column and its figures.
  options.local_install = false;
  options.target_dir = (std::filesystem::absolute(out) / "target").string();
  options.temp_dir = (std::filesystem::absolute(out) / "download").string();
  // The walk ends on the work page, which shows its packages without running them
  // (its pictures at work come from save_work_page_pictures).
  options.mock_install = true;
  velmor::GuiInstaller installer(options, velmor::make_wizard_installer_base(options));
  installer.build();
  velmor::InstallWizard& wizard = *installer.wizard;
  wizard.show();
  wizard.restart();

  bool ok = true;
  for (int n = 1; n < 20; ++n) {
    const int id = wizard.currentId();
    char name[64];
    std::snprintf(name, sizeof name, "%02d_%s.png", n, page_key(id).c_str());
    if (auto* license = qobject_cast<velmor::LicensePage*>(wizard.currentPage())) {
      ok &= velmor::save(wizard, out / name);
      license->agreementCheck->click();
      std::snprintf(name, sizeof name, "%02d_%s_accepted.png", n, page_key(id).c_str());
    }
    ok &= velmor::save(wizard, out / name);
    if (auto* components = qobject_cast<velmor::SelectComponentsPage*>(wizard.currentPage()))
      ok &= save_component_states(wizard, *components, out, n);
    // The walk goes on without a MATLAB set-up (the page's own pictures come from
    // save_sylvar_pictures).
    if (auto* sylvar = qobject_cast<velmor::SylvarSetupPage*>(wizard.currentPage()))
      sylvar->noMatlabRadioButton->click();
    if (wizard.nextId() == -1) break;
    wizard.next();
  }

  // The cancel question, drawn on its own (it is a window of its own).
  velmor::MessageDialogBox question(&wizard, options, "cancel_installation");
  ok &= velmor::save(question, out / "cancel_question.png");
  question.done(QMessageBox::No);
  ok &= velmor::save_setup_page_pictures(options.exe_dir, out);
  ok &= velmor::save_work_page_pictures(options.exe_dir, out);
  ok &= velmor::save_summary_pictures(options.exe_dir, out);
  ok &= velmor::save_download_page_pictures(options.exe_dir, out);
  ok &= velmor::save_sylvar_pictures(options.exe_dir, out);
  ok &= velmor::save_install_page_pictures(options.exe_dir, out);
  return ok ? 0 : 1;
}
