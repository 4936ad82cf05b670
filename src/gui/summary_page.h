#pragma once

#include <QWizardPage>

#include <string>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/context.h"

class QLabel;
class QTextEdit;

namespace velmor {

// The last page before anything is downloaded or installed: a read-only summary
// of where the software goes, where downloaded files are kept, the program
// folder, the proxy and the selected products. Next makes sure the target
// directory exists and starts the installation log in it with the
// system-information header, so that every later page and thread appends to it.
class SummaryPage : public QWizardPage {
  Q_OBJECT

 public:
  // `context` gives the machine: the file system the target lives on and the
  // system facts of the log header.
  SummaryPage(Options& options, ConsoleLogger& logger, const platform::Context& context = platform::machine(),
              QWidget* parent = nullptr);

  // Rebuilds the summary from the current options (every entry to the page).
  void initializePage() override;
  // Creates the target directory and appends the log header; false, after one
  // critical message, when either fails.
  bool validatePage() override;

  // The summary as HTML. Values are escaped, so a path or name holding "&" or
  // "<" shows as typed. The proxy password shows as one "*" per character.
  static QString summary_html(const Options& options);

  Options& options;
  ConsoleLogger& logger;
  QLabel* summaryLabel;
  QTextEdit* summaryText;

 private:
  platform::Context context_;
};

}  // namespace velmor
