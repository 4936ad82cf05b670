/*
 * Carries out the last steps of an installation: it reports a failure, shows messages and does
 * what the user chose for Finish. The functions keep no state between calls; the options and the
 * choices passed in decide what happens.
 */
#include "gui/finish_steps.h"

#include <QEventLoop>
#include <QTimer>

#include <iostream>

#include "engine/finishing/finish_actions.h"
#include "gui/gui_common.h"

namespace velmor {

void show_installation_failure(QWidget* parent, const Options& options, const std::string& install_error,
                               ConsoleLogger& logger, LogFile* log) {
  auto* box = new ErrorDialogBox(parent, "Installation Failed",
                                 "An unexpected error occured during installation. Installation cancelled.",
                                 install_error);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->show();
  // A box that never appeared would not emit finished, and the loop below would wait for ever.
  if (!box->isVisible()) {
    logger.info("Could not show the installation failure: " + install_error, Header::no, log);
    box->deleteLater();
    return;
  }
  if (options.test_mode) {
    std::cout << "CRITICAL: " << box->text().toStdString() << std::endl;
    // The timer fires inside the event loop below. With the box as its context, it is dropped if
    // the box is destroyed first.
    QTimer::singleShot(DialogTestMode::wait, box, [box] { box->done(QDialog::Accepted); });
  }
  // The failure is read before anything else happens: the caller logs and reports
  // it only once the box has been closed.
  QEventLoop loop;
  QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
  loop.exec();
}

void show_catalogue_message(QWidget* parent, const Options& options, const std::string& key,
                            const std::vector<std::string>& args) {
  (new MessageDialogBox(parent, options, key, args))->setAttribute(Qt::WA_DeleteOnClose);
}

void run_finish_actions(QWidget* parent, const Options& options, ConsoleLogger& logger, platform::OsServices& os,
                        const FinishChoices& choices, LogFile* log) {
  // With honour_mock false, a mock run starts the tool and creates shortcuts too. The restart
  // question further down lies outside this test.
  if (!(choices.honour_mock && options.mock_install)) {
    if (choices.start_tool) start_main_tool(options, os, logger, log, choices.start_failure);
    if (options.is_install_complete)
      for (const auto& create_shortcut : choices.shortcuts) create_shortcut(log);
  }
  if (!choices.required_reboot) return;
  MessageDialogBox question(parent, options, "required_reboot");
  if (question.reply() != QMessageBox::Yes) return;
  // A value here is the reason why the restart was refused; an empty optional means there was no
  // refusal and nothing more is shown.
  if (const std::optional<std::string> refusal = request_restart(os)) {
    logger.info("Error: the computer could not be restarted: " + *refusal, Header::no, log);
    // Finish ends the wizard next: the box must be read before that.
    MessageDialogBox box(parent, options, "critical_message_box", {*refusal});
    box.wait_until_closed();
  }
}

}  // namespace velmor
