#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "engine/core/options.h"
#include "engine/core/user_interface.h"

namespace velmor {

// The wizard's side of the front-end interface: questions and messages of the
// engine's steps (uninstaller, prerequisites, registration) appear as message
// boxes over `parent`, busy notices as a busy box. A call from a worker thread is
// handed to the window thread and waits there for the answer; the worker never
// touches a widget.
class WizardUserInterface : public QObject, public UserInterface {
  Q_OBJECT

 public:
  WizardUserInterface(QWidget* parent, const Options& options);

  Answer ask(const Question& question) override;
  void show(MessageType type, const std::string& text) override;
  std::unique_ptr<BusyNotice> busy(const std::string& text) override;

 private:
  // Runs `work` on the window thread and returns when it is done.
  void on_window_thread(const std::function<void()>& work);

  QPointer<QWidget> parent_;
  const Options& options_;
};

}  // namespace velmor
