// The UI test driver on small wizards of real pages, offscreen: what it applies,
// how it moves the wizard on, and how it fails.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/record/installation_record.h"
#include "engine/ui_test/page_table.h"
#include "gui/destination_page.h"
#include "gui/gui_installer.h"
#include "gui/modify_install_page.h"
#include "gui/select_components_page.h"
#include "gui/service_pack_destination_page.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/installer_setup_page.h"
#include "gui/license_page.h"
#include "gui/page_id.h"
#include "gui/ui_test_driver.h"
#include "gui/welcome_page.h"
#include "gui_test_support.h"
#include "setup_pages_support.h"
#include "support/fake_context.h"
#include "support/recording_user_interface.h"
#include "support/temp_dir.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::ProgramDir;

namespace {

// Shared by the exit replacements set in init(), which write it, and by the run loops below, which
// poll it. It outlives a single test, so init() clears it.
std::optional<int> exit_status;  // what the driver's exit seam was called with

// Collects what is printed on standard output while it lives.
class CapturedOutput {
 public:
  // Redirecting and remembering the previous buffer happen in one step, since rdbuf returns the
  // buffer it replaces. The destructor must put that one back, or std::cout would go on writing to
  // a destroyed stream.
  CapturedOutput() : old_(std::cout.rdbuf(out_.rdbuf())) {}
  ~CapturedOutput() { std::cout.rdbuf(old_); }
  std::string text() const { return out_.str(); }

 private:
  // Must stay declared before old_, whose initializer already uses this stream's buffer.
  std::ostringstream out_;
  std::streambuf* old_;
};

// A page with the test hook under any key that counts its entries and its
// validations; it prints "entered <key>" when entered.
class KeyedPage : public QWizardPage {
 public:
  explicit KeyedPage(std::string key) : key(std::move(key)) {}
  void initializePage() override {
    std::cout << "entered " << key << std::endl;
    // The line is printed before the driver is started, so in the captured output "entered" comes
    // ahead of the driver's own heading for the page. Outside an InstallWizard the cast gives null
    // and no driver starts.
    if (auto* w = qobject_cast<InstallWizard*>(wizard())) w->start_test_driver(*this, key);
  }
  bool validatePage() override {
    ++validations;
    return true;
  }
  std::string key;
  // Counts runs of validatePage, so a test can tell a wizard that was closed from one that was
  // finished through its last page.
  int validations = 0;
};

// A wizard in test mode driven from a configuration text, on the sample release.
struct Driven {
  ProgramDir program{ProgramDir::Pictures::without};
  velmor::testing::TempDir dir;
  Options options;
  std::unique_ptr<Parser> catalogue;
  std::unique_ptr<InstallationConfigData> config;
  std::unique_ptr<InstallWizard> wizard;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  velmor::testing::RecordingUserInterface ui;
  platform::Context context = velmor::testing::context_with_environment({{"VINST_SKIP_NET_CHECK", "1"}});
  bool timed_out = false;

  // Takes the configuration as text but sends it through a real file and read_test_config_file, so
  // the tests cover the parsing too. The order matters: the catalogue and the configuration are in
  // the options before the wizard is made from them, and the driver is attached before any page is
  // entered.
  explicit Driven(const std::string& config_text) {
    options.exe_dir = program.str();
    options.platform = "linux";
    options.gui = true;
    options.test_mode = true;
    options.version = "12.1";
    options.build = "177";
    catalogue = std::make_unique<Parser>(program.str() + "/velmor_installer_linux.xml");
    options.doc = catalogue.get();
    const std::string path = dir.str() + "/ui_test.ini";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before it is read below. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << config_text;
    config = std::make_unique<InstallationConfigData>(options);
    config->read_test_config_file(path);
    options.test_config_data = config.get();
    wizard = std::make_unique<InstallWizard>(options);
    wizard->test_driver = start_ui_test_driver;
  }

  // Hands the page to the wizard, which then owns it, and returns it with its own type so that a
  // test can reach its widgets.
  template <typename Page>
  Page* add(int id, Page* page) {
    wizard->setPage(id, page);
    return page;
  }

  // Runs the wizard until it closes or the driver ends the program. A guard hides
  // the wizard if neither happened long after the driver should have finished,
  // which also ends a driver that waits for completeness.
  void run() {
    // The wizard has to be visible before the loop below starts, since a hidden one counts as
    // finished.
    wizard->show();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, wizard.get(), [this] {
      timed_out = true;
      wizard->hide();
    });
    guard.start(20000);
    // Entering the first page starts the driver. The exit replacement only records a status and
    // returns, so the loop has to look at exit_status itself after each round of events; otherwise
    // a failed run would last until the guard fires.
    wizard->restart();
    while (wizard->isVisible() && !exit_status) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
};

// The whole wizard as the program builds it, in test mode with the configuration
// text, on its own program directory.
struct Program {
  ProgramDir program;
  velmor::testing::TempDir dir;
  Options options;
  gui_testing::MadeInstallation made;  // update runs: the installation modified
  // Declared last and so destroyed first, while the options and directories that the installer
  // works with still exist.
  std::unique_ptr<GuiInstaller> installer;

  // The setup callback runs before anything is derived from the options. Setting update_mode in it
  // is what makes the constructor create an installation with the listed products; in other runs
  // the list is ignored and made stays empty.
  Program(const std::string& config_text, const std::function<void(Options&)>& setup = {},
          const std::vector<std::string>& installed = {"lumetra"}) {
    options.exe_dir = program.str();
    options.platform = "linux";
    options.gui = true;
    options.test_mode = true;
    // Only the path is set here: the installer reads the configuration itself, whereas Driven
    // reads it and stores the result in the options.
    options.test_conf = dir.str() + "/ui_test.ini";
    std::ofstream(*options.test_conf, std::ios::binary) << config_text;
    if (setup) setup(options);
    if (options.update_mode) {
      made = gui_testing::make_installation(program.dir, "installation", installed);
      // Puts the record of the made installation into the program's own directory. copy_file
      // throws when the target already exists, so the program directory must not bring such a file
      // along.
      fs::copy_file(made.target + "/installer/velmor_installer.ini", program.str() + "/velmor_installer.ini");
    }
    installer = std::make_unique<GuiInstaller>(
        options, std::make_unique<gui_testing::FakeInstallerBase>(program.str(), false));
    // The context has to be replaced before build(), which creates the pages. HOME points into the
    // test's program directory, which keeps the run away from the user's real one.
    installer->context =
        velmor::testing::context_with_environment({{"VINST_SKIP_NET_CHECK", "1"}, {"HOME", program.str()}});
    installer->build();
  }
  InstallWizard& wizard() { return *installer->wizard; }

  // Runs the wizard until it closes or the driver ends the program; false when a
  // guard had to close it.
  bool run() {
    InstallWizard& w = wizard();
    QTimer guard;
    bool timed_out = false;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &w, [&] {
      timed_out = true;
      w.hide();
    });
    guard.start(30000);
    w.show();
    w.restart();
    while (w.isVisible() && !exit_status) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // True only means that the guard was not needed. A driver that gave up with an error also ends
    // the loop in time, so callers check exit_status as well.
    return !timed_out;
  }
};

// Whether every element the table names for the page key is on the page, of a
// kind its action can take.
std::string missing_elements(QWizardPage& page, std::string_view key, const std::vector<std::string>& except = {}) {
  std::string missing;
  const TestPageInfo* info = find_test_page(key);
  if (info == nullptr) return "no table entry " + std::string(key);
  for (const TestOption& option : info->options)
    for (const TestAction& action : option.actions) {
      const std::string name(action.element);
      if (std::find(except.begin(), except.end(), name) != except.end()) continue;
      // findChild gives null for an unknown name, and qobject_cast of null is null again, so a
      // missing element and one of the wrong kind are both reported by the casts below.
      QObject* found = page.findChild<QObject*>(QString::fromStdString(name));
      bool fits = true;
      switch (action.operation) {
        case TestOperation::set_checked:
        case TestOperation::click:
          fits = qobject_cast<QAbstractButton*>(found) != nullptr;
          break;
        case TestOperation::set_text:
          fits = qobject_cast<QLineEdit*>(found) != nullptr;
          break;
        case TestOperation::page_operation:
        case TestOperation::set_page_flag:
          // Inside the switch, continue applies to the loop over the actions, so these two
          // operations skip the check below: they name members of the page class, not child
          // objects.
          continue;  // members of the page class, checked by the compiler
      }
      if (!fits) missing += " " + name;
    }
  return missing;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Positions of the lines in the text, in the given order; false when one is missing or out of order.
bool in_order(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = text.find(line, from);
    if (at == std::string::npos) return false;
    from = at + line.size();
  }
  return true;
}

}  // namespace

class UiTestDriverTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest calls this slot before every test function and before every data row. The exits of the
  // driver and the dialogs are replaced so that a failure is recorded instead of ending the test
  // program, and the waits are cut to one millisecond.
  void init() {
    exit_status.reset();
    TestExecutor::idle_time = std::chrono::milliseconds(1);
    TestExecutor::exit = [](int status) { exit_status = status; };
    DialogTestMode::wait = std::chrono::milliseconds(1);
    DialogTestMode::exit = [](int status) { exit_status = status; };
  }

  void missing_section_leaves_the_page_and_moves_on_to_an_ended_final_page() {
    // The configuration has a section for another page only, so the welcome page must keep its
    // tick as it was and the wizard must still move on.
    Driven d("[license_page]\nlicense_agreement = True\n");
    auto* welcome = d.add(page_id_of("welcome_page"), new WelcomePage(d.options));
    auto* last = d.add(page_id_of("summary_page"), new KeyedPage("summary_page"));
    const bool ticked = welcome->reportInstallationCheck->isChecked();
    CapturedOutput out;
    d.run();
    QVERIFY(!d.timed_out);
    QVERIFY(!exit_status);
    QCOMPARE(welcome->reportInstallationCheck->isChecked(), ticked);
    QCOMPARE(d.options.allow_feedback, ticked);
    // The final page ends the wizard with result 0 and its validatePage (Finish) is not run.
    QVERIFY(!d.wizard->isVisible());
    // The result is the same number as QDialog::Rejected, so it does not show by itself how the
    // wizard ended. The counter below shows that the last page was not validated.
    QCOMPARE(d.wizard->result(), 0);
    QCOMPARE(last->validations, 0);
    QVERIFY2(in_order(out.text(), {"Info: ****** welcome_page ******\n", "entered summary_page\n",
                                   "Info: ****** summary_page ******\n"}),
             out.text().c_str());
  }

  // QTest finds this function by its _data suffix and runs the test below once for each row. Only
  // the exact word "True" is accepted; the same word in lower case is not.
  void allow_feedback_true_ticks_and_a_wrong_word_ends_with_status_1_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("True") << "True" << true;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("lower-case true") << "true" << false;
  }

  void allow_feedback_true_ticks_and_a_wrong_word_ends_with_status_1() {
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    Driven d("[welcome_page]\nallow_feedback = " + value.toStdString() + "\n");
    auto* welcome = d.add(page_id_of("welcome_page"), new WelcomePage(d.options));
    d.add(page_id_of("summary_page"), new KeyedPage("summary_page"));
    // Unticked beforehand, so a tick at the end can come only from the driver, and an untouched
    // box shows that a refused value changed nothing.
    welcome->reportInstallationCheck->setChecked(false);
    CapturedOutput out;
    d.run();
    QVERIFY(!d.timed_out);
    if (accepted) {
      QVERIFY(!exit_status);
      QVERIFY(welcome->reportInstallationCheck->isChecked());
      QVERIFY(d.options.allow_feedback);
      QVERIFY2(contains(out.text(), "reportInstallationCheck set checked to True"), out.text().c_str());
    } else {
      QCOMPARE(exit_status, std::optional<int>(1));
      QVERIFY(!welcome->reportInstallationCheck->isChecked());
      // A wrong value must not move the wizard on: it is still on the page where the value was
      // refused.
      QCOMPARE(d.wizard->currentId(), page_id_of("welcome_page"));
      QVERIFY2(contains(out.text(), "Error : ") && contains(out.text(), "'" + value.toStdString() + "'") &&
                   contains(out.text(), "'allow_feedback'"),
               out.text().c_str());
    }
  }

  void destination_texts_are_set_unchanged_and_unknown_elements_fail() {
    // Quotes and other characters a command line would treat specially stay as written.
    const std::string target = "/opt/\"quoted\" dir/it's $HOME;x";
    {
      // Both texts are compared with the fields exactly, so quoting, shortening or expanding the
      // value on its way from the file to the widget would fail here.
      Driven d("[destination_page]\ndestination_dir = " + target + "\ntemporary_dir = " + target + "/tmp\n");
      auto* page = d.add(page_id_of("destination_page"),
                         new DestinationPage(d.options, d.logger, UninstallHost{d.context, &d.ui}, nullptr));
      CapturedOutput out;
      d.run();
      QVERIFY(!d.timed_out);
      QVERIFY2(!exit_status, out.text().c_str());
      QCOMPARE(page->DestinationDirEdit->text().toStdString(), target);
      QCOMPARE(page->TemporaryDirEdit->text().toStdString(), target + "/tmp");
    }
    {
      // The program folder exists only on Windows.
      Driven d("[destination_page]\nprogram_folder = Velmor\n");
      d.add(page_id_of("destination_page"),
            new DestinationPage(d.options, d.logger, UninstallHost{d.context, &d.ui}, nullptr));
      CapturedOutput out;
      d.run();
      // This configuration runs as Linux, where the page has no such field. The driver must treat
      // the missing element as an error and name it, not pass over it.
      QCOMPARE(exit_status, std::optional<int>(1));
      QVERIFY2(contains(out.text(), "Error : ") && contains(out.text(), "'ProgramFolderEdit'"), out.text().c_str());
    }
  }

  void next_applies_the_options_first_then_advances_twice() {
    // A bare "next" line stands beside an ordinary option. The starting state is unticked, so the
    // feedback option can be true at the end only if the tick was set before the page was left.
    Driven d("[welcome_page]\nallow_feedback = True\nnext\n");
    auto* welcome = d.add(page_id_of("welcome_page"), new WelcomePage(d.options));
    d.add(page_id_of("summary_page"), new KeyedPage("summary_page"));
    d.add(page_id_of("download_and_install_page"), new KeyedPage("download_and_install_page"));
    welcome->reportInstallationCheck->setChecked(false);
    CapturedOutput out;
    d.run();
    QVERIFY(!d.timed_out);
    QVERIFY(!exit_status);
    QVERIFY(d.options.allow_feedback);  // set before the first advance stored it
    // Both advances happened before the driver of a page entered on the way started.
    QVERIFY2(in_order(out.text(), {"Info: ****** welcome_page ******\n", "reportInstallationCheck set checked to True",
                                   "entered summary_page\n", "entered download_and_install_page\n",
                                   "Info: ****** "}),
             out.text().c_str());
  }

  // Closing goes through the wizard's usual question, which is answered without a user and appears
  // in the output. The rejected result and the absent "entered summary_page" show that the run
  // stopped on the first page.
  void exit_closes_the_wizard_through_its_cancel_question() {
    Driven d("[welcome_page]\nexit\n");
    d.add(page_id_of("welcome_page"), new WelcomePage(d.options));
    d.add(page_id_of("summary_page"), new KeyedPage("summary_page"));
    CapturedOutput out;
    d.run();
    QVERIFY(!d.timed_out);
    QVERIFY(!exit_status);
    QVERIFY(!d.wizard->isVisible());
    QCOMPARE(d.wizard->result(), static_cast<int>(QDialog::Rejected));
    QVERIFY2(contains(out.text(), "Do you really want to cancel the installation?") &&
                 !contains(out.text(), "entered summary_page"),
             out.text().c_str());
  }

  void proxy_password_is_set_but_printed_as_stars() {
    const std::string secret = "Zx9!secret";
    Driven d("[installer_setup_page]\nweb_proxy_host = proxy.example\nweb_proxy_port = 3128\n"
             "web_proxy_username = alice\nweb_proxy_password = " + secret + "\n");
    auto* page = d.add(page_id_of("installer_setup_page"), new InstallerSetupPage(d.options, d.catalogue.get(), false, d.context));
    d.add(page_id_of("destination_page"), new KeyedPage("destination_page"));
    CapturedOutput out;
    d.run();
    QVERIFY(!d.timed_out);
    QVERIFY2(!exit_status, out.text().c_str());
    // The configuration names only the four proxy values and no radio button, yet the web
    // installation and the manual proxy must both be chosen at the end, since the values belong to
    // that choice.
    QVERIFY(page->webInstRadioButton->isChecked());
    QVERIFY(page->manualProxyRadioButton->isChecked());
    QCOMPARE(page->proxyHostEdit->text(), QStringLiteral("proxy.example"));
    QCOMPARE(page->proxyPassEdit->text().toStdString(), secret);
    // The whole output is searched, not just the line about this field. The user name below is
    // printed in full, so the stars are specific to the password.
    QVERIFY2(!contains(out.text(), secret), out.text().c_str());
    QVERIFY2(contains(out.text(), "proxyPassEdit set text to '****'"), out.text().c_str());
    QVERIFY2(contains(out.text(), "proxyUserEdit set text to 'alice'"), out.text().c_str());
  }

  // The source directory does not exist, so the page refuses when the driver tries to move on. The
  // driver must then end with status 1 and name the page instead of waiting for a change that will
  // not come.
  void a_page_that_refuses_to_move_on_ends_the_run() {
    // A complete page whose validation refuses: nothing else would move the wizard.
    Driven d("[installer_setup_page]\ninstallation_files_dir = /no/such/source\n");
    d.add(page_id_of("installer_setup_page"), new InstallerSetupPage(d.options, d.catalogue.get(), false, d.context));
    d.add(page_id_of("destination_page"), new KeyedPage("destination_page"));
    CapturedOutput out;
    d.run();
    QVERIFY(!d.timed_out);
    QCOMPARE(exit_status, std::optional<int>(1));
    QCOMPARE(d.wizard->currentId(), page_id_of("installer_setup_page"));
    QVERIFY2(contains(out.text(), "Error : ") && contains(out.text(), "'installer_setup_page'"), out.text().c_str());
  }

  void an_unreadable_configuration_ends_the_run_before_any_change() {
    // The section header lacks its closing bracket. The file is read in the constructor, before
    // the output is captured, so finding the message in the captured text shows that the error is
    // kept and reported when the driver starts.
    Driven d("[welcome_page\nallow_feedback = True\n");
    auto* welcome = d.add(page_id_of("welcome_page"), new WelcomePage(d.options));
    welcome->reportInstallationCheck->setChecked(false);
    CapturedOutput out;
    d.run();
    QCOMPARE(exit_status, std::optional<int>(1));
    QVERIFY(!welcome->reportInstallationCheck->isChecked());
    QVERIFY2(contains(out.text(), "Error : The test configuration could not be read"), out.text().c_str());
  }

  void every_named_element_is_found_on_its_page() {
    {
      // An empty configuration is enough, because these wizards are only built and never run: the
      // check looks at the widgets of the pages, not at their behaviour.
      Program normal("");
      for (const char* key :
           {"welcome_page", "license_page", "installer_setup_page", "select_component_page", "sylvar_setup_page"}) {
        QWizardPage* page = normal.wizard().page(page_id_of(key));
        QVERIFY2(page != nullptr, key);
        const std::string missing = missing_elements(*page, key);
        QVERIFY2(missing.empty(), (std::string(key) + ":" + missing).c_str());
      }
      // The program folder is a Windows choice: the Linux page has none.
      QWizardPage* destination = normal.wizard().page(page_id_of("destination_page"));
      QCOMPARE(missing_elements(*destination, "destination_page", {"ProgramFolderEdit"}), std::string());
      // The second call leaves out the exception and expects exactly that one name. It shows that
      // the exception hides nothing else and that the check does notice a missing element.
      QCOMPARE(missing_elements(*destination, "destination_page"), std::string(" ProgramFolderEdit"));
    }
    {
      // The Windows form of the page is built by hand on a simulated machine with drives C and D.
      // It must have the program folder field as well, so no exception is passed.
      ProgramDir program{ProgramDir::Pictures::without};
      Options options;
      options.exe_dir = program.str();
      options.platform = "windows";
      options.gui = true;
      options.version = "12.1";
      options.build = "177";
      Parser catalogue(program.str() + "/velmor_installer_linux.xml");
      options.doc = &catalogue;
      velmor::testing::TempDir machine;
      for (const char* drive : {"C", "D"}) fs::create_directories(machine.path() / "drives" / drive);
      const platform::Context context =
          platform::simulated_windows_context(machine.str(), velmor::testing::environment_of({}));
      std::ostringstream console;
      ConsoleLogger logger{false, console};
      velmor::testing::RecordingUserInterface ui;
      // Created after the options, context, logger and user interface it is given, so it is
      // destroyed before them.
      DestinationPage page(options, logger, UninstallHost{context, &ui}, nullptr);
      QCOMPARE(missing_elements(page, "destination_page"), std::string());
    }
    {
      // Update mode is set in the callback and so before build(), which is why this wizard has the
      // page for modifying an installation.
      Program update("", [](Options& o) { o.update_mode = true; });
      QWizardPage* modify = update.wizard().page(page_id_of("modify_install_page"));
      QVERIFY(qobject_cast<ModifyInstallPage*>(modify) != nullptr);
      QCOMPARE(missing_elements(*modify, "modify_install_page"), std::string());
    }
    {
      Program service_pack("", [](Options& o) {
        o.standalone = true;
        o.is_service_pack = "1";
      });
      QWizardPage* sp = service_pack.wizard().page(page_id_of("sp_destination_page"));
      QVERIFY(qobject_cast<ServicePackDestinationPage*>(sp) != nullptr);
      QCOMPARE(missing_elements(*sp, "sp_destination_page"), std::string());
    }
  }

  void a_configuration_drives_the_program_wizard_to_the_summary() {
    // Target and cache lie in a directory of their own, separate from the program's. The "exit" on
    // the summary page ends the run at the cancel question, after the choices of the earlier pages
    // have reached the options.
    velmor::testing::TempDir work;
    const std::string target = work.str() + "/velmor_12.1";
    Program p("[welcome_page]\nallow_feedback = True\n\n[license_page]\nlicense_agreement = True\n\n"
              "[installer_setup_page]\nweb_download_no_proxy = True\n\n"
              "[destination_page]\ndestination_dir = " + target + "\ntemporary_dir = " + work.str() + "/cache\n\n"
              "[select_component_page]\nselect_product = ['programmer']\n\n"
              "[summary_page]\nexit\n");
    QVERIFY(p.options.test_config_data != nullptr);
    CapturedOutput out;
    QVERIFY2(p.run(), out.text().c_str());
    QVERIFY2(!exit_status, out.text().c_str());
    // Only the pages configured above are listed. Since in_order allows other text in between, a
    // further page on the way would not fail the test.
    QVERIFY2(in_order(out.text(), {"Info: ****** welcome_page ******", "Info: ****** license_page ******",
                                   "Info: ****** installer_setup_page ******", "Info: ****** destination_page ******",
                                   "Info: ****** select_component_page ******", "Info: ****** summary_page ******",
                                   "Do you really want to cancel the installation?"}),
             out.text().c_str());
    QVERIFY(p.options.allow_feedback);
    QVERIFY(!p.options.local_install);
    QCOMPARE(p.options.target_dir.value_or(""), target);
    const auto& selected = p.options.install_dict;
    QVERIFY(std::any_of(selected.begin(), selected.end(), [](const auto& e) { return e.product == "programmer"; }));
  }

  void the_modify_page_removes_listed_products_and_goes_on_when_told() {
    // One of the two names to remove is not installed, and the run must still go on without an
    // error. The welcome page then ends it, which shows that the wizard really left the modify
    // page.
    Program p("[modify_install_page]\nremove = ['lumetra', 'not_installed']\nmodify_install = True\n\n"
              "[welcome_page]\nexit\n",
              [](Options& o) { o.update_mode = true; }, {"lumetra", "orvikeds"});
    auto* modify = qobject_cast<ModifyInstallPage*>(p.wizard().page(page_id_of("modify_install_page")));
    QVERIFY(modify != nullptr);
    CapturedOutput out;
    QVERIFY2(p.run(), out.text().c_str());
    QVERIFY2(!exit_status, out.text().c_str());
    // The removal is checked in two places: the marker file on disk must be gone for the removed
    // product only, and the page must no longer offer a button for it, while the other product
    // keeps both.
    QVERIFY2(!fs::exists(p.made.marker("lumetra")), out.text().c_str());
    QVERIFY(fs::exists(p.made.marker("orvikeds")));
    QVERIFY(modify->remove_button_of("lumetra") == nullptr);
    QVERIFY(modify->remove_button_of("orvikeds") != nullptr);
    // These are members of the page class and not widgets. The output must also show them being
    // set after the removal, in this order.
    QVERIFY(modify->enable_finish_button);
    QVERIFY(modify->goto_next_page);
    QVERIFY2(in_order(out.text(), {"Info: ****** modify_install_page ******", "test_remove_component(",
                                   "enable_finish_button := True", "goto_next_page := True",
                                   "Info: ****** welcome_page ******"}),
             out.text().c_str());
  }

  void the_page_table_matches_the_wizard_ids() {
    // The ids are held both in the driver's table and in the wizard's own lookup. An entry whose
    // key is unknown there or whose number differs fails, so a new page has to be entered in both.
    for (const TestPageInfo& page : GUI_PAGE_INFO) QCOMPARE(page_id(page.key), std::optional<int>(page.id));
  }
};

// The test class is defined in a source file, so the moc output is included at the end of it;
// without that include the class would lack the code Q_OBJECT declares.
int run_ui_test_driver_tests(int argc, char** argv) {
  UiTestDriverTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "ui_test_driver_test.moc"
