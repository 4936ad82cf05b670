/*
 * Lets the user choose how MATLAB is set up and turns that choice into options for the later
 * set-up. The first `initializePage` searches the machine and checks a radio button, whose
 * `toggled` signal makes `on_selection_changed` enable the matching inputs. On Windows the
 * supported releases must be read before the search, which takes them as input. `validatePage`
 * gathers the state of the widgets, leaves the judgement to `decide_sylvar_next`, and writes the
 * options only when that decision lets the page go.
 */
#include "gui/sylvar_setup_page.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "engine/files/platform_facts.h"
#include "engine/platform/remove_tree.h"
#include "engine/sylvar/sylvar_page_rules.h"
#include "gui/install_wizard.h"
#include "gui/page_dialogs.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString open_directory_dialog(QWidget* parent, const QString& title, const QString& start,
                              QFileDialog::Options dialog_options) {
  return QFileDialog::getExistingDirectory(parent, title, start, dialog_options);
}

}  // namespace

SylvarSetupPage::SylvarSetupPage(Options& options, const platform::Context& context, QWidget* parent)
    : QWizardPage(parent), options(options), choose_directory(open_directory_dialog), context_(context) {
  setObjectName(QStringLiteral("sylvar_setup_page"));
  setTitle(QString::asprintf("Sylvar %s Setup", options.version.c_str()));
  setSubTitle(QStringLiteral("Specify the location of your MATLAB installation."));

  noMatlabRadioButton = new QRadioButton(QStringLiteral("Skip MATLAB setup."), this);
  noMatlabRadioButton->setObjectName(QStringLiteral("noMatlabRadioButton"));
  installedMatlabRadioButton = new QRadioButton(
      windows() ? QStringLiteral("To install Sylvar shortcuts, select one or more MATLAB installations \n"
                                 "from the list below:")
                : QStringLiteral("Use the MATLAB version found on your system."),
      this);
  installedMatlabRadioButton->setObjectName(QStringLiteral("installedMatlabRadioButton"));
  matlabListWidget = new QListWidget(this);
  matlabListWidget->setObjectName(QStringLiteral("matlabListWidget"));
  matlabListWidget->setMinimumHeight(5);
  // Several installations can be picked at once, each click switching one row on or off.
  matlabListWidget->setSelectionMode(QAbstractItemView::MultiSelection);
  chooseMatlabRadioButton = new QRadioButton(this);
  chooseMatlabRadioButton->setObjectName(QStringLiteral("chooseMatlabRadioButton"));
  matlabDirEdit = new QLineEdit(this);
  matlabDirEdit->setObjectName(QStringLiteral("matlabDirEdit"));
  browseButton = new QPushButton(QStringLiteral("Browse"), this);
  browseButton->setObjectName(QStringLiteral("browseButton"));

  auto* layout = new QGridLayout(this);
  // The long texts may reach over the Browse button's column, so the page needs
  // no more width than its longest text.
  layout->addWidget(noMatlabRadioButton, 0, 0, 1, 2);
  layout->addWidget(installedMatlabRadioButton, 1, 0, 1, 2);
  layout->addWidget(matlabListWidget, 2, 0);
  layout->addWidget(chooseMatlabRadioButton, 3, 0, 1, 2);
  layout->addWidget(matlabDirEdit, 4, 0);
  layout->addWidget(browseButton, 4, 1);

  // The buttons share a parent and are therefore exclusive. No button is checked yet; the first
  // `initializePage` does that, and these connections must exist by then so that the inputs are
  // enabled to match.
  for (QRadioButton* radio : {noMatlabRadioButton, installedMatlabRadioButton, chooseMatlabRadioButton})
    connect(radio, &QRadioButton::toggled, this, &SylvarSetupPage::on_selection_changed);

  set_page_picture(*this, options.exe_dir, "page_components.png");
}

// Goes by the platform named in the options, not by the system the program was built for.
bool SylvarSetupPage::windows() const { return is_windows(options.platform); }

// Without a catalogue, or with no releases in it, both the version list and the default base
// version stay as they were. The releases are appended, so a second call would list them twice;
// the `initialized` flag in `initializePage` keeps it to one call there.
void SylvarSetupPage::get_supported_matlab_version_from_xml() {
  if (options.doc == nullptr) return;
  SupportedMatlabReleases supported = get_supported_matlab_releases(*options.doc);
  if (supported.releases.empty()) return;
  options.matlab_version.insert(options.matlab_version.end(), supported.releases.begin(), supported.releases.end());
  matlab_base_version = supported.base_version;
}

bool SylvarSetupPage::checkMatlabPath(const std::string& path) const {
  return check_matlab_path(*context_.files, options.platform, path);
}

std::pair<bool, std::vector<FoundMatlab>> SylvarSetupPage::getWindowsMatlabPath() const {
  std::vector<FoundMatlab> found = find_windows_matlab(context_, options.matlab_version);
  // Taken while `found` still holds its entries, because the next line moves the list away.
  const bool any = !found.empty();
  return {any, std::move(found)};
}

std::pair<bool, std::string> SylvarSetupPage::getLinuxMatlabPath() const {
  const std::optional<std::string> script = find_linux_matlab_script(context_, options.platform);
  return {script.has_value(), script.value_or("")};
}

void SylvarSetupPage::list_windows_matlab() {
  // Must run before the search, which looks for the releases in `options.matlab_version`.
  get_supported_matlab_version_from_xml();
  const auto [found, installations] = getWindowsMatlabPath();
  // With nothing found, the radio button is disabled too, so the user cannot switch the list with
  // its placeholder row back on. The directory option becomes the preset.
  if (!found) {
    installedMatlabRadioButton->setEnabled(false);
    matlabListWidget->addItem(QStringLiteral("Cannot find a version of MATLAB"));
    matlabListWidget->setEnabled(false);
    chooseMatlabRadioButton->setChecked(true);
    return;
  }
  installedMatlabRadioButton->setChecked(true);
  for (const auto& [label, dir] : matlab_list_entries(installations)) {
    auto* item = new QListWidgetItem(QString::asprintf("MATLAB %s (%s)", label.c_str(), dir.c_str()));
    // The directory and the label travel in two item roles, so `validatePage` reads them back
    // exactly and need not take the displayed text apart.
    item->setData(Qt::StatusTipRole, qs(dir));
    item->setData(Qt::WhatsThisRole, qs(label));
    matlabListWidget->addItem(item);
  }
  // Makes the first row current for the keyboard without selecting it; the selection stays empty
  // until the user picks a row.
  matlabListWidget->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

void SylvarSetupPage::initializePage() {
  // The search and the Browse connection happen once. Repeating them on a later entry would add
  // the rows again and open the dialog twice for one click, and the preset would override the
  // user's choice.
  if (!initialized) {
    if (windows()) {
      list_windows_matlab();
    } else {
      if (getLinuxMatlabPath().first) {
        installedMatlabRadioButton->setChecked(true);
      } else {
        installedMatlabRadioButton->setEnabled(false);
        chooseMatlabRadioButton->setChecked(true);
      }
      // The list serves only the Windows search; elsewhere the radio button alone stands for the
      // script that was found.
      matlabListWidget->hide();
    }
    connect(browseButton, &QPushButton::clicked, this, &SylvarSetupPage::on_browse);
    initialized = true;
  }
  // Set after the search, because on Windows that may have replaced `matlab_base_version` with the
  // catalogue's value.
  chooseMatlabRadioButton->setText(
      QString::asprintf("Specify other MATLAB installation directory.\n(Only versions from %s and above are supported)",
                        matlab_base_version.c_str()));
  if (options.test_mode)
    if (auto* installer = qobject_cast<InstallWizard*>(wizard()))
      installer->start_test_driver(*this, "sylvar_setup_page");
}

// Reads the buttons' state instead of the signal's argument. One switch fires `toggled` for both
// the old and the new button, and the last call leaves the inputs right in either order.
void SylvarSetupPage::on_selection_changed() {
  const bool installed = installedMatlabRadioButton->isChecked();
  const bool other = chooseMatlabRadioButton->isChecked();
  matlabListWidget->setEnabled(installed);
  matlabDirEdit->setEnabled(other);
  browseButton->setEnabled(other);
}

void SylvarSetupPage::on_browse() {
  const QString chosen =
      choose_directory(this, QStringLiteral("Select MATLAB Directory"), matlabDirEdit->text(),
                       QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly);
  // A cancelled dialog returns an empty text, and the directory typed so far is kept.
  if (!chosen.isEmpty()) matlabDirEdit->setText(chosen);
}

bool SylvarSetupPage::validatePage() {
  SylvarPageInput input;
  if (noMatlabRadioButton->isChecked())
    input.choice = MatlabChoice::skip;
  else if (installedMatlabRadioButton->isChecked())
    input.choice = MatlabChoice::installed;
  else
    input.choice = MatlabChoice::other_directory;
  // The selected rows and the typed directory are passed on whichever option is checked; `choice`
  // tells the decision which one the user meant.
  for (const QListWidgetItem* item : matlabListWidget->selectedItems())
    input.selected.emplace_back(item->data(Qt::WhatsThisRole).toString().toStdString(),
                                item->data(Qt::StatusTipRole).toString().toStdString());
  input.typed_dir = matlabDirEdit->text().toStdString();

  const SylvarPageDecision decision = decide_sylvar_next(input, context_, options.platform);
  // Returns before anything is stored, so a refused choice leaves `matlab_dir` and `matlab_script`
  // at their former values.
  if (decision.stays()) return refuse(this, options, *decision.message_key, decision.args);
  options.matlab_dir = decision.matlab_dir;
  if (!windows()) options.matlab_script = decision.matlab_script;
  // The question comes after the options are stored and does not hold the page back: "no" keeps
  // the startup script, and the wizard moves on either way.
  if (const auto& question = decision.startup_question)
    if (ask_yes(this, options, "matlab_startup_script", {question->home}))
      velmor::remove(context_.files->host_path(question->script));
  return true;
}

}  // namespace velmor
