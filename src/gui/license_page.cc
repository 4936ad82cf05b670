/*
 * Shows the licence text above an agreement box and ties the wizard's way forward to that box. The
 * constructor reads the text once and leaves the box clear; each click emits completeChanged, on
 * which the wizard asks isComplete again. In test mode initializePage hands the page to the
 * wizard's test driver.
 */
#include "gui/license_page.h"

#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <filesystem>

#include "gui/install_wizard.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

// The agreement text, read as UTF-8; the fallback text when it cannot be read.
QString read_license(const std::string& exe_dir) {
  QFile file(QString::fromStdString((std::filesystem::path(exe_dir) / "license.txt").string()));
  if (!file.open(QIODevice::ReadOnly)) return QString::fromUtf8(LicensePage::MISSING_LICENSE_TEXT);
  const QByteArray bytes = file.readAll();
  // readAll returns the bytes it got even when reading fails part way, so the error state is
  // checked afterwards; otherwise a cut-off agreement could be shown as the whole one.
  if (file.error() != QFileDevice::NoError) return QString::fromUtf8(LicensePage::MISSING_LICENSE_TEXT);
  return QString::fromUtf8(bytes);
}

}  // namespace

LicensePage::LicensePage(Options& options, QWidget* parent) : QWizardPage(parent), options(options) {
  setObjectName(QStringLiteral("license_page"));
  setTitle(QStringLiteral("End User License Agreement"));
  setSubTitle(QStringLiteral(
      "To continue installing the software, you must agree to the terms of the software license agreement below."));

  licenseText = new QPlainTextEdit(this);
  licenseText->setObjectName(QStringLiteral("licenseText"));
  licenseText->setReadOnly(true);
  licenseText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  licenseText->setPlainText(read_license(options.exe_dir));

  agreementCheck = new QCheckBox(QStringLiteral("I agree to the terms of the license agreement."), this);
  agreementCheck->setObjectName(QStringLiteral("agreementCheck"));
  agreementCheck->setChecked(false);
  // clicked is emitted for clicks but not for setChecked, so code that sets the box directly must
  // emit completeChanged itself.
  connect(agreementCheck, &QCheckBox::clicked, this, &LicensePage::on_agreement_check);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(licenseText, 1);
  layout->addWidget(agreementCheck);

  set_page_picture(*this, options.exe_dir, "page_license.png");
}

void LicensePage::initializePage() {
  if (!options.test_mode) return;
  // The cast gives null when the page is not inside an InstallWizard, and then no driver starts.
  if (auto* installer = qobject_cast<InstallWizard*>(wizard())) installer->start_test_driver(*this, "license_page");
}

void LicensePage::on_agreement_check() { emit completeChanged(); }

bool LicensePage::isComplete() const { return agreementCheck->isChecked(); }

bool LicensePage::validatePage() { return agreementCheck->isChecked(); }

}  // namespace velmor
