#include "gui/install_wizard.h"

#include <QWizardPage>

#include "gui/gui_common.h"
#include "gui/page_id.h"

namespace velmor {

InstallWizard::InstallWizard(Options& options, QWidget* parent) : QWizard(parent), options(options) {}

void InstallWizard::reject() {
  const int id = currentId();
  CancellablePage* work_page = nullptr;
  if (id == page_id_of("download_and_install_page") || id == page_id_of("install_page"))
    work_page = dynamic_cast<CancellablePage*>(currentPage());
  QWizardPage* page = currentPage();
  if (work_page && work_page->work_over()) {
    // Nothing to cancel: the window closes as Finish does, with its actions.
    page->isComplete();  // shows the end first when it is not shown yet
    accept();
    return;
  }

  if (work_page) work_page->hold_work();
  QMessageBox::StandardButton answer = QMessageBox::No;
  {
    MessageDialogBox question(this, options, "cancel_installation");
    if (work_page)
      connect(page, &QWizardPage::completeChanged, &question, [&question, work_page] {
        if (work_page->work_over()) question.withdraw();
      });
    answer = question.reply();
  }
  if (work_page && (answer != QMessageBox::Yes || work_page->work_over())) {
    work_page->release_work();
    // The work may have ended while the question was open: the page shows its end now.
    emit page->completeChanged();
    return;
  }
  if (answer != QMessageBox::Yes) return;

  DialogMessage cancelled = catalogue_message("installation_cancelled");
  if (work_page) {
    work_page->on_cancel_button_click();
    const std::string left = work_page->cancelled_work_text();
    if (!left.empty()) cancelled.text += "\n\n" + left;
  }
  {
    MessageDialogBox box(this, options, std::move(cancelled));
    box.wait_until_closed();
  }
  QWizard::reject();
}

void InstallWizard::start_test_driver(QWizardPage& page, std::string_view page_key) {
  if (test_driver) test_driver(page, page_key, options.test_config_data);
}

}  // namespace velmor
