/*
 * Lets the user choose the destination, the temporary directory and, on Windows, the program
 * folder, and carries the choices into the options record. The constructor builds and connects the
 * widgets, `initializePage` fills them from the options on entry, `validatePage` checks and stores
 * them on the way forward, and `cleanupPage` stores them without messages on the way back. While
 * the user types, a silent check decides whether the free-space line is refreshed. The program
 * folder widgets exist only on Windows, so their pointers are tested before use.
 */
#include "gui/destination_page.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "engine/catalogue/product_names.h"
#include "engine/core/formatting.h"
#include "engine/core/run_kind.h"
#include "engine/files/destination_rules.h"
#include "engine/files/disk_space.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/files/program_folder.h"
#include "gui/install_wizard.h"
#include "gui/page_dialogs.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const QString kGrey = QStringLiteral("color: gray");

QLabel* grey_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(kGrey);
  return label;
}

// A line edit with its "Browse" button, and the free-space line below them.
QGridLayout* directory_grid(QGroupBox* box, QLineEdit* edit, QPushButton* browse, QLabel* space) {
  auto* grid = new QGridLayout(box);
  grid->addWidget(edit, 0, 0, 1, 2);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(grey_label(QStringLiteral("Available Space:"), box), 1, 0);
  grid->addWidget(space, 1, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  // Returned so that the caller can add rows from 2 on, as the temporary directory box does for
  // its checkboxes.
  return grid;
}

// Gives the widget back with its own type, so it can be created, named and assigned in one
// expression.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

// `host` is moved into `host_`, so the body must read `host_`; the parameter is no longer usable
// there.
DestinationPage::DestinationPage(Options& options, ConsoleLogger& logger, UninstallHost host,
                                 UninstallParent* uninstall_parent, QWidget* parent)
    : QWizardPage(parent), options(options), logger(logger), host_(std::move(host)), uninstall_parent_(uninstall_parent) {
  setObjectName(QStringLiteral("destination_page"));
  setTitle(QStringLiteral("Select Destination"));
  setSubTitle(QStringLiteral("Specify the software destination directory."));

  DestinationDirGroupBox = named(new QGroupBox(QStringLiteral("Destination Directory:"), this), "DestinationDirGroupBox");
  DestinationDirEdit = named(new QLineEdit(DestinationDirGroupBox), "DestinationDirEdit");
  SelectDestinationDirButton =
      named(new QPushButton(QStringLiteral("Browse"), DestinationDirGroupBox), "SelectDestinationDirButton");
  DestinationDirDiskSpace = named(grey_label(QString(), DestinationDirGroupBox), "DestinationDirDiskSpace");
  directory_grid(DestinationDirGroupBox, DestinationDirEdit, SelectDestinationDirButton, DestinationDirDiskSpace);

  TemporaryDirGroupBox = named(new QGroupBox(QStringLiteral("Temporary Directory for installation files:"), this),
                               "TemporaryDirGroupBox");
  TemporaryDirEdit = named(new QLineEdit(TemporaryDirGroupBox), "TemporaryDirEdit");
  TemporaryDirSelectButton =
      named(new QPushButton(QStringLiteral("Browse"), TemporaryDirGroupBox), "TemporaryDirSelectButton");
  TemporaryDirDiskSpace = named(grey_label(QString(), TemporaryDirGroupBox), "TemporaryDirDiskSpace");
  RemoveTempFilesCheckbox = named(
      new QCheckBox(QStringLiteral("Remove saved installation files after completion."), TemporaryDirGroupBox),
      "RemoveTempFilesCheckbox");
  DownloadOnlyCheckbox =
      named(new QCheckBox(QStringLiteral("Download only and install later."), TemporaryDirGroupBox),
            "DownloadOnlyCheckbox");
  QGridLayout* temp_grid =
      directory_grid(TemporaryDirGroupBox, TemporaryDirEdit, TemporaryDirSelectButton, TemporaryDirDiskSpace);
  temp_grid->addWidget(RemoveTempFilesCheckbox, 2, 0, 1, 3);
  temp_grid->addWidget(DownloadOnlyCheckbox, 3, 0, 1, 3);

  auto* layout = new QGridLayout(this);
  layout->addWidget(DestinationDirGroupBox, 0, 0);
  layout->addWidget(TemporaryDirGroupBox, 1, 0);

  if (windows()) {
    // Kept for `validatePage`, which measures the typed folder against it. `context.os` is used
    // without a test, so a host for Windows has to supply it.
    all_users_program_dir = host_.context.os->special_folder("AllUsersPrograms").value_or("");
    ProgramFolderGroupBox = named(new QGroupBox(QStringLiteral("Program Folder"), this), "ProgramFolderGroupBox");
    ProgramFolderEdit = named(new QLineEdit(ProgramFolderGroupBox), "ProgramFolderEdit");
    ProgramFolderListWidget = named(new QListWidget(ProgramFolderGroupBox), "ProgramFolderListWidget");
    ProgramFolderListWidget->setMinimumHeight(20);
    for (const std::string& folder : get_existing_program_folders(*host_.context.os))
      ProgramFolderListWidget->addItem(qs(folder));
    auto* folder_layout = new QVBoxLayout(ProgramFolderGroupBox);
    folder_layout->addWidget(new QLabel(QStringLiteral("Specify the Program Folder:"), ProgramFolderGroupBox));
    folder_layout->addWidget(ProgramFolderEdit);
    folder_layout->addWidget(new QLabel(QStringLiteral("Existing Folders:"), ProgramFolderGroupBox));
    folder_layout->addWidget(ProgramFolderListWidget, 1);
    layout->addWidget(ProgramFolderGroupBox, 2, 0);
    connect(ProgramFolderListWidget, &QListWidget::itemDoubleClicked, this, &DestinationPage::on_program_list_selected);
  }
  // The boxes fill rows 0 to 2 at most; the empty row 3 takes the spare height and keeps them at
  // the top.
  layout->setRowStretch(3, 1);

  // `textChanged` also fires when code changes the text, so filling a field in `initializePage`
  // runs these handlers too.
  connect(DestinationDirEdit, &QLineEdit::textChanged, this, &DestinationPage::on_finished_editing_destination_dir);
  connect(TemporaryDirEdit, &QLineEdit::textChanged, this, &DestinationPage::on_finished_editing_temporary_dir);
  connect(SelectDestinationDirButton, &QPushButton::clicked, this, &DestinationPage::on_select_destination_dir);
  connect(TemporaryDirSelectButton, &QPushButton::clicked, this, &DestinationPage::on_select_temp_dir);
  connect(DownloadOnlyCheckbox, &QCheckBox::toggled, this, &DestinationPage::on_check_download_only);

  set_page_picture(*this, options.exe_dir, "page_destination.png");
}

bool DestinationPage::windows() const { return is_windows(options.platform); }

std::string DestinationPage::get_destination_dir() const { return default_destination_dir(options, host_.context); }

std::string DestinationPage::get_temporary_dir() const { return default_temporary_dir(options, host_.context); }

// A field that cannot be read as a directory gives an empty text; `validatePage` therefore calls
// this after the check of the same field has passed.
std::string DestinationPage::field(const QLineEdit* edit) const {
  return read_directory_field(edit->text().toStdString(), options.platform).value_or("");
}

void DestinationPage::show_free_space(QLabel* label, const QLineEdit* edit, std::uint64_t space) {
  // Zero means that the caller has no figure, so the space is measured here. With an empty field
  // the label keeps its former text; a figure other than zero is shown as given.
  if (space == 0) {
    if (edit->text().isEmpty()) return;
    space = get_free_disk_space(field(edit), host_.context);
  }
  label->setText(qs(format_bytes(space)));
}

void DestinationPage::set_destination_dir_avail_disk_space(std::uint64_t space) {
  show_free_space(DestinationDirDiskSpace, DestinationDirEdit, space);
}

void DestinationPage::set_temporary_dir_avail_disk_space(std::uint64_t space) {
  show_free_space(TemporaryDirDiskSpace, TemporaryDirEdit, space);
}

bool DestinationPage::check_field(const QLineEdit* edit, bool alert) {
  const PathCheckResult check = check_directory_field(edit->text().toStdString(), options.platform);
  if (check.valid) return true;
  // Callers that react to typing pass false for `alert`, because a half-typed path must not bring
  // up a message box.
  if (alert) refuse(this, options, check.message_key.value_or("relative_path_name"), check.args);
  return false;
}

bool DestinationPage::check_destination_dir(bool alert) { return check_field(DestinationDirEdit, alert); }

bool DestinationPage::check_temporary_dir(bool alert) { return check_field(TemporaryDirEdit, alert); }

bool DestinationPage::check_target_dir(const std::string& dir_type, const std::string& path) {
  // The qualified name reaches the free function, since the bare one would find this member. An
  // unusable result has to carry a message key, which is read below without a fallback.
  const PathCheckResult usable = velmor::check_target_dir(dir_type, path, *host_.context.files);
  return usable.valid || refuse(this, options, *usable.message_key, usable.args);
}

void DestinationPage::on_finished_editing_destination_dir() {
  // Runs on text changes, not just at the end of editing. For a path that is not valid yet, the
  // last figure stays on show.
  if (check_destination_dir(false)) set_destination_dir_avail_disk_space();
}

void DestinationPage::on_finished_editing_temporary_dir() {
  if (check_temporary_dir(false)) set_temporary_dir_avail_disk_space();
}

std::string DestinationPage::choose_directory(const QLineEdit* edit, const QString& title) {
  // A field that cannot be read as a directory leaves the start to the dialog. A cancelled dialog
  // returns an empty text, which the callers take as no change.
  const auto start = read_directory_field(edit->text().toStdString(), options.platform);
  const QString chosen = QFileDialog::getExistingDirectory(this, title, start ? qs(*start) : QString(),
                                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  return chosen.toStdString();
}

void DestinationPage::on_select_destination_dir() {
  const std::string chosen = choose_directory(DestinationDirEdit, QStringLiteral("Select Installation Directory"));
  if (chosen.empty()) return;
  DestinationDirEdit->setText(qs(chosen));
  // Choosing the directory already in the field emits no `textChanged`, so the figure is refreshed
  // explicitly.
  set_destination_dir_avail_disk_space();
}

void DestinationPage::on_select_temp_dir() {
  const std::string chosen =
      choose_directory(TemporaryDirEdit, QStringLiteral("Select Temporary Directory for Installation files"));
  if (chosen.empty()) return;
  TemporaryDirEdit->setText(qs(chosen));
  set_temporary_dir_avail_disk_space();
}

void DestinationPage::on_program_list_selected(QListWidgetItem* item) {
  if (item != nullptr && ProgramFolderEdit != nullptr) ProgramFolderEdit->setText(item->text());
}

void DestinationPage::on_check_download_only(bool checked) {
  // Clearing the checkbox does not enable the destination in update mode. The temporary directory
  // stays enabled in both states, because a download-only run still needs it.
  DestinationDirGroupBox->setEnabled(!checked && !options.update_mode);
  RemoveTempFilesCheckbox->setEnabled(!checked);
  if (ProgramFolderGroupBox != nullptr) ProgramFolderGroupBox->setEnabled(!checked);
}

void DestinationPage::initializePage() {
  // A local install uses no temporary directory here: the box is hidden, and `validatePage` and
  // `cleanupPage` leave `temp_dir` alone.
  if (options.local_install) {
    TemporaryDirGroupBox->hide();
    DestinationDirGroupBox->setEnabled(true);
    if (ProgramFolderGroupBox != nullptr) ProgramFolderGroupBox->setEnabled(true);
  } else {
    DestinationDirEdit->setEnabled(!options.update_mode);
    TemporaryDirGroupBox->show();
    TemporaryDirEdit->setText(qs(get_temporary_dir()));
    set_temporary_dir_avail_disk_space();
    RemoveTempFilesCheckbox->setChecked(options.remove_temp);
    // Download-only is chosen anew on every entry.
    DownloadOnlyCheckbox->setChecked(false);
    // `setChecked` emits `toggled` only when the state changes, so a checkbox that was already
    // clear needs this call to set the enabled states.
    on_check_download_only(false);
  }
  if (ProgramFolderGroupBox != nullptr) {
    if (is_dvd_devices(options) || is_standalone_devices(options) || options.update_mode) {
      // The box is only hidden: its edit still exists, and `validatePage` reads it except in
      // update mode.
      ProgramFolderGroupBox->hide();
    } else {
      ProgramFolderGroupBox->show();
      ProgramFolderEdit->setText(qs(get_program_folder_name(options, *host_.context.os)));
    }
  }
  DestinationDirEdit->setText(qs(get_destination_dir()));
  set_destination_dir_avail_disk_space();
  if (options.test_mode)
    if (auto* installer = qobject_cast<InstallWizard*>(wizard())) installer->start_test_driver(*this, "destination_page");
}

// Reads the destination from `options.target_dir`, so `validatePage` has to store it before
// calling. Without a catalogue the message names the product by its key.
bool DestinationPage::check_lumetra_bin(const std::string& product) {
  const std::string name = options.doc != nullptr ? product_display_name(*options.doc, product) : product;
  const PathCheckResult check =
      velmor::check_lumetra_bin(options.target_dir.value_or(""), name, options.platform, *host_.context.files);
  if (check.valid) return true;
  return refuse(this, options, check.message_key.value_or("lumetra_bin_dir_not_exist"), check.args);
}

// Returning false keeps the wizard on this page. The program folder comes first, then the
// checkboxes, the temporary directory, the destination and the checks on what the destination
// holds. Options stored before a failing step keep their new values until the next attempt writes
// them again.
bool DestinationPage::validatePage() {
  if (windows() && !options.update_mode && ProgramFolderEdit != nullptr) {
    const std::string folder = ProgramFolderEdit->text().toStdString();
    options.program_folder = folder;
    if (!program_folder_fits(all_users_program_dir, folder))
      return refuse(this, options, "exceed_program_folder_path_limit", {folder});
  }
  options.remove_temp = RemoveTempFilesCheckbox->isChecked();
  options.download_only = DownloadOnlyCheckbox->isChecked();

  if (!options.local_install) {
    // The form of the path is checked first and the directory itself after it, so the second check
    // gets a text that could be read.
    if (!check_temporary_dir(true)) return false;
    const std::string typed = field(TemporaryDirEdit);
    if (!check_target_dir("temporary", typed)) return false;
    // The files go to a directory derived from the typed one, and `installer_dir` follows it, as
    // it does in `start_download`.
    options.temp_dir = download_dir_below(typed, options);
    options.installer_dir = options.temp_dir;
  }
  if (options.download_only) {
    // Overrides the checkbox, which is disabled but may still be ticked: removing the files would
    // delete the whole result of a download-only run.
    options.remove_temp = false;
    // The destination box is disabled for such a run, so the download directory stands in as the
    // target and the destination checks below are skipped.
    options.target_dir = options.temp_dir;
    return true;
  }

  if (!check_destination_dir(true)) return false;
  const std::string destination = field(DestinationDirEdit);
  if (!check_target_dir("destination", destination)) return false;
  // Stored before the checks below, because `check_lumetra_bin` takes the directory from the
  // options.
  options.target_dir = destination;

  if (!options.update_mode) {
    const bool devices_run = is_dvd_devices(options) || is_standalone_devices(options);
    // A devices run skips the uninstall step but still goes through the product checks after it.
    // For other runs a false answer from the wrapper keeps the user on this page.
    if (!devices_run) {
      UninstallerWrapper wrapper(options, destination, logger, nullptr, FrontEnd::wizard, uninstall_parent_, host_);
      if (!wrapper.run_gui_uninstall(true)) return false;
    }
    if ((options.standalone || is_dvd_devices(options)) && !options.install.empty()) {
      // The first product of the selection decides which checks apply; later ones are not looked
      // at.
      const std::string& product = options.install.front();
      const bool devices = product == "devices" || product == "devices_free";
      // For "sylvar" and "orvikeds" this is the whole check, while the two devices products must
      // also pass the shell check below. Another first product passes without either.
      if ((devices || product == "sylvar" || product == "orvikeds") && !check_lumetra_bin(product)) return false;
      if (devices) {
        const std::string shell = join_install_path(options.platform, destination, get_lumetra_shell_exe(options.platform));
        if (!host_.context.files->is_regular_file(shell))
          return refuse(this, options, "lumetra_shell_not_exist", {destination});
      }
    }
  }
  return true;
}

// Runs when the user goes back. Nothing is refused here, so a wrong entry cannot block the way: a
// directory that cannot be read leaves the earlier option in place. The temporary directory is
// stored as typed, without the derived download directory, and the download-only choice is not
// stored because it is cleared on entry.
void DestinationPage::cleanupPage() {
  if (auto destination = read_directory_field(DestinationDirEdit->text().toStdString(), options.platform))
    options.target_dir = *destination;
  if (!options.local_install) {
    if (auto temp = read_directory_field(TemporaryDirEdit->text().toStdString(), options.platform))
      options.temp_dir = *temp;
    options.remove_temp = RemoveTempFilesCheckbox->isChecked();
  }
  if (ProgramFolderEdit != nullptr) options.program_folder = ProgramFolderEdit->text().toStdString();
}

}  // namespace velmor
