/*
 * Runs the wizard page that installs packages already on disk, adding its own rules to what it
 * inherits from DownloadAndInstallPage. The inherited page supplies the work, the tree model and
 * the widgets; the overrides here adjust the work host, the tree and the shortcut boxes. Result
 * marks reach the tree through update_summary_view, which finds rows by their displayed text. At
 * the end start_finishing_sequence fixes the outcome from the work's flags, starts the follow-up
 * steps of the installed products, reports, and removes the download cache last.
 */
#include "gui/install_page.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "engine/core/message_catalogue.h"
#include "engine/files/file_utils.h"
#include "engine/files/platform_facts.h"
#include "engine/finishing/finishing_rules.h"
#include "engine/platform/remove_tree.h"
#include "engine/sylvar/sylvar_setup_run.h"
#include "gui/finish_steps.h"
#include "gui/gui_common.h"
#include "gui/page_picture.h"
#include "gui/wizard_user_interface.h"

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The busy notice of the library step: a window-modal progress dialog without a
// cancel button.
class PrereqDialogFrontEnd : public PrereqFrontEnd {
 public:
  PrereqDialogFrontEnd(QWidget* parent, const Options& options) : parent_(parent), options_(options) {}

  void show_busy(const std::string& text) override {
    // The range 0 to 0 makes Qt draw a moving bar without a percentage. The dialog has a Qt parent
    // as well as this unique_ptr; deleting it through the pointer also takes it off the parent's
    // list, so it is freed once.
    dialog_ = std::make_unique<QProgressDialog>(qs(text), QString(), 0, 0, parent_);
    dialog_->setObjectName(QStringLiteral("prereqDialog"));
    dialog_->setWindowTitle(QString::fromLatin1(INSTALLER_NAME));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setCancelButton(nullptr);
    dialog_->setMinimumDuration(0);
    dialog_->show();
  }
  void set_busy_value(int value) override {
    if (dialog_) dialog_->setValue(value);
  }
  void close_busy() override {
    if (dialog_) dialog_->close();
    dialog_.reset();
  }
  void wait_a_second() override { wait_with_events(std::chrono::seconds(1)); }
  void message(const std::string& key, const std::vector<std::string>& args) override {
    show_catalogue_message(parent_, options_, key, args);
  }

 private:
  QWidget* parent_;
  const Options& options_;
  std::unique_ptr<QProgressDialog> dialog_;
};

// Searching from position 0 backwards can only match at the start, so this is a prefix test:
// "travik_a" passes, "my_travik_a" does not.
bool is_simulator(const InstallSelectionEntry& entry) { return entry.product.rfind("travik_", 0) == 0; }

}  // namespace

InstallPage::InstallPage(Options& options, ConsoleLogger& logger, QWidget* parent, WatchesFactory watches,
                         platform::Context context, FinishingServices finishing, PrereqChildFactory prereq_child)
    // Nothing to download here: the work gets no download records, and the web
    // installer is made only when a report needs it.
    : DownloadAndInstallPage(options, logger, parent, std::move(watches), [](PackageWorkHost&) {}, context,
                             std::move(finishing)),
      context_(std::move(context)),
      prereq_child_(std::move(prereq_child)) {
  setObjectName(QStringLiteral("install_page"));
  if (!finishing_.matlab_setup) {
    // Inside the lambda a bare `options` would name the constructor's parameter, which is not
    // captured, hence `this->options`. A setup passed in by the caller is kept and this one is not
    // installed.
    finishing_.matlab_setup = [this](InstallSelectionEntry& entry) {
      if (!ui_) ui_ = std::make_unique<WizardUserInterface>(this, this->options);
      SylvarSetupEnvironment environment{context_, *ui_};
      return is_windows(this->options.platform)
                 ? run_sylvar_windows_setup(this->options, entry, environment, SetupFlavour::install_page)
                 : run_sylvar_linux_setup(this->options, environment, SetupFlavour::install_page);
    };
  }
}

void InstallPage::initializePage() {
  // Read before the base call, which may create the work. On a second entry the work already
  // exists and the box is left as it is.
  const bool entered = work() != nullptr;
  DownloadAndInstallPage::initializePage();
  if (entered) return;
  // Offered for the main tool in every run this page serves.
  for (const InstallSelectionEntry& entry : options.install_dict)
    if (is_main_tool(entry)) startToolCheck->setVisible(true);
}

void InstallPage::configure_work(PackageWorkHost& host) { host.per_file_commands = true; }

void InstallPage::build_tree() {
  // The base builds the model, so the heading can only be replaced after it.
  DownloadAndInstallPage::build_tree();
  model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Components"));
}

void InstallPage::add_shortcut_boxes() {
  if (options.download_only) return;
  // The box receives the entry's index in install_dict, not its own number: if only the second of
  // three entries wants a shortcut, the single box gets j = 1. The group is made visible only once
  // it has a box.
  for (std::size_t j = 0; j < options.install_dict.size(); ++j) {
    const InstallSelectionEntry& entry = options.install_dict[j];
    if (entry.create_shortcut == "None") continue;
    auto* box = new DesktopShortcutCheckBox(options, j, *this, shortcutGroup);
    box->setText(qs(entry.title));
    shortcutGroup->layout()->addWidget(box);
    shortcutBoxes.push_back(box);
    shortcutGroup->setVisible(true);
  }
}

// Puts the result icon on the first row whose text equals `name` and returns 1, or 0 when no row
// matches. A product with children is matched through its children only, never by its own text.
// The caller's column is ignored: with three columns the mark goes to index 2.
int InstallPage::update_summary_view(const std::string& name, bool status, int /*column*/) {
  const QString text = qs(name);
  const int column = model->columnCount() - 1;  // install marks: the "Installed" column
  const QIcon icon(picture_path(options.exe_dir, status ? "checker.png" : "failed.png"));
  for (int row = 0; row < model->rowCount(); ++row) {
    QStandardItem* product = model->item(row, 0);
    QStandardItem* cell = nullptr;
    if (product->hasChildren()) {
      for (int i = 0; i < product->rowCount() && !cell; ++i)
        if (product->child(i, 0)->text() == text) cell = product->child(i, column);
    } else if (product->text() == text) {
      cell = model->item(row, column);
    }
    // Also taken when the matching row has no item in the last column; the search then moves on to
    // the next product.
    if (cell == nullptr) continue;
    cell->setIcon(icon);
    cell->setData(status, Qt::UserRole);
    return 1;
  }
  return 0;
}

bool InstallPage::install_travik_prereq_libs(LogFile* log, const std::string& product_key) {
  // The key itself serves as the title when no entry carries it.
  std::string title = product_key;
  for (const InstallSelectionEntry& entry : options.install_dict)
    if (entry.product == product_key) title = entry.title;
  std::unique_ptr<PrereqChild> child = prereq_child_ ? prereq_child_() : make_process_prereq_child(context_);
  PrereqDialogFrontEnd front_end(this, options);
  // The `velmor::` qualifier is needed because this method hides the free function of the same
  // name. The child and the front end are locals, so they last exactly as long as this call.
  return velmor::install_travik_prereq_libs(options, logger, log, product_key, title, context_, *child, front_end);
}

void InstallPage::start_finishing_sequence() {
  drain_events();  // everything the thread said before it ended
  statusLabel->setText(QStringLiteral("Finishing installation ..."));
  // Paints the label at once, because the steps below keep the window's thread busy before it gets
  // back to its event loop.
  statusLabel->repaint();
  if (finishing_.inspect) finishing_.inspect();
  spinner->stop();
  if (percentageLabel) percentageLabel->clear();
  work()->flags.current_progress = -1;
  if (cancelButton) cancelButton->setEnabled(false);
  LogFile::Opened opened = LogFile::open(work()->log_path());
  // A borrowed pointer: `opened` owns the file and has to stay in scope until the last use of
  // `log` below.
  LogFile* log = opened.file.get();
  if (progressBar) progressBar->setValue(100);
  spinner->setVisible(false);
  // An interim text; each of the three ends below replaces it with its own.
  statusLabel->setText(QStringLiteral("Completed."));

  const bool failed = work()->flags.failed_install;
  const FinishingEnd end = options.download_only ? FinishingEnd::downloads_complete
                           : failed              ? FinishingEnd::install_failed
                                                 : FinishingEnd::install_succeeded;
  setSubTitle(qs(finished_subtitle(end)));
  if (options.download_only) {
    // The download page fetched everything; nothing is installed.
    statusLabel->setText(qs(finishing_status(FinishingEnd::downloads_complete)));
    show_catalogue_message(this, options, "download_completed",
                           {download_cache_dir(options), download_only_hint(options)});
    // Returning here keeps the fetched files, since the cache removal at the bottom is not
    // reached. The reports and is_install_complete are skipped too.
    return;
  }

  for (InstallSelectionEntry& entry : options.install_dict) {
    if (is_main_tool(entry)) {
      startToolCheck->setChecked(true);
      startToolCheck->setEnabled(true);
      if (!failed && !options.test_mode) launch_quenlo_dialog(log);
    } else if (is_simulator(entry) && is_windows(options.platform) && !failed) {
      // The outcome was fixed in `failed` before the loop, so the result of this step does not
      // change what is reported.
      install_travik_prereq_libs(log, entry.product);
    } else if (entry.product == "sylvar") {
      if (!failed && options.matlab_dir.has_value() && !options.mock_install && finishing_.matlab_setup)
        finishing_.matlab_setup(entry);
    }
  }
  // Set after a failed run as well, so it says that the sequence got this far, not that the
  // installation succeeded.
  options.is_install_complete = true;

  if (!failed) {
    statusLabel->setText(qs(finishing_status(FinishingEnd::install_succeeded)));
    send_success_report(finishing_, logger, log, work()->install_time, 0);
    const std::string products = options.doc ? completion_product_text(*options.doc, options.install_dict)
                                             : std::string(TAVREL_SOFTWARE);
    show_catalogue_message(this, options, "install_completed", {std::string(INSTALLER_NAME), products, options.version});
  } else {
    statusLabel->setText(qs(finishing_status(FinishingEnd::install_failed)));
    show_installation_failure(this, options, work()->flags.install_error(), logger, log);
    send_failure_report(finishing_, logger, log, work()->flags.install_error());
    shortcutGroup->setEnabled(false);
    // The loop above enabled the box whatever the outcome; a failed run takes that back.
    for (const InstallSelectionEntry& entry : options.install_dict)
      if (is_main_tool(entry)) startToolCheck->setEnabled(false);
  }

  if (!options.local_install && options.remove_temp) {
    // A local installation reads from the user's own directory, so only a downloaded cache is ever
    // removed, and only when remove_temp asks for it.
    const std::string cache = download_cache_dir(options);
    if (remove(cache) != 0) show_catalogue_message(this, options, "remove_temp_installation_file_failed", {cache});
  }
}

}  // namespace velmor
