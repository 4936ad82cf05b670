/*
 * Lets the user choose between a local source directory and a download, with or without a proxy,
 * and carries that choice into the shared options. The constructor builds the widgets and fills
 * them from the options; from then on the signals only adjust which boxes are enabled and make the
 * wizard ask isComplete again. isComplete does the writing back, so the options follow the widgets
 * even before Next is pressed. validatePage then checks the chosen source, and for a download it
 * also fetches the catalogue that later pages read through options.doc.
 */
#include "gui/installer_setup_page.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cctype>
#include <future>

#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/install/installer_source_check.h"
#include "engine/platform/environment.h"
#include "engine/util/text_util.h"
#include "engine/web/downloader_tool.h"
#include "engine/web/web_installer.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/page_dialogs.h"
#include "gui/page_flow.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* description(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// Runs `work` on a worker thread while the window keeps painting, and returns
// its result. The worker touches no widget.
template <typename Work>
auto off_the_window_thread(Work work) {
  // launch::async forces a real thread. With a deferred task wait_for would never report ready and
  // the loop below would not end.
  auto result = std::async(std::launch::async, std::move(work));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    wait_with_events(std::chrono::milliseconds(20));
  // get() also rethrows whatever the worker threw, which is how an InstallationError from the
  // worker reaches the catch blocks in validate_network.
  return result.get();
}

}  // namespace

InstallerSetupPage::InstallerSetupPage(Options& options, const Parser* doc, bool new_downloader,
                                       const platform::Context& context, QWidget* parent)
    : QWizardPage(parent), options(options), doc(doc), new_downloader(new_downloader), context_(context) {
  setObjectName(QStringLiteral("installer_setup_page"));
  setTitle(QStringLiteral("Installer Setup"));
  setSubTitle(QStringLiteral("Select the location of the installation files."));
  const QString name = QString::fromUtf8(INSTALLER_NAME.data(), static_cast<int>(INSTALLER_NAME.size()));

  localInstRadioButton =
      named(new QRadioButton(QStringLiteral("Specify the Installation Files Directory"), this), "localInstRadioButton");
  localInstGroupbox = named(new QGroupBox(this), "localInstGroupbox");
  installerDirEdit = named(new QLineEdit(localInstGroupbox), "installerDirEdit");
  auto* browse = new QPushButton(QStringLiteral("Browse"), localInstGroupbox);
  auto* local_layout = new QGridLayout(localInstGroupbox);
  local_layout->addWidget(new QLabel(QStringLiteral("Installer Source Directory:"), localInstGroupbox), 0, 0, 1, 2);
  local_layout->addWidget(installerDirEdit, 1, 0);
  local_layout->addWidget(browse, 1, 1);

  webInstRadioButton = named(new QRadioButton(QStringLiteral("Download Installation Files from the Internet"), this),
                             "webInstRadioButton");
  webInstGroupbox = named(new QGroupBox(this), "webInstGroupbox");
  noProxyRadioButton = named(new QRadioButton(QStringLiteral("No proxy (recommended)"), webInstGroupbox), "noProxyRadioButton");
  manualProxyRadioButton =
      named(new QRadioButton(QStringLiteral("Manual proxy configuration"), webInstGroupbox), "manualProxyRadioButton");
  proxySettingGroupbox = named(new QGroupBox(webInstGroupbox), "proxySettingGroupbox");
  proxyHostEdit = named(new QLineEdit(proxySettingGroupbox), "proxyHostEdit");
  proxyPortEdit = named(new QLineEdit(proxySettingGroupbox), "proxyPortEdit");
  proxyPortEdit->setFixedWidth(50);
  // Digits only; the range is checked on Next.
  proxyPortEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), proxyPortEdit));
  proxyUserEdit = named(new QLineEdit(proxySettingGroupbox), "proxyUserEdit");
  proxyPassEdit = named(new QLineEdit(proxySettingGroupbox), "proxyPassEdit");
  proxyPassEdit->setEchoMode(QLineEdit::Password);
  auto* proxy_grid = new QGridLayout(proxySettingGroupbox);
  proxy_grid->addWidget(new QLabel(QStringLiteral("Web Proxy:"), proxySettingGroupbox), 0, 0);
  proxy_grid->addWidget(proxyHostEdit, 0, 1);
  proxy_grid->addWidget(new QLabel(QStringLiteral("Port:"), proxySettingGroupbox), 0, 2);
  proxy_grid->addWidget(proxyPortEdit, 0, 3);
  proxy_grid->addWidget(new QLabel(QStringLiteral("Username:"), proxySettingGroupbox), 1, 0);
  proxy_grid->addWidget(proxyUserEdit, 1, 1);
  proxy_grid->addWidget(new QLabel(QStringLiteral("Password:"), proxySettingGroupbox), 2, 0);
  proxy_grid->addWidget(proxyPassEdit, 2, 1);
  if (new_downloader) {
    // These three share a parent, so Qt makes them exclusive without a button group. They are
    // created only for the new downloader, and every later use has to stay behind the same flag.
    basicProxyRadioButton = named(new QRadioButton(QStringLiteral("Basic"), proxySettingGroupbox), "basicProxyRadioButton");
    digestProxyRadioButton = named(new QRadioButton(QStringLiteral("Digest"), proxySettingGroupbox), "digestProxyRadioButton");
    ntlmProxyRadioButton = named(new QRadioButton(QStringLiteral("NTLM"), proxySettingGroupbox), "ntlmProxyRadioButton");
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(basicProxyRadioButton);
    kinds->addWidget(digestProxyRadioButton);
    kinds->addWidget(ntlmProxyRadioButton);
    kinds->addStretch(1);
    proxy_grid->addLayout(kinds, 3, 1, 1, 3);
  }
  auto* web_layout = new QVBoxLayout(webInstGroupbox);
  web_layout->addWidget(new QLabel(QStringLiteral("Specify how you are connected to the Internet:"), webInstGroupbox));
  web_layout->addWidget(noProxyRadioButton);
  web_layout->addWidget(manualProxyRadioButton);
  web_layout->addWidget(proxySettingGroupbox);

  // The two choices are exclusive although their buttons sit in different boxes.
  auto* source = new QButtonGroup(this);
  source->addButton(localInstRadioButton);
  source->addButton(webInstRadioButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(localInstRadioButton);
  layout->addWidget(description(QStringLiteral("Select this option if you want the ") + name +
                                    QStringLiteral(" to retrieve installation files from your hard disk or local network."),
                                this));
  layout->addWidget(localInstGroupbox);
  layout->addSpacing(40);
  layout->addWidget(webInstRadioButton);
  layout->addWidget(description(QStringLiteral("Select this option if you want the Velmor Installer to retrieve "
                                               "installation files from the Internet."),
                                this));
  layout->addWidget(webInstGroupbox);
  layout->addStretch(1);

  registerField(QStringLiteral("installer_dir"), installerDirEdit);
  registerField(QStringLiteral("proxy_host"), proxyHostEdit);
  registerField(QStringLiteral("proxy_port"), proxyPortEdit);
  registerField(QStringLiteral("proxy_user"), proxyUserEdit);
  registerField(QStringLiteral("proxy_pass"), proxyPassEdit);

  // Runs before the connections below, so filling the widgets triggers none of the page's slots.
  // It calls on_setup_type_changed itself at the end to bring the boxes into line.
  set_proxy_settings();

  connect(localInstRadioButton, &QRadioButton::toggled, this, &InstallerSetupPage::on_setup_type_changed);
  connect(webInstRadioButton, &QRadioButton::toggled, this, &InstallerSetupPage::on_setup_type_changed);
  connect(noProxyRadioButton, &QRadioButton::toggled, this, &InstallerSetupPage::on_proxy_settings_changed);
  connect(manualProxyRadioButton, &QRadioButton::toggled, this, &InstallerSetupPage::on_proxy_settings_changed);
  // The proxy fields report when editing ends, while the directory below reports every change of
  // its text, so Next reacts there as the user types.
  for (QLineEdit* edit : {proxyHostEdit, proxyPortEdit, proxyUserEdit, proxyPassEdit})
    connect(edit, &QLineEdit::editingFinished, this, &InstallerSetupPage::on_fields_changed);
  connect(installerDirEdit, &QLineEdit::textChanged, this, &InstallerSetupPage::on_finished_editing_installer_dir);
  connect(browse, &QPushButton::clicked, this, &InstallerSetupPage::on_browse);

  set_page_picture(*this, options.exe_dir, "page_proxy.png");
}

void InstallerSetupPage::set_proxy_settings() {
  // An installation made from a local source is modified from that source again.
  if (opens_on_local_source(options)) {
    localInstRadioButton->setChecked(true);
    // Relies on opens_on_local_source being true only when installer_dir holds a value.
    installerDirEdit->setText(qs(*options.installer_dir));
  } else {
    webInstRadioButton->setChecked(true);
  }
  if (options.proxyhost) {
    manualProxyRadioButton->setChecked(true);
    std::string value = *options.proxyhost;
    if (value.rfind("http://", 0) == 0) value.erase(0, 7);
    const std::size_t colon = value.find(':');
    proxyHostEdit->setText(qs(value.substr(0, colon)));
    proxyPortEdit->setText(colon == std::string::npos ? QString() : qs(value.substr(colon + 1)));
    // The password stays in the options record and is never shown again.
    if (options.proxyuser && options.proxypass) {
      proxyUserEdit->setText(qs(*options.proxyuser));
      // Only a placeholder, so the box's text is still empty. isComplete takes an empty password
      // box to mean that the stored password is kept.
      proxyPassEdit->setPlaceholderText(QStringLiteral("(unchanged)"));
    }
  } else {
    noProxyRadioButton->setChecked(true);
  }
  if (new_downloader) {
    // NTLM wins if both flags are set, and basic is the choice when neither is.
    QRadioButton* kind = options.proxy_type_ntlm     ? ntlmProxyRadioButton
                         : options.proxy_type_digest ? digestProxyRadioButton
                                                     : basicProxyRadioButton;
    kind->setChecked(true);
  }
  on_setup_type_changed();
}

// Enables the box of the chosen source and disables the other. One click toggles both radio
// buttons and so runs this twice, which does no harm because it only derives state from the
// buttons.
void InstallerSetupPage::on_setup_type_changed() {
  const bool local = localInstRadioButton->isChecked();
  localInstGroupbox->setEnabled(local);
  webInstGroupbox->setEnabled(!local);
  on_proxy_settings_changed();
  emit completeChanged();
}

void InstallerSetupPage::on_proxy_settings_changed() {
  // This box lies inside webInstGroupbox. While that one is disabled, Qt keeps this one disabled
  // too, so the local choice needs no test here.
  proxySettingGroupbox->setEnabled(manualProxyRadioButton->isChecked());
}

void InstallerSetupPage::on_fields_changed() { emit completeChanged(); }

void InstallerSetupPage::on_finished_editing_installer_dir() { emit completeChanged(); }

void InstallerSetupPage::on_browse() {
  // The dialog opens at the directory last stored in the options, not at the text now in the box.
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Select Installer Directory"), options.installer_dir ? qs(*options.installer_dir) : QString(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly);
  // An empty result means the dialog was cancelled, and the typed text stays. Setting a new text
  // fires textChanged, which refreshes Next.
  if (!chosen.isEmpty()) installerDirEdit->setText(chosen);
}

void InstallerSetupPage::initializePage() {
  // Makes the wizard call isComplete on each entry, which also writes the current choices into the
  // options again.
  emit completeChanged();
  if (options.test_mode)
    if (auto* installer = qobject_cast<InstallWizard*>(wizard()))
      installer->start_test_driver(*this, "installer_setup_page");
}

// Tells the wizard whether Next may be enabled, and stores the choices as a side effect; `options`
// is a reference, so a const method can write through it. It may run many times, so it must stay
// cheap and repeatable. The download choice is complete with any field contents, because
// validate_network does the checking.
bool InstallerSetupPage::isComplete() const {
  if (localInstRadioButton->isChecked()) {
    options.local_install = true;
    // Trailing blanks are dropped only for this test, so a box holding nothing but spaces counts
    // as empty. The directory itself is stored in validate_local.
    std::string dir = installerDirEdit->text().toStdString();
    while (!dir.empty() && std::isspace(static_cast<unsigned char>(dir.back()))) dir.pop_back();
    return !dir.empty();
  }
  if (!webInstRadioButton->isChecked()) return false;
  options.local_install = false;
  if (manualProxyRadioButton->isChecked()) {
    // An empty port box means 80: host "proxy" is stored as "proxy:80". set_proxy_settings splits
    // the same form again.
    const QString port = proxyPortEdit->text().isEmpty() ? QStringLiteral("80") : proxyPortEdit->text();
    options.proxyhost = (proxyHostEdit->text() + QLatin1Char(':') + port).toStdString();
    // Empty user and password boxes leave the stored values alone instead of clearing them.
    // Choosing no proxy is what clears them, in the branch below.
    if (!proxyUserEdit->text().isEmpty()) options.proxyuser = proxyUserEdit->text().toStdString();
    if (!proxyPassEdit->text().isEmpty()) options.proxypass = proxyPassEdit->text().toStdString();
    if (new_downloader)
      options.proxytype = ntlmProxyRadioButton->isChecked()     ? "ntlm"
                          : digestProxyRadioButton->isChecked() ? "digest"
                                                                : "basic";
  } else {
    options.proxyhost.reset();
    options.proxyuser.reset();
    options.proxypass.reset();
    options.proxytype.reset();
  }
  return true;
}

bool InstallerSetupPage::validatePage() {
  // More than a repeated test: switching between no proxy and manual proxy emits no
  // completeChanged, so this call brings the options up to date before they are used.
  if (!isComplete()) return false;
  return localInstRadioButton->isChecked() ? validate_local() : validate_network();
}

bool InstallerSetupPage::validate_local() {
  // An earlier pass through the download choice may have pointed options.doc at a fetched
  // catalogue; the local choice returns to the one the page was given.
  options.doc = doc;
  const std::string dir(trim(installerDirEdit->text().toStdString()));
  // The literal is two backslashes, so on Windows a path such as \\server\share is refused before
  // the directory is looked at.
  if (is_windows(options.platform) && dir.rfind("\\\\", 0) == 0) return refuse(this, options, "invalid_unc_path", {dir});
  const PathCheckResult source = check_installer_source_dir(dir, options.platform, *context_.files);
  if (!source.valid) return refuse(this, options, *source.message_key, source.args);
  // Stored only after the checks, so a refused directory never replaces the previous one.
  options.installer_dir = dir;
  return true;
}

bool InstallerSetupPage::validate_network() {
  // A port the downloader cannot use is named here, before any connection.
  const std::string port = proxyPortEdit->text().toStdString();
  if (manualProxyRadioButton->isChecked() && !port.empty() && !is_valid_proxy_port(port))
    return refuse(this, options, "invalid_proxy_port", {port});
  // With this switch set, the catalogue fetch below is skipped as well and options.doc keeps its
  // present value.
  if (environment_switch(context_.environment, "VINST_SKIP_NET_CHECK")) return true;

  // Declared outside the block because the same object fetches the catalogue once the busy notice
  // has gone.
  std::unique_ptr<WebInstaller> web;
  std::pair<bool, std::string> connection{false, std::string()};
  {
    ProgressDialog busy(this, std::string(INSTALLER_NAME), "Please wait while checking internet connection...");
    // Called before and after the check, so that even an instant answer leaves the notice up for
    // ten busy steps instead of a flicker.
    const auto hold = [this] {
      for (int step = 0; step < 5; ++step) wait_with_events(busy_step);
    };
    hold();
    try {
      InstallerHost host;
      host.context = context_;
      host.exe_dir = options.exe_dir;
      web = std::make_unique<WebInstaller>(options, std::move(host));
      connection = off_the_window_thread([&web] { return web->check_connection(); });
    } catch (const InstallationError& e) {
      // Turned into an ordinary failed result, so the second hold and the closing of the notice
      // still happen before the message appears.
      connection = {false, e.error()};
    }
    hold();
    busy.cancel();
  }
  if (!connection.first) return refuse(this, options, "connection_failed", {connection.second});

  try {
    // The lambda returns an address because returning the catalogue itself would copy it. The
    // address is not used; the call is made so that web->install_xml is filled for the move below.
    off_the_window_thread([&web] { return &web->get_install_xml(); });
    // The catalogue outlives the web installer: the pages after this one read it.
    fetched_.push_back(std::move(*web->install_xml));
    options.doc = &fetched_.back();
  } catch (const InstallationError& e) {
    // A failed fetch is shown, but the page still lets the user go on, with options.doc as it was
    // before.
    show_and_wait(this, options, "retrieve_xml_failed", {e.error()});
  }
  return true;
}

int InstallerSetupPage::nextId() const { return next_after_installer_setup(options); }

}  // namespace velmor
