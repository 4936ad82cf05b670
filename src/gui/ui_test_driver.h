#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWizardPage>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "engine/ui_test/test_steps.h"

class QWizard;

namespace velmor {

class InstallationConfigData;

// Drives one page entry from the test configuration: prints the page banner,
// applies the page's section to the page's named elements, waits until the page
// is complete and moves the wizard on (or ends it on the final page). Any failure
// prints "Error : <text>" and ends the program with status 1. Runs on the GUI
// thread and keeps it busy during its waits, repainting the wizard first so that
// the last change shows; events are processed while it waits, so message boxes
// of the test mode close and work pages go on reporting.
// When the environment variable VINST_TEST_PICTURES names a directory, the
// executor saves a picture of the wizard window there once the page's settings
// are applied and it is complete (or before "exit" closes the wizard), named
// "<NN>_<page key>.png" in the order of the run.
class TestExecutor : public QObject {
  Q_OBJECT

 public:
  // The wait after each step and between two looks at the page's completeness:
  // IDLE_TIME seconds. Tests shorten it.
  static std::chrono::milliseconds idle_time;
  // Ends the program after a failure (flushes the streams first); tests catch it.
  static std::function<void(int)> exit;

  // `config` is the test configuration read at start-up (nullptr when none was).
  TestExecutor(std::string page_key, const InstallationConfigData* config, QWizardPage& page,
               QObject* parent = nullptr);

  const std::string& page_key() const { return page_key_; }
  bool running() const { return running_; }
  // Lets a running executor delete itself once its start() returns; one that is
  // not running is deleted at once.
  void discard();

 public slots:
  // Steps 1 to 5 of a page entry; runs once.
  void start();

 private:
  void run();
  void apply(const ResolvedTestStep& step);
  void idle();
  QWizard* wizard() const;
  bool wizard_closed() const;
  template <typename Widget>
  Widget* element(const std::string& name) const;

  std::string page_key_;
  const InstallationConfigData* config_;
  QPointer<QWizardPage> page_;
  bool started_ = false;
  bool running_ = false;
  bool discarded_ = false;
};

// Moves the start of a page's executor onto the GUI thread: `run` emits
// `run_test` once from its own thread, and a queued connection hands it to the
// executor. Destroying the thread object waits for the thread to end.
class TestThread : public QThread {
  Q_OBJECT

 public:
  using QThread::QThread;
  ~TestThread() override;

 signals:
  void run_test();

 protected:
  void run() override;
};

// The page hook of test mode: makes the page's executor and thread for this
// entry, connects them and starts the thread. The page keeps both (as its
// children) until its next entry replaces them. Works for any page key the
// driver's table knows; an unknown key fails when the executor starts.
void start_ui_test_driver(QWizardPage& page, std::string_view page_key, InstallationConfigData* config);

}  // namespace velmor
