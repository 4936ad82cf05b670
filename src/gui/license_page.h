#pragma once

#include <QWizardPage>

#include "engine/core/options.h"

class QCheckBox;
class QPlainTextEdit;

namespace velmor {

// The end-user licence agreement from "license.txt" beside the program; the
// wizard goes on only once the agreement box is ticked.
class LicensePage : public QWizardPage {
  Q_OBJECT

 public:
  // Shown when "license.txt" cannot be opened or read.
  static constexpr const char* MISSING_LICENSE_TEXT = "//License Agreement File Not Found//";

  explicit LicensePage(Options& options, QWidget* parent = nullptr);

  void initializePage() override;
  bool validatePage() override;
  bool isComplete() const override;

  Options& options;
  QPlainTextEdit* licenseText;
  QCheckBox* agreementCheck;

 public slots:
  // Every click on the agreement box: the wizard reads `isComplete` again.
  void on_agreement_check();
};

}  // namespace velmor
