// The common dialogs and the wizard's side of the front-end interface.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/core/message_catalogue.h"
#include "gui/browser_link.h"
#include "gui/gui_common.h"
#include "gui/wizard_user_interface.h"
#include "gui_test_support.h"

namespace velmor {

using gui_testing::answer_next_box;

namespace {

// Captures what a block writes on standard output and standard error.
struct Captured {
  // rdbuf(buffer) installs the new buffer and returns the old one, so out and err must be declared
  // before the two pointers. The destructor puts the old buffers back before out and err are
  // destroyed; otherwise std::cout and std::cerr would write to dead buffers.
  std::ostringstream out, err;
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  ~Captured() {
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
  }
};

// The id and the default action are left unset; a test that needs them fills them in afterwards.
DialogMessage message_of(const std::string& type) {
  DialogMessage m;
  m.title = "Velmor Installer";
  m.text = "Some text";
  m.icon = type;
  return m;
}

}  // namespace

// The tests share the parent window, the options and the list of exits, and init() resets what one
// test could leave behind for the next.
class DialogsTest : public QObject {
  Q_OBJECT

  QWidget parent;
  Options options;
  // The statuses with which a box in test mode would have ended the program, in order.
  std::vector<int> exits;

 private slots:
  // QTest runs a slot of this name before every test and every data row. The replaced exit hook
  // records the status and returns, so a critical box in test mode does not end the test program,
  // and the short wait keeps self-closing boxes quick.
  void init() {
    DialogTestMode::wait = std::chrono::milliseconds(20);
    DialogTestMode::exit = [this](int status) { exits.push_back(status); };
    exits.clear();
    options.test_mode = false;
  }

  // QTest takes the rows for icons_and_buttons() from the slot with the same name plus _data. The
  // enum values travel as int, so the test converts the box's values to int before it compares
  // them.
  void icons_and_buttons_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::newRow("no_icon") << "no_icon" << int(QMessageBox::NoIcon) << int(QMessageBox::Ok);
    QTest::newRow("information") << "information" << int(QMessageBox::Information) << int(QMessageBox::Ok);
    QTest::newRow("warning") << "warning" << int(QMessageBox::Warning) << int(QMessageBox::Ok);
    QTest::newRow("critical") << "critical" << int(QMessageBox::Critical) << int(QMessageBox::Ok);
    QTest::newRow("question") << "question" << int(QMessageBox::Question)
                              << int(QMessageBox::Yes | QMessageBox::No);
  }

  void icons_and_buttons() {
    QFETCH(QString, type);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    MessageDialogBox box(&parent, options, message_of(type.toStdString()));
    QCOMPARE(int(box.icon()), icon);
    QCOMPARE(int(box.standardButtons()), buttons);
    QVERIFY(box.isVisible());  // shown by the constructor, which did not wait
    QCOMPARE(box.windowModality(), Qt::WindowModal);
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(box.windowFlags() & Qt::WindowTitleHint);
    // Return presses the default button, so a question confirmed without thought is answered No.
    if (type == "question") QCOMPARE(box.defaultButton(), box.button(QMessageBox::No));
  }

  void catalogue_entry_by_key() {
    MessageDialogBox box(&parent, options, "invalid_installer_source_path", {"/src", "linux"});
    QCOMPARE(box.id, std::string("invalid_installer_source_path"));
    QCOMPARE(box.windowTitle(), QString("Velmor Installer"));
    QCOMPARE(box.text().toStdString(), format_message("invalid_installer_source_path", {"/src", "linux"}));
    QCOMPARE(box.icon(), QMessageBox::Critical);
  }

  // A short text does not make the box narrower than its title as a title bar
  // shows it (bold and larger, beside the bar's icon and buttons).
  void a_short_message_leaves_room_for_its_title() {
    MessageDialogBox box(&parent, options, "installation_cancelled");
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QFont title_font = box.font();
    title_font.setBold(true);
    const int title = QFontMetrics(title_font).horizontalAdvance(box.windowTitle());
    // A quarter is added for the larger title font and 100 pixels for the icon and buttons: a
    // title 120 pixels wide needs a box of at least 120 * 5 / 4 + 100 = 250.
    QVERIFY2(box.width() >= title * 5 / 4 + 100, qPrintable(QString("box %1, title %2").arg(box.width()).arg(title)));
    box.done(QDialog::Accepted);
  }

  // A link that no browser opens says so, naming the address; one that opens
  // shows nothing.
  void a_link_without_a_browser_says_so() {
    const auto saved = open_in_browser;
    std::vector<QUrl> opened;
    bool works = false;
    // Both variables are captured by reference, so setting works to true later changes the outcome
    // without installing another hook.
    open_in_browser = [&](const QUrl& url) {
      opened.push_back(url);
      return works;
    };
    QLabel label(QStringLiteral("<a href=\"https://support.velmor.example/install\">here</a>"), &parent);
    open_links_in_browser(label, options);
    // Prepared before the signal is emitted, because the warning appears while the link is being
    // handled and has to be answered there.
    auto box = answer_next_box(QMessageBox::Ok);
    emit label.linkActivated(QStringLiteral("https://support.velmor.example/install"));
    QVERIFY(box->seen);
    QCOMPARE(box->icon, QMessageBox::Warning);
    QCOMPARE(box->text.toStdString(), format_message("open_link_failed", {"https://support.velmor.example/install"}));

    works = true;
    emit label.linkActivated(QStringLiteral("https://support.velmor.example/other"));
    QVERIFY(gui_testing::no_message_box_visible());
    QCOMPARE(opened.size(), std::size_t{2});
    QCOMPARE(opened.back(), QUrl("https://support.velmor.example/other"));
    open_in_browser = saved;
  }

  void reply_is_yes_only_for_the_yes_button_data() {
    QTest::addColumn<int>("action");  // 0 Yes, 1 No, 2 Escape
    QTest::addColumn<int>("expected");
    QTest::newRow("Yes") << 0 << int(QMessageBox::Yes);
    QTest::newRow("No") << 1 << int(QMessageBox::No);
    QTest::newRow("Escape") << 2 << int(QMessageBox::No);
  }

  void reply_is_yes_only_for_the_yes_button() {
    QFETCH(int, action);
    QFETCH(int, expected);
    MessageDialogBox box(&parent, options, "cancel_installation");
    // Scheduled before reply() is called, since reply() returns only once the box has been
    // answered. With the box as the timer's context, the action cannot run after the box is gone.
    QTimer::singleShot(10, &box, [&box, action] {
      if (action == 0) box.button(QMessageBox::Yes)->click();
      if (action == 1) box.button(QMessageBox::No)->click();
      if (action == 2) QTest::keyClick(&box, Qt::Key_Escape);
    });
    QCOMPARE(int(box.reply()), expected);
  }

  void test_mode_answers_and_closes_by_itself() {
    options.test_mode = true;
    {
      // Declared before the box, because in test mode the box already writes in its constructor.
      // The text goes to standard output and the message's key to standard error.
      Captured captured;
      MessageDialogBox question(&parent, options, "cancel_installation");
      QCOMPARE(question.reply(), QMessageBox::Yes);  // its default action
      QVERIFY(!question.isVisible());
      QCOMPARE(captured.out.str(), std::string("QUESTION : Do you really want to cancel the installation?\n"));
      QCOMPARE(captured.err.str(), std::string("cancel_installation\n"));
    }
    {
      Captured captured;
      DialogMessage no_default = message_of("question");
      no_default.id = "a_question";
      // Nobody clicks in test mode, so the reply follows the message's default action: No here,
      // Yes for the catalogue entry above.
      no_default.default_action = "No";
      MessageDialogBox question(&parent, options, no_default);
      QCOMPARE(question.reply(), QMessageBox::No);
    }
    {
      Captured captured;
      MessageDialogBox info(&parent, options, "installation_cancelled");
      QVERIFY(!info.isVisible());  // closed after the wait, before the constructor returned
      QCOMPARE(info.result(), int(QDialog::Accepted));
      QCOMPARE(captured.out.str(), std::string("INFORMATION: Installation cancelled.\n"));
      QVERIFY(exits.empty());
    }
    {
      Captured captured;
      MessageDialogBox critical(&parent, options, "critical_message_box", {"It broke."});
      QCOMPARE(captured.out.str(), std::string("CRITICAL: It broke.\n"));
      QCOMPARE(captured.err.str(), std::string("critical_message_box\n"));
      // Only the critical box asks to end the program, once and with status 1; the list was still
      // empty after the information box.
      QCOMPARE(exits, std::vector<int>{1});
    }
  }

  void error_and_progress_boxes() {
    ErrorDialogBox error(&parent, "Install failed", "Lumetra did not install.", std::string("trace line 1"));
    QCOMPARE(error.windowTitle(), QString("Install failed"));
    QCOMPARE(error.icon(), QMessageBox::Critical);
    QCOMPARE(error.detailedText(), QString("trace line 1"));
    QCOMPARE(error.defaultButton(), error.button(QMessageBox::Ok));
    QCOMPARE(error.maximumSize(), QSize(16777215, 16777215));
    ErrorDialogBox plain(&parent, "T", "M");
    QVERIFY(plain.detailedText().isEmpty());

    ProgressDialog busy(&parent, "Velmor Installer", "Registering ...", std::string("unused"));
    QVERIFY(busy.isVisible());
    QCOMPARE(busy.labelText(), QString("Registering ..."));
    // Equal limits of 0 make a QProgressDialog show a moving busy bar instead of a percentage.
    QCOMPARE(busy.minimum(), 0);
    QCOMPARE(busy.maximum(), 0);
    QCOMPARE(busy.windowModality(), Qt::WindowModal);
    QVERIFY(busy.findChildren<QPushButton*>().isEmpty());  // no cancel button
  }

  void front_end_asks_from_a_worker_thread() {
    WizardUserInterface ui(&parent, options);
    std::atomic<int> answer{-1};
    Question question;
    question.text = "Remove the old installation?";
    auto box = answer_next_box(QMessageBox::Yes);
    std::thread worker([&] { answer = ui.ask(question) == Answer::yes ? 1 : 0; });
    // The worker stays inside ask() until the box, which this thread has to show, is answered.
    // Joining at once would block this thread and neither would go on, so join() comes only after
    // the answer has changed from -1.
    QVERIFY(gui_testing::wait_for([&] { return answer != -1; }));
    worker.join();
    QCOMPARE(answer.load(), 1);
    QCOMPARE(box->icon, QMessageBox::Question);
    QCOMPARE(box->text, QString("Remove the old installation?"));
  }

  void front_end_messages_wait_until_closed() {
    WizardUserInterface ui(&parent, options);
    auto box = answer_next_box(QMessageBox::Ok);
    ui.show(MessageType::warning, "Disk nearly full.");
    QVERIFY(box->seen);  // show returned only after the box was closed
    QCOMPARE(box->icon, QMessageBox::Warning);
    QCOMPARE(box->text, QString("Disk nearly full."));
  }

  void front_end_test_mode_question_takes_the_catalogue_default() {
    options.test_mode = true;
    WizardUserInterface ui(&parent, options);
    Captured captured;
    // The catalogue's default action decides, not the console's default course.
    const Answer answer = ask_message(ui, "question_message_box", {"Uninstall Lumetra?"}, Answer::no);
    QCOMPARE(answer == Answer::yes, true);
    QCOMPARE(captured.out.str(), std::string("QUESTION : Uninstall Lumetra?\n"));
  }

  void front_end_busy_notice_lives_until_destroyed() {
    WizardUserInterface ui(&parent, options);
    // Counts the visible progress windows of the whole application. It touches widgets, so it must
    // be called on the window thread, even when the notice belongs to a worker.
    auto visible_progress = [] {
      int n = 0;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) ++n;
      return n;
    };
    {
      auto notice = ui.busy("Installing the JTAG server ...");
      QCOMPARE(visible_progress(), 1);
      notice->elapsed(1);
    }
    QCOMPARE(visible_progress(), 0);
    // From a worker thread the box is made and removed on the window thread.
    std::atomic<bool> done{false};
    // Keeps the notice alive while it is counted. The worker sets done once its box is up and then
    // waits; this thread counts and stores 1 in seen, which releases the worker to destroy the
    // notice, and the count falls to 0. The join comes after that, because removing the box needs
    // this thread.
    std::atomic<int> seen{-1};
    std::thread worker([&] {
      auto notice = ui.busy("Registering ...");
      notice->elapsed(1);
      done = true;
      while (seen == -1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    QVERIFY(gui_testing::wait_for([&] { return done.load(); }));
    seen = visible_progress();
    QVERIFY(gui_testing::wait_for([&] { return visible_progress() == 0; }));
    worker.join();
    QCOMPARE(seen.load(), 1);
  }
};

// Returns 0 when all tests pass. The tests object holds a QWidget, so a QApplication must exist
// before this is called.
int run_dialogs_tests(int argc, char** argv) {
  DialogsTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "dialogs_test.moc"
