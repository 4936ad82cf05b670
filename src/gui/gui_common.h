#pragma once

#include <QMessageBox>
#include <QProgressDialog>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/options.h"

class QPushButton;
class QWizard;

namespace velmor {

// How the dialogs behave under the UI test driver: a message stays for `wait`,
// then closes by itself, and a critical message ends the program through `exit`.
// The program keeps the real values; tests shorten the wait and catch the exit.
struct DialogTestMode {
  static std::chrono::milliseconds wait;       // 5 seconds
  static std::function<void(int)> exit;        // flushes the streams and ends the process
};

// What a box shows: a catalogue entry, or a finished text with the type word of
// a catalogue entry ("no_icon", "information", "warning", "critical", "question").
struct DialogMessage {
  std::string id;     // the catalogue key; empty for a finished text
  std::string title;
  std::string text;
  std::string icon;   // the type word
  std::optional<std::string> default_action;  // questions: "Yes" or "No" (test mode's answer)
};

// The catalogue entry `id` with its text filled with `args`.
DialogMessage catalogue_message(std::string_view id, const std::vector<std::string>& args = {});

// The message-box icon of a type word (an unknown word shows no icon).
QMessageBox::Icon icon_of(std::string_view type_word);

// Shows an entry of the message catalogue: the one way the wizard shows catalogue
// messages. The box is window-modal over `parent` and has a title bar without
// close, minimise or maximise buttons.
//
// A question offers Yes and No, No the default; the caller asks `reply`. Any other
// type is shown at once and the constructor returns without waiting: the box
// blocks the wizard until the user presses OK, and the page handler returns in the
// same step. Under the UI test driver (`options.test_mode`) a non-question prints
// its type and text, waits, closes itself and, when critical, ends the program
// with status 1.
class MessageDialogBox : public QMessageBox {
  Q_OBJECT

 public:
  MessageDialogBox(QWidget* parent, const Options& options, std::string_view id,
                   const std::vector<std::string>& args = {});
  MessageDialogBox(QWidget* parent, const Options& options, DialogMessage message);

  // Questions: Yes when the Yes button was clicked; every other way of closing the
  // box is No. Under the UI test driver: the entry's default action after the wait.
  QMessageBox::StandardButton reply();

  // Returns once the box has been closed (at once when it is closed already).
  void wait_until_closed();

  // Closes an open question without an answer: `reply` returns No at once (also
  // under the UI test driver, whose wait it ends). For a question that no longer
  // stands.
  void withdraw();
  bool withdrawn() const { return withdrawn_; }

  const Options& options;
  const std::string id;         // catalogue key (empty for a finished text)
  const std::string title;
  const std::string msg_text;   // the formatted text (QMessageBox::text() shows it)
  const std::string type_word;  // the entry's type word, which chose the icon and buttons

 private:
  void show_message();
  std::optional<std::string> default_action_;
  bool withdrawn_ = false;
};

// A critical box with a free title and text and, when given, a detail text behind
// the details button (the install pages put an error trace there). The box can be
// resized freely. The caller runs it modally.
class ErrorDialogBox : public QMessageBox {
  Q_OBJECT

 public:
  ErrorDialogBox(QWidget* parent, const std::string& title, const std::string& msg,
                 const std::optional<std::string>& detail = std::nullopt);
};

// A busy box without cancel button, window-modal, with an endless busy indicator,
// shown and painted at once. The caller repaints it while it waits, then cancels
// and destroys it. `detail` is accepted and not shown.
class ProgressDialog : public QProgressDialog {
  Q_OBJECT

 public:
  ProgressDialog(QWidget* parent, const std::string& title, const std::string& msg,
                 const std::optional<std::string>& detail = std::nullopt);
};

// Lets the window paint and react for `wait` while the caller waits.
void wait_with_events(std::chrono::milliseconds wait);

// Puts a new, enabled "Cancel" button in place of the wizard's own while a work
// page is shown (not on macOS, whose wizard keeps its own); the wizard's cancel
// handling still receives its clicks. None without a wizard.
QPushButton* replace_cancel_button(QWizard* wizard);

}  // namespace velmor
