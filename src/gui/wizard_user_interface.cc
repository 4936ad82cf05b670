/*
 * Lets engine steps on any thread use the wizard's dialogs. ask(), show() and busy() prepare plain
 * data on the calling thread and create the widget through on_window_thread(), which blocks the
 * caller until that is done. The notice from busy() closes its dialog on the window thread in the
 * same way, so that thread must keep processing events while a worker waits.
 */
#include "gui/wizard_user_interface.h"

#include <QCoreApplication>
#include <QThread>

#include "engine/core/message_catalogue.h"
#include "gui/gui_common.h"

namespace velmor {

namespace {

// The busy box of one long step; destroyed on the window thread.
class WizardBusyNotice : public BusyNotice {
 public:
  WizardBusyNotice(ProgressDialog* dialog, QObject* owner) : dialog_(dialog), owner_(owner) {}

  // A blocking queued call to the thread it is made from would deadlock, hence the direct call
  // there. `owner_` must outlive the notice.
  ~WizardBusyNotice() override {
    // The QPointer is copied into the closure and reads null if the dialog has already been
    // deleted, for example with its parent.
    auto close = [dialog = dialog_] {
      if (dialog) {
        dialog->cancel();
        delete dialog.data();
      }
    };
    if (QThread::currentThread() == owner_->thread()) close();
    else QMetaObject::invokeMethod(owner_, close, Qt::BlockingQueuedConnection);
  }

  // The step blocks the window thread when it runs there: let the box paint.
  void elapsed(int) override {
    if (QThread::currentThread() == owner_->thread()) QCoreApplication::processEvents();
  }

 private:
  QPointer<ProgressDialog> dialog_;
  QObject* owner_;
};

}  // namespace

WizardUserInterface::WizardUserInterface(QWidget* parent, const Options& options)
    : parent_(parent), options_(options) {}

void WizardUserInterface::on_window_thread(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) work();
  else QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

Answer WizardUserInterface::ask(const Question& question) {
  DialogMessage message;
  message.title = std::string(INSTALLER_NAME);
  message.text = question.text;
  message.icon = "question";
  message.default_action = question.default_answer == Answer::yes ? "Yes" : "No";
  if (!question.message_key.empty()) {
    // Under the UI test driver a catalogue question takes its entry's default action.
    const Message& entry = get_message(question.message_key);
    message.id = question.message_key;
    message.title = std::string(entry.title);
    // An entry without a default action clears the Yes or No set above.
    message.default_action = entry.default_action ? std::optional<std::string>(std::string(*entry.default_action))
                                                  : std::nullopt;
  }
  Answer answer = Answer::no;
  on_window_thread([&] {
    MessageDialogBox box(parent_, options_, message);
    // Any reply but Yes counts as no.
    answer = box.reply() == QMessageBox::Yes ? Answer::yes : Answer::no;
  });
  return answer;
}

void WizardUserInterface::show(MessageType type, const std::string& text) {
  DialogMessage message;
  message.title = std::string(INSTALLER_NAME);
  message.text = text;
  message.icon = std::string(to_string(type));
  on_window_thread([&] {
    MessageDialogBox box(parent_, options_, message);
    box.wait_until_closed();
  });
}

std::unique_ptr<BusyNotice> WizardUserInterface::busy(const std::string& text) {
  ProgressDialog* dialog = nullptr;
  on_window_thread([&] { dialog = new ProgressDialog(parent_, std::string(INSTALLER_NAME), text); });
  // From here on the notice is responsible for deleting the dialog.
  return std::make_unique<WizardBusyNotice>(dialog, this);
}

}  // namespace velmor
