#include "gui/install_wizard.h"

#include <QWizardPage>

#include "gui/gui_common.h"
#include "gui/page_id.h"

namespace velmor {

InstallWizard::InstallWizard(Options& options, QWidget* parent) : QWizard(parent), options(options) {}

void InstallWizard::reject() {
  {
    MessageDialogBox question(this, options, "cancel_installation");
    if (question.reply() != QMessageBox::Yes) return;
  }
  const int id = currentId();
  if (id == page_id_of("download_and_install_page") || id == page_id_of("install_page")) {
    if (auto* page = dynamic_cast<CancellablePage*>(currentPage())) page->on_cancel_button_click();
  }
  {
    MessageDialogBox cancelled(this, options, "installation_cancelled");
    cancelled.wait_until_closed();
  }
  QWizard::reject();
}

void InstallWizard::start_test_driver(QWizardPage& page, std::string_view page_key) {
  if (test_driver) test_driver(page, page_key, options.test_config_data);
}

}  // namespace velmor
