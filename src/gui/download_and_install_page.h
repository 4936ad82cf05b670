#pragma once

#include <QCheckBox>
#include <QWizardPage>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/options.h"
#include "engine/finishing/finishing_services.h"
#include "engine/log/console_logger.h"
#include "engine/package_work/package_work.h"
#include "engine/platform/context.h"
#include "gui/busy_spinner.h"
#include "gui/finish_steps.h"
#include "gui/install_wizard.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTreeView;
class QVBoxLayout;

namespace velmor {

class DownloadAndInstallPage;
class WebInstaller;
class WizardUserInterface;

// A product's "create a desktop shortcut" box on the installation page; its text
// is the entry's shortcut title and it starts ticked.
class DesktopShortcutCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  DesktopShortcutCheckBox(Options& options, std::size_t entry_index, DownloadAndInstallPage& page,
                          QWidget* parent = nullptr);

  // Creates the entry's shortcuts: the desktop shortcuts its MATLAB set-up
  // prepared when it has no shortcut command, otherwise starts each of its
  // shortcut commands. Failures are logged into `log`.
  void create_shortcut(LogFile* log = nullptr);
  // "<Name>.lnk" on the all-users desktop; false when it cannot be made.
  bool create_desktop_shortcut(const std::string& Name, const std::string& TargetPath,
                               const std::string& Arguments, const std::string& WorkingDirectory);

  Options& options;
  const std::size_t entry_index;  // the entry of the install selection
  DownloadAndInstallPage& page;
};

// The page that downloads (network runs) and installs the selected packages. It
// shows a status line, the progress of the current package and a tree of the
// selected products with a mark per package in the "Downloaded" and "Installed"
// columns. The work runs on threads of its own (PackageWork); its events reach
// this page through a queue that the page drains on the window thread, so no
// worker ever touches a widget.
class DownloadAndInstallPage : public QWizardPage, public CancellablePage {
  Q_OBJECT

 public:
  // Index of the product's top-level row, of its item's column, of the package's
  // child row and of the package item's column in a component-map position.
  static constexpr int PRODUCT_ROW = 0;
  static constexpr int PRODUCT_COL = 1;
  static constexpr int PACKAGE_ROW = 2;
  static constexpr int PACKAGE_COL = 3;
  using Position = std::array<int, 4>;

  // Makes the watches of the commands; tests put stand-ins in.
  using WatchesFactory = std::function<std::unique_ptr<CommandWatches>(WorkEvents& events)>;
  // Builds the host of the work (download records, statistics ping); none: the
  // web installer's.
  using HostSetup = std::function<void(PackageWorkHost& host)>;

  DownloadAndInstallPage(Options& options, ConsoleLogger& logger, QWidget* parent = nullptr,
                         WatchesFactory watches = {}, HostSetup host_setup = {},
                         platform::Context context = platform::native_context(),
                         FinishingServices finishing = {});
  ~DownloadAndInstallPage() override;

  void initializePage() override;
  bool isComplete() const override;
  bool validatePage() override;
  void on_cancel_button_click() override;
  bool work_over() const override;
  void hold_work() override;
  void release_work() override;
  std::string cancelled_work_text() const override;

  // Sets the mark of the package `name` in `column` (the current mark column when
  // negative): "checker.png" when `status`, else "failed.png". Returns 1 when a
  // mark was set, 0 for a name that is not in the tree.
  virtual int update_summary_view(const std::string& name, bool status = true, int column = -1);

  // The work of the page; none before the page is entered.
  PackageWork* work() const { return work_.get(); }

  // The services of the machine (program starts, shortcuts, restart).
  platform::OsServices& os_services() const { return *context_.os; }
  // The services the finishing calls; empty ones the page fills with the real
  // inspector, registration and reports when it is entered. The MATLAB set-up
  // stays as handed in: none, nothing runs.
  FinishingServices& finishing_services() { return finishing_; }

  // Starts the usage-feedback tool (not waited for).
  void launch_quenlo_dialog(LogFile* log);

  Options& options;
  ConsoleLogger& logger;

  BusySpinner* spinner;  // turns while the work runs
  QLabel* statusLabel;
  QLabel* percentageLabel = nullptr;  // only with no_progress_bar
  QProgressBar* progressBar = nullptr;  // absent with no_progress_bar
  QTreeView* summaryView;
  QStandardItemModel* model;
  QCheckBox* startToolCheck;
  QGroupBox* shortcutGroup;
  QLabel* feedbackLabel;
  QPushButton* cancelButton = nullptr;
  std::vector<DesktopShortcutCheckBox*> shortcutBoxes;
  std::map<std::string, Position> component_map;
  int model_column_count = 1;  // mark column of the window's own marks

 public slots:
  // Applies, in order, every event the work has posted so far.
  void drain_events();

 protected:
  virtual void build_tree();
  virtual void add_shortcut_boxes();
  // Fills in what a page built on this one does differently in the work.
  virtual void configure_work(PackageWorkHost& /*host*/) {}
  // The page key the UI test driver is started with in test mode; none: no driver.
  virtual const char* test_driver_key() const { return "download_and_install_page"; }
  // Lets a page built on this one change what Finish does.
  virtual void adjust_finish(FinishChoices& /*choices*/) const {}
  // Run once by the first evaluation that finds the work over (and not
  // cancelled): diagnostics, then the end of a failed download, of a download-only
  // run or of an installation.
  virtual void start_finishing_sequence();
  void finish_download_failure(LogFile* log);
  void finish_installation(LogFile* log);
  void fill_default_services();
  void show_percentage(int value);

  QVBoxLayout* shortcutLayout;
  WatchesFactory watches_factory_;
  HostSetup host_setup_;
  platform::Context context_;
  std::unique_ptr<WorkEventQueue> queue_;
  std::deque<WorkEvent> pending_;  // taken from the queue, not applied yet
  std::unique_ptr<CommandWatches> watches_;
  std::unique_ptr<PackageWork> work_;
  std::shared_ptr<WebInstaller> web_;  // the web installer of a network run (made for reports otherwise)
  std::string web_error_;              // why no web installer could be made
  FinishingServices finishing_;
  std::unique_ptr<WizardUserInterface> ui_;  // the registration's messages
  bool start_tool_enabled_ = false;          // the finishing enabled the start-tool box
  mutable int current_progress_ = -1;
  bool held_ = false;  // the cancel question is open: no end is shown
};

}  // namespace velmor
