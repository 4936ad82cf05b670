/*
 * Drives one wizard page from a test configuration as a user would. `start_ui_test_driver` creates
 * an executor and a helper thread whose signal is queued back, so `start` runs on the window
 * thread after the page's entry code has returned. `run` then plans the steps, applies them with
 * pauses that let events through, waits until the page is complete and moves on. Since those
 * pauses can close the wizard or destroy the page, both are tested again after waiting. An error
 * ends the process with status 1.
 */
#include "gui/ui_test_driver.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPixmap>
#include <QWizard>

#include <cstdlib>
#include <iostream>

#include "engine/record/installation_record.h"
#include "gui/gui_common.h"
#include "gui/modify_install_page.h"
#include "gui/select_components_page.h"

namespace velmor {

namespace {

// The constructor gives each executor this name, and `start_ui_test_driver` finds the previous one
// by it.
constexpr const char* kExecutorName = "ui_test_executor";

QStringList qt_list(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list.push_back(QString::fromStdString(item));
  return list;
}

void print(const std::string& line) { std::cout << line << std::endl; }

// With VINST_TEST_PICTURES naming a directory, saves a picture of the wizard
// window as "<NN>_<page key>.png" there, NN counting the pictures of this run,
// so that a whole run can be looked at page by page afterwards.
void save_picture(QWizard* wizard, const std::string& page_key) {
  const char* dir = std::getenv("VINST_TEST_PICTURES");
  if (dir == nullptr || *dir == '\0' || wizard == nullptr) return;
  // Static, so the numbering runs on across pages: the third picture, taken on "summary_page",
  // becomes "03_summary_page.png".
  static int count = 0;
  const QString name = QString::asprintf("%02d_", ++count) + QString::fromStdString(page_key) + ".png";
  const QString path = QString::fromLocal8Bit(dir) + "/" + name;
  if (!wizard->grab().save(path)) print("Info: could not save the picture " + path.toStdString());
}

}  // namespace

std::chrono::milliseconds TestExecutor::idle_time{IDLE_TIME * 1000};
// Held in a variable, so another function can take its place; `start` therefore also copes with a
// call that returns.
std::function<void(int)> TestExecutor::exit = [](int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
};

TestExecutor::TestExecutor(std::string page_key, const InstallationConfigData* config, QWizardPage& page,
                           QObject* parent)
    : QObject(parent), page_key_(std::move(page_key)), config_(config), page_(&page) {
  setObjectName(QString::fromLatin1(kExecutorName));
}

// A running executor still has `run` on the call stack, so deleting it here would pull the object
// from under it. It is detached from the page instead, which also hides it from the next lookup,
// and `start` deletes it at the end.
void TestExecutor::discard() {
  if (running_) {
    discarded_ = true;
    setParent(nullptr);
  } else {
    delete this;
  }
}

void TestExecutor::start() {
  if (started_) return;
  started_ = true;
  running_ = true;
  try {
    run();
  } catch (const std::exception& e) {
    print(std::string("Error : ") + e.what());
    running_ = false;
    exit(1);
  }
  running_ = false;
  if (discarded_) deleteLater();
}

// Climbs the parent chain because QWizard places its pages inside widgets of its own. The result
// is null once the page is gone.
QWizard* TestExecutor::wizard() const {
  for (QWidget* w = page_ ? page_->parentWidget() : nullptr; w != nullptr; w = w->parentWidget())
    if (auto* found = qobject_cast<QWizard*>(w)) return found;
  return nullptr;
}

bool TestExecutor::wizard_closed() const {
  QWizard* w = wizard();
  return w == nullptr || !w->isVisible();
}

// Events are handled during the wait, so queued slots run here and the page may change or
// disappear before this returns.
void TestExecutor::idle() {
  if (QWizard* w = wizard()) w->repaint();
  wait_with_events(idle_time);
}

// Tells two mistakes apart: a name the page does not have, and an element of the wrong kind, such
// as a text step aimed at a button.
template <typename Widget>
Widget* TestExecutor::element(const std::string& name) const {
  const QString object_name = QString::fromStdString(name);
  QObject* found = page_->findChild<QObject*>(object_name);
  if (found == nullptr) throw UiTestError("The page '" + page_key_ + "' has no element '" + name + "'.");
  auto* widget = qobject_cast<Widget*>(found);
  if (widget == nullptr)
    throw UiTestError("The element '" + name + "' of page '" + page_key_ + "' cannot take this action.");
  return widget;
}

void TestExecutor::apply(const ResolvedTestStep& step) {
  switch (step.operation) {
    case TestOperation::set_checked:
      element<QAbstractButton>(step.element)->setChecked(step.checked);
      break;
    case TestOperation::set_text:
      element<QLineEdit>(step.element)->setText(QString::fromStdString(step.text));
      break;
    case TestOperation::click:
      // Acts like a user's click, emitting `clicked`, and does nothing on a disabled button;
      // `setChecked` above emits only `toggled`.
      element<QAbstractButton>(step.element)->click();
      break;
    case TestOperation::page_operation:
      // Each cast gives null for another page type. `components`, declared in the second
      // condition, stays in scope for the third.
      if (auto* modify = qobject_cast<ModifyInstallPage*>(page_.data()); modify && step.element == "test_remove_component") {
        modify->test_remove_component(step.items);
      } else if (auto* components = qobject_cast<SelectComponentsPage*>(page_.data());
                 components && step.element == "select_product") {
        components->select_product(qt_list(step.items));
      } else if (components && step.element == "select_package") {
        components->select_package(qt_list(step.items));
      } else {
        throw UiTestError("The page '" + page_key_ + "' has no operation '" + step.element + "'.");
      }
      break;
    case TestOperation::set_page_flag: {
      auto* modify = qobject_cast<ModifyInstallPage*>(page_.data());
      if (modify && step.element == "enable_finish_button")
        modify->enable_finish_button = step.checked;
      else if (modify && step.element == "goto_next_page")
        modify->goto_next_page = step.checked;
      else
        throw UiTestError("The page '" + page_key_ + "' has no flag '" + step.element + "'.");
      break;
    }
  }
  // Pages that follow only clicks and edits learn of the change here.
  if (page_) emit page_->completeChanged();
}

void TestExecutor::run() {
  // Step 1: the banner.
  print(page_banner(page_key_));
  if (config_ == nullptr) throw UiTestError("No test configuration was read.");
  if (!config_->read_problems().empty()) {
    std::string problems;
    for (const std::string& problem : config_->read_problems()) problems += (problems.empty() ? "" : "; ") + problem;
    throw UiTestError("The test configuration could not be read: " + problems);
  }
  const PageTestPlan plan = plan_page_test(page_key_, config_->data);
  idle();

  // Step 2: the page's section.
  for (const std::string& name : plan.unknown_options)
    print("Info: " + page_key_ + " has no test option '" + name + "'; it is ignored");
  // A step whose `apply` is false is described in the output but changes nothing.
  for (const TestStep& step : plan.steps) {
    if (!page_) throw UiTestError("The page '" + page_key_ + "' went away.");
    print(describe_test_step(step));
    const ResolvedTestStep resolved = resolve_test_step(step);
    if (resolved.apply) apply(resolved);
    idle();
  }
  if (plan.next && wizard() != nullptr) wizard()->next();
  // The picture is taken while the window is still there. If the wizard stays open after `reject`,
  // the run goes on with the waiting below.
  if (plan.exit && wizard() != nullptr) {
    save_picture(wizard(), page_key_);
    wizard()->reject();
    if (wizard_closed()) return;
  }

  // Step 3: wait for the page to be complete.
  while (page_ && !page_->isComplete()) {
    if (wizard_closed()) return;
    idle();
  }
  if (!page_ || wizard_closed()) return;

  // Step 4: end on the final page (its Finish actions are skipped), else move on.
  QWizard* w = wizard();
  save_picture(w, page_key_);
  if (page_->isFinalPage()) {
    // The call is virtual, so QWizard's own `done` still runs; 0 is the dialog's "rejected"
    // result.
    static_cast<QDialog*>(w)->done(0);  // QWizard keeps its override protected
    return;
  }
  w->next();
  // `wizard_closed` is tested first, so `w` is not touched once the wizard has gone. Finding the
  // same page still current means that it refused Next.
  if (!wizard_closed() && w->currentPage() == page_.data())
    throw UiTestError("The wizard stayed on the page '" + page_key_ + "'.");
}

// Destroying a QThread that is still running aborts the program, so the destructor waits for
// `run`, which only emits one signal.
TestThread::~TestThread() { wait(); }

void TestThread::run() { emit run_test(); }

void start_ui_test_driver(QWizardPage& page, std::string_view page_key, InstallationConfigData* config) {
  // The executor of the previous entry and its thread (a child of it) go.
  if (auto* previous = page.findChild<TestExecutor*>(QString::fromLatin1(kExecutorName), Qt::FindDirectChildrenOnly))
    previous->discard();
  // The page owns the executor and the executor owns the thread, so both go with the page unless
  // `discard` detaches them. A null `config` is accepted here and reported by `run`.
  auto* executor = new TestExecutor(std::string(page_key), config, page, &page);
  auto* thread = new TestThread(executor);
  QObject::connect(thread, &TestThread::run_test, executor, &TestExecutor::start, Qt::QueuedConnection);
  thread->start();
}

}  // namespace velmor
