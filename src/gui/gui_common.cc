/*
 * Builds the wizard's message, error and busy boxes and lets a UI test run pass through them
 * without a user. A catalogue id becomes a DialogMessage, whose type word picks the icon, the
 * buttons and the control path: a question is shown and left for `reply`, every other type goes
 * through `show_message`. Waiting is done in nested event loops, so the window keeps painting and
 * other handlers can run while the caller is still on the stack.
 */
#include "gui/gui_common.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QTimer>
#include <QWizard>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "engine/core/message_catalogue.h"
#include "engine/util/text_util.h"

namespace velmor {

std::chrono::milliseconds DialogTestMode::wait{5000};
// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
std::function<void(int)> DialogTestMode::exit = [](int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
};

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Changes ASCII letters only, whatever the locale: "warning" gives "WARNING", and the bytes of
// multi-byte UTF-8 characters stay as they are.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

constexpr Qt::WindowFlags kTitleOnly = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Room a title bar takes beside its text: the window's icon, its buttons and the
// margins, as window managers draw them.
constexpr int kTitleBarExtras = 120;

// A box with a short text ("Installation cancelled.") is narrower than its title,
// and the window manager cuts such a title. A spacer across the bottom of the
// box's grid keeps the box wide enough for the title as a title bar shows it
// (bold, and larger than the text's font).
void leave_room_for_title(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont font = box.font();
  font.setBold(true);
  // pixelSize() is -1 for a font set in points, so the unit in use is the one scaled. Multiplying
  // before dividing keeps the integer result: 12 pixels give 60 / 4 = 15.
  if (font.pixelSize() > 0) {
    font.setPixelSize(font.pixelSize() * 5 / 4);
  } else {
    font.setPointSizeF(font.pointSizeF() * 1.25);
  }
  const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
  // The spacer spans all columns in a new row, so its width counts for the whole box. The grid
  // takes ownership of it.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                std::max(1, grid->columnCount()));
}

}  // namespace

void wait_with_events(std::chrono::milliseconds wait) {
  QEventLoop loop;
  QTimer::singleShot(wait, &loop, &QEventLoop::quit);
  loop.exec();
}

QPushButton* replace_cancel_button(QWizard* owner) {
#ifdef Q_OS_MACOS
  (void)owner;
  return nullptr;
#else
  if (owner == nullptr) return nullptr;
  auto* button = new QPushButton(QStringLiteral("Cancel"));
  button->setObjectName(QStringLiteral("cancelButton"));
  button->setEnabled(true);
  // The wizard becomes the button's parent and owner; callers only borrow the returned pointer.
  owner->setButton(QWizard::CancelButton, button);
  return button;
#endif
}

DialogMessage catalogue_message(std::string_view id, const std::vector<std::string>& args) {
  const Message& entry = get_message(id);
  DialogMessage message;
  message.id = std::string(id);
  message.title = std::string(entry.title);
  // `args` fill the text only; the title is taken from the entry unformatted.
  message.text = format_message(id, args);
  message.icon = std::string(to_string(entry.type));
  if (entry.default_action) message.default_action = std::string(*entry.default_action);
  return message;
}

QMessageBox::Icon icon_of(std::string_view type_word) {
  if (type_word == "information") return QMessageBox::Information;
  if (type_word == "warning") return QMessageBox::Warning;
  if (type_word == "critical") return QMessageBox::Critical;
  if (type_word == "question") return QMessageBox::Question;
  return QMessageBox::NoIcon;
}

MessageDialogBox::MessageDialogBox(QWidget* parent, const Options& options, std::string_view id,
                                   const std::vector<std::string>& args)
    : MessageDialogBox(parent, options, catalogue_message(id, args)) {}

MessageDialogBox::MessageDialogBox(QWidget* parent, const Options& options, DialogMessage message)
    : QMessageBox(parent),
      options(options),
      id(std::move(message.id)),
      title(std::move(message.title)),
      msg_text(std::move(message.text)),
      type_word(std::move(message.icon)),
      default_action_(std::move(message.default_action)) {
  setWindowModality(Qt::WindowModal);
  // Changing window flags hides a visible widget, so this has to come before show().
  setWindowFlags(kTitleOnly);
  setWindowTitle(qs(title));
  setText(qs(msg_text));
  setIcon(icon_of(type_word));
  // Measures windowTitle(), so the title must be set by now.
  leave_room_for_title(*this);
  if (type_word == "question") {
    setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    setDefaultButton(QMessageBox::No);
    show();
    return;
  }
  setStandardButtons(QMessageBox::Ok);
  show_message();
}

void MessageDialogBox::show_message() {
  show();
  repaint();
  if (!options.test_mode) return;
  std::cout << upper(type_word) << ": " << msg_text << std::endl;
  std::cerr << id << std::endl;
  wait_with_events(DialogTestMode::wait);
  done(QDialog::Accepted);
  // The default `exit` does not return; with a replacement that does, the constructor ends
  // normally and the box is already closed.
  if (type_word == "critical") DialogTestMode::exit(1);
}

QMessageBox::StandardButton MessageDialogBox::reply() {
  if (options.test_mode) {
    std::cout << upper(type_word) << " : " << msg_text << std::endl;
    std::cerr << id << std::endl;
    if (!withdrawn_) {
      QEventLoop loop;
      QTimer::singleShot(DialogTestMode::wait, &loop, &QEventLoop::quit);
      // A withdrawal or a click closes the box and ends the wait early.
      connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
      loop.exec();
    }
    hide();
    if (withdrawn_) return QMessageBox::No;
    // A click does not change the answer here; an entry without a default action counts as No.
    return default_action_ == std::optional<std::string>("Yes") ? QMessageBox::Yes : QMessageBox::No;
  }
  // exec() would show a withdrawn box again. The second check catches a withdrawal that came while
  // exec() was running.
  if (!withdrawn_) exec();
  if (withdrawn_) return QMessageBox::No;
  QAbstractButton* yes = button(QMessageBox::Yes);
  return yes != nullptr && clickedButton() == yes ? QMessageBox::Yes : QMessageBox::No;
}

void MessageDialogBox::wait_until_closed() {
  // A hidden box has no `finished` signal still to come, so waiting for one would not end.
  if (!isVisible()) return;
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  loop.exec();
}

void MessageDialogBox::withdraw() {
  // Set before done(), so that whoever reacts to `finished` already sees the withdrawal.
  withdrawn_ = true;
  if (isVisible()) done(QMessageBox::No);
}

ErrorDialogBox::ErrorDialogBox(QWidget* parent, const std::string& title, const std::string& msg,
                               const std::optional<std::string>& detail)
    : QMessageBox(parent) {
  setWindowTitle(qs(title));
  setText(qs(msg));
  setMinimumHeight(0);
  setMinimumWidth(0);
  setMaximumHeight(16777215);
  setMaximumWidth(16777215);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setIcon(QMessageBox::Critical);
  setStandardButtons(QMessageBox::Ok);
  setDefaultButton(QMessageBox::Ok);
  if (detail) setDetailedText(qs(*detail));
}

ProgressDialog::ProgressDialog(QWidget* parent, const std::string& title, const std::string& msg,
                               const std::optional<std::string>&)
    : QProgressDialog(parent, kTitleOnly) {
  setWindowTitle(qs(title));
  setLabelText(qs(msg));
  setWindowModality(Qt::WindowModal);
  setCancelButton(nullptr);
  setMinimumDuration(0);
  // An equal minimum and maximum of 0 switches the bar to its busy indicator.
  setRange(0, 0);
  show();
  repaint();
}

}  // namespace velmor
