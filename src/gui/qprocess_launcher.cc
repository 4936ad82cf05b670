#include "gui/qprocess_launcher.h"

#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <thread>

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

class QProcessChild : public RunningChild {
 public:
  QProcessChild(std::unique_ptr<QProcess> process, int pid)
      : pid_(pid), owner_(QThread::currentThread()), process_(std::move(process)) {}

  ~QProcessChild() override {
    if (!process_) return;  // collected already: the usual case, release() has run
    if (on_owner_thread()) {
      release();
      return;
    }
    // The QProcess is not deleted from a thread it does not belong to: its child is
    // killed with its group and the object is handed back to its own thread.
    if (is_running()) kill(std::chrono::seconds(1));
    process_.release()->deleteLater();
  }

  int pid() const override { return pid_; }

  bool is_running() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (collected_) return false;
    if (!platform::child_has_ended(pid_, platform::Block::no)) return true;
    if (on_owner_thread()) collect_locked();
    return false;
  }

  void wait() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (collected_) return;
    }
    // Waits without collecting, so a kill from another thread meanwhile still finds
    // the process group reserved; only then takes the lock to collect.
    platform::child_has_ended(pid_, platform::Block::yes);
    std::lock_guard<std::mutex> lock(mutex_);
    collect_locked();
  }

  bool kill(std::chrono::milliseconds grace) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (collected_) return true;
      platform::kill_process_group(pid_);
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!platform::child_has_ended(pid_, platform::Block::no)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (on_owner_thread()) {
      std::lock_guard<std::mutex> lock(mutex_);
      collect_locked();
    }
    return true;
  }

  std::optional<int> exit_code() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!collected_ && on_owner_thread() && platform::child_has_ended(pid_, platform::Block::no)) collect_locked();
    return exit_code_;
  }

  void release() override {
    if (is_running()) kill(std::chrono::seconds(1));
    wait();
  }

 private:
  bool on_owner_thread() const { return QThread::currentThread() == owner_; }

  // On the starting thread, once the child has ended: lets QProcess collect the
  // status and deletes it there.
  void collect_locked() {
    if (collected_) return;
    if (process_->state() != QProcess::NotRunning) process_->waitForFinished(-1);
    if (process_->state() == QProcess::NotRunning) {
      exit_code_ = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -process_->exitCode();
    }
    process_.reset();
    collected_ = true;
  }

  const int pid_;
  QThread* const owner_;
  std::mutex mutex_;  // guards collected_ and exit_code_, and the kill against the collection
  std::unique_ptr<QProcess> process_;  // used on the starting thread only; null once collected
  bool collected_ = false;
  std::optional<int> exit_code_;
};

}  // namespace

LaunchedChild QProcessLauncher::launch(const platform::SpawnRequest& request) {
  LaunchedChild launched;
  if (request.argv.empty() || request.argv.front().empty()) {
    launched.error = "No program to run";
    return launched;
  }
  auto process = std::make_unique<QProcess>();
  process->setProgram(qs(request.argv.front()));
  QStringList arguments;
  for (std::size_t i = 1; i < request.argv.size(); ++i) arguments << qs(request.argv[i]);
  process->setArguments(arguments);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::MergedChannels);
  // QProcess refuses to start when its output file cannot be opened; a log that
  // cannot be opened must only cost the output, so it is tried first.
  QString output = QProcess::nullDevice();
  if (request.output_file) {
    QFile probe(qs(*request.output_file));
    if (probe.open(QIODevice::WriteOnly | QIODevice::Append))
      output = probe.fileName();
    else
      launched.output_problem = "Cannot open " + *request.output_file + ": " + probe.errorString().toStdString();
  }
  process->setStandardOutputFile(output, QIODevice::Append);
  if (!request.working_dir.empty()) process->setWorkingDirectory(qs(request.working_dir));
  if (request.environment) {
    QStringList environment;
    for (const std::string& entry : *request.environment) environment << qs(entry);
    process->setEnvironment(environment);
  }
  process->setChildProcessModifier(&platform::prepare_child_in_own_group);

  process->start();
  if (!process->waitForStarted()) {
    if (process->exitStatus() == QProcess::CrashExit) launched.error_head = "(crash exit using QtCore.QProcess)";
    launched.error = "Cannot run " + request.argv.front() + ": " + process->errorString().toStdString();
    return launched;
  }
  // QProcess would otherwise collect the child's status on its own whenever the
  // starting thread runs its event loop, behind the lock that kills from other
  // threads take. Its waits still see the child end without the notifier.
  for (QSocketNotifier* notifier : process->findChildren<QSocketNotifier*>()) notifier->setEnabled(false);
  const int pid = static_cast<int>(process->processId());
  launched.child = std::make_shared<QProcessChild>(std::move(process), pid);
  return launched;
}

void use_qprocess_for_child_programs() { install_qprocess_launcher(std::make_shared<QProcessLauncher>()); }

}  // namespace velmor
