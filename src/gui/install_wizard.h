#pragma once

#include <QWizard>

#include <functional>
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
  // first, then `installation_cancelled` is shown until dismissed and the wizard
  // closes as rejected. On No the wizard stays.
  void reject() override;

  // Called by the pages' initializePage in UI test mode; the test driver sets it.
  void start_test_driver(QWizardPage& page, std::string_view page_key);
  UiTestDriverStart test_driver;

  Options& options;
};

}  // namespace velmor
