#pragma once

#include <QWizard>

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/options.h"

class QWizardPage;

namespace velmor {

class InstallationConfigData;

// A page that does work the wizard's Cancel must stop (the download and install
// pages, ids 9 and 10): it kills its children and the running download.
class CancellablePage {
 public:
  virtual ~CancellablePage() = default;
  virtual void on_cancel_button_click() = 0;
  // The work is over and was not cancelled: closing the window now means Finish.
  virtual bool work_over() const { return false; }
  // While the cancel question is open the page starts no new command and shows
  // no end; `release_work` lets it go on (a cancel releases it as well).
  virtual void hold_work() {}
  virtual void release_work() {}
  // What a cancel leaves behind, for the cancel message; empty when nothing.
  virtual std::string cancelled_work_text() const { return {}; }
};

// Starts the UI test driver on a page as it is entered, with the test
// configuration's section for the page key.
using UiTestDriverStart =
    std::function<void(QWizardPage& page, std::string_view page_key, InstallationConfigData* config)>;

// The wizard window. Cancel, the window's close button and Escape all arrive in
// `reject`, which asks before it cancels.
class InstallWizard : public QWizard {
  Q_OBJECT

 public:
  explicit InstallWizard(Options& options, QWidget* parent = nullptr);

  // Asks `cancel_installation`. On Yes: a download or install page stops its work
  // first, then `installation_cancelled` (with what the work leaves behind) is
  // shown until dismissed and the wizard closes as rejected. On No the wizard
  // stays. On a work page no new command starts while the question is open; when
  // the work ends meanwhile, the question goes away and the page shows its end
  // (also after a Yes that came too late). Once the work is over, closing the
  // window is Finish, without the question.
  void reject() override;

  // Called by the pages' initializePage in UI test mode; the test driver sets it.
  void start_test_driver(QWizardPage& page, std::string_view page_key);
  UiTestDriverStart test_driver;

  Options& options;
};

}  // namespace velmor
