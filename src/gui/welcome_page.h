#pragma once

#include <QWizardPage>

#include "engine/core/options.h"

class QCheckBox;

namespace velmor {

// The first page of every wizard but the update wizard: what the installer does,
// where help is (links open in the system's browser) and whether installation
// statistics may be reported.
class WelcomePage : public QWizardPage {
  Q_OBJECT

 public:
  explicit WelcomePage(Options& options, QWidget* parent = nullptr);

  void initializePage() override;
  // Stores the check box's state in `allow_feedback`; always accepts.
  bool validatePage() override;

  Options& options;
  QCheckBox* reportInstallationCheck;
};

}  // namespace velmor
