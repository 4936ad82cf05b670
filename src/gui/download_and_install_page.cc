/*
 * Builds the installation page of the wizard, starts the package work and shows its progress, then
 * runs the closing steps. The work runs on its own threads and reaches the widgets only through an
 * event queue: a posted event wakes drain_events in the page's thread, which updates labels,
 * summary tree and percentage. completeChanged makes the wizard call isComplete, which moves the
 * bar, asks about a retry and, once the work is complete, joins it and starts the finishing
 * sequence a single time. That sequence picks an end (failed download, downloads only, or an
 * installation that succeeded or failed), and validatePage later carries out what the user left
 * ticked. The work object exists only after initializePage, so methods that can be called earlier
 * test for it.
 */
#include "gui/download_and_install_page.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/finishing/finish_actions.h"
#include "engine/finishing/finishing_rules.h"
#include "engine/inspect/inspector.h"
#include "engine/install/registration.h"
#include "engine/package_work/monitor_watches.h"
#include "engine/sylvar/sylvar_setup_run.h"
#include "engine/util/text_util.h"
#include "engine/web/web_installer.h"
#include "gui/browser_link.h"
#include "gui/finish_steps.h"
#include "gui/gui_common.h"
#include "gui/page_picture.h"
#include "gui/wizard_user_interface.h"

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The suffix of the text is the only sign that something is already present: a title or package
// name ending in "installed" gets an italic name and "Skip" cells.
bool ends_with_installed(const std::string& text) { return text.ends_with("installed"); }

// A status cell: empty, vertically centred, not editable; "Skip" in italics for
// what is installed already.
QStandardItem* status_cell(bool skip) {
  auto* cell = new QStandardItem(skip ? QStringLiteral("Skip") : QString());
  cell->setEditable(false);
  cell->setTextAlignment(Qt::AlignVCenter);
  if (skip) {
    QFont font = cell->font();
    font.setItalic(true);
    cell->setFont(font);
  }
  return cell;
}

QStandardItem* name_item(const std::string& text) {
  auto* item = new QStandardItem(qs(text));
  item->setEditable(false);
  if (ends_with_installed(text)) {
    QFont font = item->font();
    font.setItalic(true);
    item->setFont(font);
  }
  return item;
}

}  // namespace

// The box keeps the index of its entry, not a pointer, and looks the entry up again when the
// shortcut is made. The order of install_dict must therefore not change after the boxes are built.
// An index outside the list throws from at().
DesktopShortcutCheckBox::DesktopShortcutCheckBox(Options& options, std::size_t entry_index,
                                                 DownloadAndInstallPage& page, QWidget* parent)
    : QCheckBox(qs(options.install_dict.at(entry_index).shortcut_title), parent),
      options(options),
      entry_index(entry_index),
      page(page) {
  setObjectName(QStringLiteral("DesktopShortcutCheckBox"));
  // Ticked from the start, so a shortcut is made at Finish unless the user unticks the box.
  setChecked(true);
}

void DesktopShortcutCheckBox::create_shortcut(LogFile* log) {
  create_entry_shortcuts(options, options.install_dict.at(entry_index), page.os_services(), page.logger, log);
}

bool DesktopShortcutCheckBox::create_desktop_shortcut(const std::string& Name, const std::string& TargetPath,
                                                      const std::string& Arguments,
                                                      const std::string& WorkingDirectory) {
  // The namespace is spelled out because the member of the same name hides the free function.
  return velmor::create_desktop_shortcut(page.os_services(), options.platform, Name, TargetPath, Arguments,
                                         WorkingDirectory);
}

// Only creates the widgets and stores the services; no work starts before initializePage. Exactly
// one of percentageLabel and progressBar is created, depending on no_progress_bar, so every later
// use of either tests the pointer first.
DownloadAndInstallPage::DownloadAndInstallPage(Options& options, ConsoleLogger& logger, QWidget* parent,
                                               WatchesFactory watches, HostSetup host_setup,
                                               platform::Context context, FinishingServices finishing)
    : QWizardPage(parent),
      options(options),
      logger(logger),
      watches_factory_(std::move(watches)),
      host_setup_(std::move(host_setup)),
      context_(std::move(context)),
      finishing_(std::move(finishing)) {
  setObjectName(QStringLiteral("download_and_install_page"));
  setTitle(QStringLiteral("Installation"));
  setSubTitle(QStringLiteral("Please wait while the Velmor software is installed."));

  spinner = new BusySpinner(this);
  spinner->setObjectName(QStringLiteral("spinner"));
  statusLabel = new QLabel(this);
  statusLabel->setObjectName(QStringLiteral("statusLabel"));
  auto* status_line = new QHBoxLayout;
  status_line->addWidget(spinner);
  status_line->addWidget(statusLabel, 1);
  if (options.no_progress_bar) {
    percentageLabel = new QLabel(this);
    percentageLabel->setObjectName(QStringLiteral("percentageLabel"));
    status_line->addWidget(percentageLabel);
  } else {
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
  }

  model = new QStandardItemModel(this);
  summaryView = new QTreeView(this);
  summaryView->setObjectName(QStringLiteral("summaryView"));
  summaryView->setModel(model);
  summaryView->setEditTriggers(QAbstractItemView::NoEditTriggers);

  startToolCheck = new QCheckBox(qs(format_message_text("Start Lumetra %s", {options.version})), this);
  startToolCheck->setObjectName(QStringLiteral("startToolCheck"));
  startToolCheck->setTristate(false);
  // Stays hidden until initializePage finds a main tool that may be offered, and disabled until
  // finish_installation enables it.
  startToolCheck->setEnabled(false);
  startToolCheck->setVisible(false);

  shortcutGroup = new QGroupBox(QStringLiteral("Create Desktop Shortcuts"), this);
  shortcutGroup->setObjectName(QStringLiteral("shortcutGroup"));
  shortcutLayout = new QVBoxLayout(shortcutGroup);
  shortcutGroup->setVisible(false);

  feedbackLabel = new QLabel(this);
  feedbackLabel->setObjectName(QStringLiteral("feedbackLabel"));
  feedbackLabel->setTextFormat(Qt::RichText);
  open_links_in_browser(*feedbackLabel, options);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(status_line);
  if (progressBar) layout->addWidget(progressBar);
  layout->addWidget(summaryView, 1);
  layout->addWidget(startToolCheck);
  layout->addWidget(shortcutGroup);
  layout->addWidget(feedbackLabel);

  set_page_picture(*this, options.exe_dir, "page_installation.png");
}

DownloadAndInstallPage::~DownloadAndInstallPage() {
  // A page closed while its work runs (the wizard was cancelled) must not leave a
  // thread behind that posts into a queue that is gone. A finished page kills
  // nothing: what Finish started (the main tool) outlives the wizard.
  if (work_) {
    // Cancelling comes before the join, which would otherwise wait for work nobody wants any more.
    // Members are destroyed after this body, so the join also ends the threads before the queue,
    // watches and web installer they use disappear.
    if (!work_->flags.is_complete) work_->on_cancel();
    work_->join();
  }
}

void DownloadAndInstallPage::initializePage() {
  // The page is entered once per run; its work is never started a second time.
  if (work_) return;
  if (options.doc) {
    // Without a feedback address the label stays empty. Address and picture path are escaped
    // because the label is rich text, where an "&" or a quote in either could break the markup.
    const std::optional<std::string> feedback = options.doc->get_feedback_url();
    if (feedback && !feedback->empty())
      feedbackLabel->setText(QStringLiteral("<a href=\"%1\"><img src=\"%2\"> Rate your installation experience</a>")
                                 .arg(qs(*feedback).toHtmlEscaped(), picture_path(options.exe_dir, "feedback.png").toHtmlEscaped()));
  }
  build_tree();
  add_shortcut_boxes();
  for (const InstallSelectionEntry& entry : options.install_dict)
    if (is_main_tool(entry) && start_tool_offered(options)) startToolCheck->setVisible(true);
  summaryView->expandAll();
  for (int column = 0; column < model->columnCount(); ++column) summaryView->resizeColumnToContents(column);
  // Replaces the width just fitted for the first status column, whose cells are mostly empty at
  // this point.
  summaryView->setColumnWidth(1, 80);

  cancelButton = replace_cancel_button(wizard());

  // The column used for marks that arrive with a negative column: "Downloaded" in a network run,
  // "Installed" in a local one.
  model_column_count = 1;
  QPointer<DownloadAndInstallPage> self(this);
  // The wake-up may come from a work thread, so it touches no widget and only queues a call to
  // drain_events in the page's own thread. The guarded pointer turns a wake-up after the page's
  // destruction into nothing.
  queue_ = std::make_unique<WorkEventQueue>([self] {
    if (self) QMetaObject::invokeMethod(self.data(), "drain_events", Qt::QueuedConnection);
  });
  PackageWorkHost host;
  host.options = &options;
  host.logger = &logger;
  host.events = queue_.get();
  host.context = context_;
  // A supplied host setup takes the place of the web installer altogether; web_ then stays null
  // here, as it does for a local installation.
  if (host_setup_) {
    host_setup_(host);
  } else if (!options.local_install) {
    // A web installer that cannot be made does not stop the page from opening. Its error text is
    // kept and thrown from download_packages, so the failure surfaces in the download step like
    // other download errors.
    std::string failure;
    try {
      InstallerHost installer_host;
      installer_host.context = context_;
      installer_host.exe_dir = options.exe_dir;
      web_ = std::make_shared<WebInstaller>(options, std::move(installer_host));
      host.lumetra_dl = web_->lumetra_dl();
    } catch (const InstallationError& e) {
      failure = e.error();
    }
    // Only the download thread uses the web installer from here on.
    WebInstaller* web = web_.get();
    // The lambdas hold plain pointers: web_ keeps the installer alive, and options belongs to the
    // caller and must outlive the work.
    const Options* opts = &options;
    host.download_packages = [web, failure, opts] {
      if (web == nullptr) throw InstallationError(failure);
      return web->get_download_packages(*opts->doc);
    };
    host.ping = [web, opts](const std::string& product) {
      if (web) web->ping_webtrends_url(*opts->doc, product);
    };
  }
  // Made after the web installer because the default watches receive it; they get null when there
  // is none.
  watches_ = watches_factory_ ? watches_factory_(*queue_)
                              : make_monitor_watches(options, logger, *queue_, context_, web_.get());
  host.watches = watches_.get();
  fill_default_services();
  // Runs after the host has been filled and before it is moved into the work, so this is the last
  // point at which the host can be adjusted.
  configure_work(host);
  work_ = std::make_unique<PackageWork>(std::move(host));
  spinner->setVisible(true);
  spinner->start();
  if (progressBar && !options.download_only) progressBar->setValue(0);
  // Started last: from here on events can arrive, and they need the tree, component_map and
  // services set up above.
  work_->start();

  if (options.test_mode && test_driver_key())
    if (auto* installer = qobject_cast<InstallWizard*>(wizard())) installer->start_test_driver(*this, test_driver_key());
}

// Creates one row per selected entry and records in component_map where each package's cells are.
// An entry with several packages gets a child row for each and no status cells of its own. For
// example, the third package of the second entry is stored as {1, 0, 2, 0}: product row 1, package
// row 2.
void DownloadAndInstallPage::build_tree() {
  component_map.clear();
  // Clearing the model also drops its columns and headers, which is why both are set again below.
  // A network run has columns 0 to 2, a local one only 0 and 1.
  model->clear();
  const bool network = !options.local_install;
  QStringList headers{QStringLiteral("Products")};
  if (network) headers << QStringLiteral("Downloaded");
  headers << QStringLiteral("Installed");
  model->setColumnCount(static_cast<int>(headers.size()));
  model->setHorizontalHeaderLabels(headers);

  for (std::size_t j = 0; j < options.install_dict.size(); ++j) {
    const InstallSelectionEntry& entry = options.install_dict[j];
    const int row = static_cast<int>(j);
    QList<QStandardItem*> product_row{name_item(entry.title)};
    const bool several = entry.packages_name.size() > 1;
    if (!several) {
      const bool skip = ends_with_installed(entry.title);
      if (network) product_row << status_cell(skip);
      product_row << status_cell(skip);
      // A single package is marked on the product row itself. An entry without packages gets a row
      // but no map entry, so no mark can reach it.
      if (!entry.packages_name.empty()) component_map[entry.packages_name[0]] = {row, 0, 0, 0};
    }
    model->appendRow(product_row);
    if (!several) continue;
    for (std::size_t i = 0; i < entry.packages_name.size(); ++i) {
      const std::string& name = entry.packages_name[i];
      const bool skip = ends_with_installed(name);
      QList<QStandardItem*> package_row{name_item(name)};
      if (network) package_row << status_cell(skip);
      package_row << status_cell(skip);
      product_row[0]->appendRow(package_row);
      component_map[name] = {row, 0, static_cast<int>(i), 0};
    }
  }
}

void DownloadAndInstallPage::add_shortcut_boxes() {
  // Neither a download-only run nor a service pack offers shortcuts; an empty service pack text
  // counts as none.
  const bool service_pack = options.is_service_pack && !options.is_service_pack->empty();
  if (options.download_only || service_pack) return;
  for (std::size_t j = 0; j < options.install_dict.size(); ++j) {
    const InstallSelectionEntry& entry = options.install_dict[j];
    // On Windows a "sylvar" entry gets a box when a matlab directory is set, even if its
    // create_shortcut is "None".
    const bool matlab_shortcut = entry.product == "sylvar" && is_windows(options.platform) && options.matlab_dir.has_value();
    if (entry.create_shortcut == "None" && !matlab_shortcut) continue;
    auto* box = new DesktopShortcutCheckBox(options, j, *this, shortcutGroup);
    shortcutLayout->addWidget(box);
    shortcutBoxes.push_back(box);
    shortcutGroup->setVisible(true);
  }
}

// Puts the done or failed icon in the cell of one package and returns 1, or 0 when the name or the
// cell is unknown, so marks for packages outside the tree are ignored. With the position {1, 0, 2,
// 0} and column 2, the product is item(1, 0) and, as it has children, the cell is its child(2, 2).
int DownloadAndInstallPage::update_summary_view(const std::string& name, bool status, int column) {
  const auto found = component_map.find(name);
  if (found == component_map.end()) return 0;
  if (column < 0) column = model_column_count;
  const Position& position = found->second;
  const QIcon icon(picture_path(options.exe_dir, status ? "checker.png" : "failed.png"));
  QStandardItem* product = model->item(position[PRODUCT_ROW], position[PRODUCT_COL]);
  if (product == nullptr) return 0;
  // Having children tells the two layouts of build_tree apart: status cells are in the package's
  // child row, or in the product row when there is just one package.
  QStandardItem* cell = product->hasChildren() ? product->child(position[PACKAGE_ROW], column)
                                               : model->item(position[PRODUCT_ROW], column);
  if (cell == nullptr) return 0;
  cell->setIcon(icon);
  cell->setData(status, Qt::UserRole);  // done or failed, for readers without eyes
  return 1;
}

// Only the label changes here. The bar follows when completeChanged makes the wizard call
// isComplete, which reads current_progress_.
void DownloadAndInstallPage::show_percentage(int value) {
  current_progress_ = value;
  if (percentageLabel) percentageLabel->setText(QString::number(value) + QStringLiteral("%"));
}

void DownloadAndInstallPage::drain_events() {
  if (!queue_) return;
  // Events wait in one line for every drain: a completeness change can finish the
  // page from inside this loop, and the finishing drains what is left first, so
  // no older event is applied after the final state is shown.
  for (WorkEvent& event : queue_->take_all()) pending_.push_back(std::move(event));
  while (!pending_.empty()) {
    const WorkEvent event = std::move(pending_.front());
    // The event is taken out of the line before it is handled, because handling it can re-enter
    // this method through isComplete and must not meet the same event again.
    pending_.pop_front();
    switch (event.kind) {
      case WorkEvent::Kind::status:
        statusLabel->setText(qs(event.text));
        break;
      case WorkEvent::Kind::percentage:
        show_percentage(event.value);
        emit completeChanged();
        break;
      case WorkEvent::Kind::mark:
        update_summary_view(event.text, event.ok, event.value);
        break;
      case WorkEvent::Kind::message:
        // Shown without waiting: the box stays until the user closes it.
        (new MessageDialogBox(this, options, event.text, event.args))->setAttribute(Qt::WA_DeleteOnClose);
        break;
      case WorkEvent::Kind::repaint:
        repaint();
        break;
      case WorkEvent::Kind::completeness:
        emit completeChanged();
        break;
    }
  }
}

// More than a query, despite the const: it moves the bar, may open the retry question, joins the
// finished work and starts the finishing sequence, hence the const_cast. The wizard calls it on
// each completeChanged, so every step must bear being reached repeatedly.
bool DownloadAndInstallPage::isComplete() const {
  auto* self = const_cast<DownloadAndInstallPage*>(this);
  if (!work_) return false;
  WorkFlags& flags = work_->flags;
  if (flags.terminate_install) return false;
  if (!flags.is_complete && current_progress_ >= 0 && progressBar) progressBar->setValue(current_progress_);
  if (held_) return false;  // neither a retry question nor the end while the cancel question is open
  // Taking the request clears it before the dialog opens, so nested calls during the question do
  // not ask twice. Any reply other than Yes, including closing the box, declines the retry.
  if (work_->take_retry_request()) {
    MessageDialogBox question(self, options, "retry_download");
    if (question.reply() == QMessageBox::Yes) {
      work_->retry();
    } else {
      work_->decline_retry();
    }
  }
  // The flags are read again here because they may have changed while the retry question was open.
  if (!flags.is_complete || flags.terminate_install) return false;
  work_->join();
  // The exchange sets the flag before the sequence begins. Its dialogs run their own event loops,
  // which can call isComplete again; those calls find the flag set and do not start a second
  // sequence.
  if (!flags.executed.exchange(true)) self->start_finishing_sequence();
  return true;
}

// Fills only the services left empty, so those passed to the constructor are kept.
void DownloadAndInstallPage::fill_default_services() {
  if (!finishing_.inspect) {
    finishing_.inspect = [this] {
      try {
        Inspector inspector(options);
        inspector.inspect();
      } catch (const std::exception& e) {
        // An inspector that throws costs only the diagnostics; the error is logged and finishing
        // goes on.
        logger.debug(std::string("The inspector did not run: ") + e.what());
      }
    };
  }
  if (!finishing_.register_installation) {
    finishing_.register_installation = [this](LogFile* log) {
      // Created on first use and then shared by registration and the matlab setup.
      if (!ui_) ui_ = std::make_unique<WizardUserInterface>(this, options);
      Lureg lureg(options, logger, log, Dialogs::shown, ui_.get(),
                  context_.os->is_64bit() ? SystemWidth::bits64 : SystemWidth::bits32);
      lureg.register_installation();
      lureg.install_jtag_server();
    };
  }
  if (!finishing_.matlab_setup) {
    finishing_.matlab_setup = [this](InstallSelectionEntry& entry) {
      if (!ui_) ui_ = std::make_unique<WizardUserInterface>(this, options);
      SylvarSetupEnvironment environment{context_, *ui_};
      return is_windows(options.platform) ? run_sylvar_windows_setup(options, entry, environment)
                                          : run_sylvar_linux_setup(options, environment);
    };
  }
  // Reports go through the web installer: the network run's, or one made for them.
  const auto reporter = [this]() -> WebInstaller* {
    // If creating the installer fails, the error text is remembered, so later reports return it at
    // once instead of trying again. A network run whose installer could not be made at the start
    // gets one more attempt here.
    if (!web_ && web_error_.empty()) {
      try {
        InstallerHost installer_host;
        installer_host.context = context_;
        installer_host.exe_dir = options.exe_dir;
        web_ = std::make_shared<WebInstaller>(options, std::move(installer_host));
      } catch (const InstallationError& e) {
        web_error_ = e.error();
      }
    }
    return web_.get();
  };
  if (!finishing_.report_success) {
    finishing_.report_success = [this, reporter](std::int64_t install_time, std::int64_t download_time) {
      WebInstaller* web = reporter();
      return web ? web->report_success(options.doc, install_time, download_time) : ReportResult{false, web_error_};
    };
  }
  if (!finishing_.report_failure) {
    finishing_.report_failure = [this, reporter](const std::string& reason) {
      WebInstaller* web = reporter();
      return web ? web->report_failure(options.doc, reason) : ReportResult{false, web_error_};
    };
  }
}

void DownloadAndInstallPage::launch_quenlo_dialog(LogFile* log) {
  velmor::launch_quenlo_dialog(options, *context_.os, logger, log);
}

// Called once by isComplete, after the work has been joined. A failed download and a download-only
// run end here early; only the remaining two ends go on to finish_installation.
void DownloadAndInstallPage::start_finishing_sequence() {
  drain_events();  // everything the threads said before they ended
  statusLabel->setText(QStringLiteral("Finishing installation ..."));
  // Painted at once because the inspection below blocks the event loop, and the new text would
  // otherwise appear only after it.
  statusLabel->repaint();
  if (!options.mock_install) {
    if (QWizard* owner = wizard()) owner->repaint();
    // The diagnostics are collected at the end of every run, successful or not.
    if (finishing_.inspect) finishing_.inspect();
  }
  spinner->stop();
  if (percentageLabel) percentageLabel->clear();
  current_progress_ = -1;
  work_->flags.current_progress = -1;
  if (cancelButton) cancelButton->setEnabled(false);
  // `opened` owns the log file until this method returns; the finishing methods only borrow the
  // pointer and must not keep it.
  LogFile::Opened opened = LogFile::open(work_->log_path());
  LogFile* log = opened.file.get();

  const WorkFlags& flags = work_->flags;
  const FinishingEnd end = finishing_end(options, flags.download_end, flags.failed_install);
  setSubTitle(qs(finished_subtitle(end)));
  // Returns before the bar is set to 100, so a failed download never looks complete.
  if (end == FinishingEnd::download_failed) {
    finish_download_failure(log);
    return;
  }
  if (progressBar) progressBar->setValue(100);
  spinner->setVisible(false);
  statusLabel->setText(QStringLiteral("Completed."));
  if (end == FinishingEnd::downloads_complete) {
    statusLabel->setText(qs(finishing_status(end)));
    show_catalogue_message(this, options, "download_completed",
                           {download_cache_dir(options), download_only_hint(options)});
    return;
  }
  finish_installation(log);
}

void DownloadAndInstallPage::finish_download_failure(LogFile* log) {
  const std::string reason = work_->flags.download_error();
  // The fixed width with word wrap makes a long reason run over several lines instead of
  // stretching the page.
  statusLabel->setFixedWidth(400);
  statusLabel->setWordWrap(true);
  statusLabel->setText(qs(reason));
  shortcutGroup->setEnabled(false);
  send_failure_report(finishing_, logger, log, reason);
  show_catalogue_message(this, options, "download_failed", {download_cache_dir(options)});
}

// Handles both outcomes. Registration, the matlab setup and the quenlo dialog run only after a
// success that was not mocked, while the prerequisite message and the start box are handled either
// way.
void DownloadAndInstallPage::finish_installation(LogFile* log) {
  const bool failed = work_->flags.failed_install;
  if (!failed && !options.mock_install) {
    if (progressBar) progressBar->setValue(100);
    // Neither an update nor a run with skip_lureg registers the installation.
    if (!options.update_mode && !options.skip_lureg && finishing_.register_installation)
      finishing_.register_installation(log);
  }
  if (!work_->install_prereq_libs_result)
    show_catalogue_message(this, options, "critical_message_box", {work_->install_prereq_libs_ret_msg});

  for (InstallSelectionEntry& entry : options.install_dict) {
    if (is_main_tool(entry)) {
      if (start_tool_offered(options)) {
        startToolCheck->setChecked(true);
        startToolCheck->setEnabled(true);
        // Remembered so that the failure branch disables the box only if it was enabled here.
        start_tool_enabled_ = true;
      }
      if (!failed && !options.mock_install && !options.test_mode) launch_quenlo_dialog(log);
    } else if (entry.product == "sylvar") {
      if (!failed && options.matlab_dir.has_value() && !options.mock_install && finishing_.matlab_setup)
        finishing_.matlab_setup(entry);
    }
  }
  // The installation phase is over, whether it succeeded or not.
  options.is_install_complete = true;

  if (failed) {
    statusLabel->setText(qs(finishing_status(FinishingEnd::install_failed)));
    show_installation_failure(this, options, work_->flags.install_error(), logger, log);
    send_failure_report(finishing_, logger, log, work_->flags.install_error());
    // Disabled, not unticked: Finish still does what the boxes say.
    shortcutGroup->setEnabled(false);
    if (start_tool_enabled_) startToolCheck->setEnabled(false);
    return;
  }

  statusLabel->setText(qs(finishing_status(FinishingEnd::install_succeeded)));
  send_success_report(finishing_, logger, log, work_->install_time, work_->download_time);
  // Without a catalogue document the messages name the general software instead of the installed
  // products.
  const std::string products = options.doc ? completion_product_text(*options.doc, options.install_dict)
                                           : std::string(TAVREL_SOFTWARE);
  const std::string installer_name(INSTALLER_NAME);
  // The question about the extracted files takes the place of the completion message, so the user
  // sees one or the other. Yes only sets an option; nothing is deleted here.
  if (asks_to_remove_extracted_files(options)) {
    MessageDialogBox question(this, options, "remove_temp_extracted_dir",
                              {installer_name, products, options.version, extracted_files_dir(options)});
    if (question.reply() == QMessageBox::Yes) options.cleanup_temp_archive_dir = true;
  } else {
    show_catalogue_message(this, options, "install_completed", {installer_name, products, options.version});
  }
  const std::string devices = device_support_message(options);
  if (!devices.empty()) show_catalogue_message(this, options, devices);
}

// Lets the wizard close in every case. Before the finishing sequence has been started there is
// nothing to carry out; afterwards the ticked boxes are collected into one set of choices and run
// together.
bool DownloadAndInstallPage::validatePage() {
  if (!work_ || !work_->flags.executed) return true;
  // Opened again because the handle used by the finishing sequence was closed when that method
  // returned.
  LogFile::Opened opened = LogFile::open(work_->log_path());
  FinishChoices choices;
  choices.start_tool = startToolCheck->isChecked();
  for (DesktopShortcutCheckBox* box : shortcutBoxes)
    if (box->isChecked()) choices.shortcuts.push_back([box](LogFile* log) { box->create_shortcut(log); });
  choices.required_reboot = work_->flags.required_reboot;
  adjust_finish(choices);
  run_finish_actions(this, options, logger, *context_.os, choices, opened.file.get());
  return true;
}

// False before the work has been created, so "not started" and "still running" look the same to
// the caller.
bool DownloadAndInstallPage::work_over() const { return work_ && work_->over(); }

// Used while the cancel question is open. If the work completes meanwhile, isComplete keeps
// returning false, so neither the retry question nor the finishing sequence appears behind it.
void DownloadAndInstallPage::hold_work() {
  held_ = true;
  if (work_) work_->hold();
}

void DownloadAndInstallPage::release_work() {
  // Cleared before the work is released, so that a completeness query following the release is not
  // turned away.
  held_ = false;
  if (work_) work_->release();
}

std::string DownloadAndInstallPage::cancelled_work_text() const {
  if (!work_) return {};
  std::string text;
  for (const std::string& line : cancelled_run_lines(options, work_->started_products()))
    text += (text.empty() ? "" : "\n") + line;
  return text;
}

void DownloadAndInstallPage::on_cancel_button_click() {
  // The cancel question has been answered, so the hold ends here without release_work; the work is
  // told to cancel instead.
  held_ = false;
  spinner->stop();
  if (work_) work_->on_cancel();
}

}  // namespace velmor
