/*
 * Builds the introduction page and carries the reader's consent on statistics into the shared
 * Options. The constructor lays out the greeting, four help lines and the check box, and leaves
 * the box unticked. When the page is entered in test mode, it asks the wizard to start the test
 * driver on it. The consent is written to the options only when the page is validated, so until
 * then they hold their earlier value.
 */
#include "gui/welcome_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/core/message_catalogue.h"
#include "gui/browser_link.h"
#include "gui/gui_settings.h"
#include "gui/install_wizard.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

const QString kName = QString::fromUtf8(INSTALLER_NAME.data(), static_cast<int>(INSTALLER_NAME.size()));

// Both parts are escaped here, so callers pass plain text. The two-argument arg() fills both
// places in one pass, so a "%2" inside an address is not taken for a place to fill.
QString link(const char* url, const QString& title) {
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromUtf8(url).toHtmlEscaped(), title.toHtmlEscaped());
}

// `html` goes into a rich text label as it stands, so a caller must escape any plain text it adds.
QLabel* link_label(const QString& html, const Options& options, QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("\u00bb ") + html, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::RichText);
  open_links_in_browser(*label, options);
  return label;
}

}  // namespace

WelcomePage::WelcomePage(Options& options, QWidget* parent) : QWizardPage(parent), options(options) {
  setObjectName(QStringLiteral("welcome_page"));
  setTitle(QStringLiteral("Introduction"));
  setSubTitle(QStringLiteral("Welcome to the ") + kName);

  auto* intro = new QLabel(QStringLiteral("The ") + kName +
                               QStringLiteral(" guides you through the process of installing Velmor software."
                                              "\n\nTo continue, click Next."),
                           this);
  intro->setWordWrap(true);

  // The escaped form is for the rich text line below; the titles and the check box use the plain
  // one.
  const QString name = kName.toHtmlEscaped();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addSpacing(8);
  layout->addWidget(link_label(QStringLiteral("For more information about Velmor software, go to the ") +
                                   link(DESIGN_SOFTWARE_SUPPORT_URL, QStringLiteral("Design Software Support")) +
                                   QStringLiteral(" website."),
                               options, this));
  layout->addWidget(link_label(QStringLiteral("For technical support, go to the ") +
                                   link(TECHNICAL_SUPPORT_URL, QString::fromUtf8(TECHNICAL_SUPPORT_URL)) +
                                   QStringLiteral(" website."),
                               options, this));
  layout->addWidget(link_label(QStringLiteral("For online documentation on software installations, click ") +
                                   link(INSTALLATION_HELP_URL, QStringLiteral("here")) + QStringLiteral("."),
                               options, this));
  layout->addWidget(link_label(QStringLiteral("For ") + name + QStringLiteral(" command-line options, click ") +
                                   link(COMMAND_LINE_HELP_URL, QStringLiteral("here")) + QStringLiteral("."),
                               options, this));
  // The stretch takes up the spare height and so keeps the check box at the bottom of the page.
  layout->addStretch(1);

  reportInstallationCheck = new QCheckBox(
      QStringLiteral("Allow ") + kName + QStringLiteral(" to report statistics to Velmor to improve quality."), this);
  reportInstallationCheck->setObjectName(QStringLiteral("reportInstallationCheck"));
  // Reporting is opt-in: without a click, validatePage() stores false.
  reportInstallationCheck->setChecked(false);
  layout->addWidget(reportInstallationCheck);

  set_page_picture(*this, options.exe_dir, "page_welcome.png");
}

void WelcomePage::initializePage() {
  if (!options.test_mode) return;
  // If the page sits in another kind of wizard, or in none, the cast gives null and no driver
  // starts.
  if (auto* installer = qobject_cast<InstallWizard*>(wizard())) installer->start_test_driver(*this, "welcome_page");
}

bool WelcomePage::validatePage() {
  options.allow_feedback = reportInstallationCheck->isChecked();
  return true;
}

}  // namespace velmor
