#pragma once

#include <QWizardPage>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "gui/install_wizard.h"

class QPushButton;

namespace velmor {

class Downloader;
class DownloadStatusBox;
class GuiProgressCallback;
class LogFile;
class WebInstaller;

// The page that fetches every file of the selected packages with the libcurl
// downloader before the install page installs them. The downloads run on one
// thread of the page; the transfer's progress and the downloader's lines reach
// the window thread through queued calls, and `isComplete` (re-evaluated at every
// refresh) shows the values and notices the end of the work.
class DownloadPage : public QWizardPage, public CancellablePage {
  Q_OBJECT

 public:
  DownloadPage(Options& options, ConsoleLogger& logger, Downloader& downloader, QWidget* parent = nullptr);
  // Stops the downloads and waits for the thread (a cancelled transfer ends at once).
  ~DownloadPage() override;

  void initializePage() override;
  bool isComplete() const override;
  bool validatePage() override { return true; }
  void on_cancel_button_click() override;

  // Opens the installation log for appending and runs `body` with it (null when
  // the log cannot be opened). An unexpected failure becomes `error`, is logged
  // and ends the downloads; the log is closed in every case.
  void thread_wrapper(const std::function<void(LogFile*)>& body);
  // Downloads the products of the selection in order until one does not complete.
  void start_downloads(LogFile* log);

  // The text of the last failure; none while all is well.
  std::optional<std::string> error() const;
  // True while the download thread runs.
  bool downloading() const { return thread_running_; }

  Options& options;
  ConsoleLogger& logger;
  Downloader& downloader;
  DownloadStatusBox* download_status;
  QPushButton* cancelButton = nullptr;
  bool paused = false;

 public slots:
  void on_click_pause_resume();
  // Shows the current values and lets the wizard ask `isComplete` again.
  void refresh();

 private:
  void set_error(const std::string& text) const;
  void set_error_none();
  void show_progress() const;
  std::string log_path() const;

  std::shared_ptr<GuiProgressCallback> progress_;
  std::shared_ptr<WebInstaller> web_;
  std::string web_failure_;  // why no web installer could be made
  std::thread download_thread;
  std::atomic<bool> thread_running_{false};
  std::atomic<bool> all_completed_{false};
  std::atomic<bool> cancelled_{false};
  mutable std::mutex error_mutex_;
  mutable std::optional<std::string> error_;
  mutable bool error_shown_ = false;
};

}  // namespace velmor
