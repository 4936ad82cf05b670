#pragma once

#include <QWizardPage>

#include <chrono>
#include <list>
#include <memory>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/platform/context.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace velmor {

// Where the product installers come from: a local directory of installation
// files, or the maker's server, optionally through an HTTP proxy. The source
// and proxy choices follow the page into the options record; a network choice
// tests the connection and fetches the installer catalogue before moving on.
class InstallerSetupPage : public QWizardPage {
  Q_OBJECT

 public:
  // `doc` is the shipped installer catalogue; `new_downloader` adds the proxy
  // authentication choice of the libcurl downloader. `context` is the machine the
  // source directory and the web installer look at.
  InstallerSetupPage(Options& options, const Parser* doc, bool new_downloader,
                     const platform::Context& context = platform::machine(), QWidget* parent = nullptr);

  void initializePage() override;
  // Writes the choices into the options record as it answers.
  bool isComplete() const override;
  bool validatePage() override;
  int nextId() const override;
  // Going back keeps what the user typed.
  void cleanupPage() override {}

  // Prefill from the command line and the installation record; the password is
  // never filled in from them.
  void set_proxy_settings();

  Options& options;
  const Parser* doc;
  bool new_downloader;
  // One of the ten steps the busy notice of the connection test is held for.
  std::chrono::milliseconds busy_step{200};

  QRadioButton* localInstRadioButton;
  QGroupBox* localInstGroupbox;
  QLineEdit* installerDirEdit;
  QRadioButton* webInstRadioButton;
  QGroupBox* webInstGroupbox;
  QRadioButton* noProxyRadioButton;
  QRadioButton* manualProxyRadioButton;
  QGroupBox* proxySettingGroupbox;
  QLineEdit* proxyHostEdit;
  QLineEdit* proxyPortEdit;
  QLineEdit* proxyUserEdit;
  QLineEdit* proxyPassEdit;
  // With `new_downloader` only; null otherwise.
  QRadioButton* basicProxyRadioButton = nullptr;
  QRadioButton* digestProxyRadioButton = nullptr;
  QRadioButton* ntlmProxyRadioButton = nullptr;

 public slots:
  void on_setup_type_changed();
  void on_proxy_settings_changed();
  void on_fields_changed();
  void on_finished_editing_installer_dir();
  void on_browse();

 private:
  bool validate_local();
  bool validate_network();

  const platform::Context& context_;
  // Catalogues fetched from the server; the options record points at the last.
  std::list<Parser> fetched_;
};

}  // namespace velmor
