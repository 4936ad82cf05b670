// The Sylvar MATLAB set-up page: installations found in a simulated Windows
// registry or through HOME on Linux, the options' wiring, and Next.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "gui/install_wizard.h"
#include "gui/sylvar_setup_page.h"
#include "setup_pages_support.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::run_answering;

namespace {

const std::string kSample = VELMOR_SAMPLE_RELEASE_DIR;

// The page on a simulated Windows machine whose registry `setup` fills, with the
// sample catalogue's supported releases (R2009a 7.8 ... R2011a 7.12).
struct WindowsPage {
  // Members are built in this order and destroyed in reverse. The simulated machine's files lie
  // under dir, and options.doc points at doc, so both must be declared before context and page and
  // outlive them.
  velmor::testing::TempDir dir;
  Parser doc{kSample + "/velmor_installer_windows.xml"};
  Options options;
  platform::Context context =
      platform::simulated_windows_context((dir / "machine").string(), velmor::testing::environment_of({}));
  std::unique_ptr<SylvarSetupPage> page;

  // The setup callback runs after the default options are filled and before the page exists. A
  // test can therefore register installations or replace options.doc and have the page see the
  // change from the start.
  explicit WindowsPage(const std::function<void(WindowsPage&)>& setup = {}) {
    options.doc = &doc;
    options.exe_dir = kSample;
    options.platform = "windows";
    options.version = "12.1";
    if (setup) setup(*this);
    page = std::make_unique<SylvarSetupPage>(options, context);
    // The page stands in no wizard here, so nothing else would make this call that a wizard makes
    // on entry.
    page->initializePage();
  }
  // Registers a MATLAB installation in the 64-bit view and puts its matlab.exe in place.
  void register_matlab(const std::string& version, const std::string& root) {
    // The cast is to a reference, so a context without the simulated services ends in
    // std::bad_cast instead of a null pointer being used.
    dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os)
        .set_registry_value(platform::RegistryView::view64, "SOFTWARE\\MathWorks\\MATLAB\\" + version, "MATLABROOT",
                            root);
    // The registry keeps the Windows path, while std::filesystem needs a real one. host_path turns
    // C:\MATLAB\R2010a\bin\matlab.exe into the file that stands for it on the simulated machine.
    const fs::path exe = context.files->host_path(root + "\\bin\\matlab.exe");
    fs::create_directories(exe.parent_path());
    std::ofstream(exe) << "MZ";
  }
  // Does what pressing Next would do: runs validatePage under run_answering and reports whether
  // the page accepted and which message boxes it opened.
  gui_testing::Handled next() { return run_answering([this] { return page->validatePage(); }); }
};

// The newer release is registered first, and as text "7.10" sorts before "7.8", so neither the
// order of registration nor a plain text sort of the versions gives the expected list. The object
// is returned as a temporary and so is built directly in the caller's variable, which keeps the
// address of doc stored in options.doc valid.
WindowsPage two_matlabs() {
  return WindowsPage([](WindowsPage& w) {
    w.register_matlab("7.10", "C:\\MATLAB\\R2010a");
    w.register_matlab("7.8", "C:\\Program Files\\MATLAB\\R2009a");
  });
}

// The page on Linux with HOME in the test directory, holding ".matlab7rc.sh" or not.
struct LinuxPage {
  // The directory comes first because home is derived from it in a member initializer. No
  // catalogue is set in these options, unlike on the Windows page.
  velmor::testing::TempDir dir;
  Options options;
  std::string home = (dir / "home").string();
  std::unique_ptr<SylvarSetupPage> page;

  explicit LinuxPage(bool home_script) {
    // HOME exists in both variants, so the start-up script is the only difference between them.
    fs::create_directories(home);
    if (home_script) dir.write("home/.matlab7rc.sh", "# MATLAB start-up\n");
    options.exe_dir = kSample;
    options.platform = "linux";
    options.version = "12.1";
    page = std::make_unique<SylvarSetupPage>(options, velmor::testing::context_with_environment({{"HOME", home}}));
    page->initializePage();
  }
  std::string script() const { return home + "/.matlab7rc.sh"; }
  // The replies are handed on for the message boxes that Next opens. Tests that expect no
  // question, or only a message, leave them out.
  gui_testing::Handled next(std::deque<QMessageBox::StandardButton> replies = {}) {
    return run_answering([this] { return page->validatePage(); }, std::move(replies));
  }
};

struct Enabled {
  bool list;
  bool edit;
  bool browse;
};

// Reads the state through isEnabled, which is also false when a parent widget is disabled, so the
// result is what a user could really operate.
Enabled enabled(const SylvarSetupPage& page) {
  return {page.matlabListWidget->isEnabled(), page.matlabDirEdit->isEnabled(), page.browseButton->isEnabled()};
}

}  // namespace

// QTest runs each private slot as a test function of its own. The slots share no members: each
// builds the pages it needs, so a slot can be added, removed or moved without affecting the
// others.
class SylvarSetupPageTest : public QObject {
  Q_OBJECT

 private slots:
  void pageCarriesItsTextsAndWidgets() {
    WindowsPage windows;
    SylvarSetupPage& page = *windows.page;
    QCOMPARE(page.title(), QStringLiteral("Sylvar 12.1 Setup"));
    QCOMPARE(page.subTitle(), QStringLiteral("Specify the location of your MATLAB installation."));
    QVERIFY(!page.pixmap(QWizard::WatermarkPixmap).isNull());
    QCOMPARE(page.noMatlabRadioButton->text(), QStringLiteral("Skip MATLAB setup."));
    QCOMPARE(page.installedMatlabRadioButton->text(),
             QStringLiteral("To install Sylvar shortcuts, select one or more MATLAB installations \nfrom the list below:"));
    QCOMPARE(page.chooseMatlabRadioButton->text(),
             QStringLiteral("Specify other MATLAB installation directory.\n(Only versions from R2009a and above are "
                            "supported)"));
    QCOMPARE(page.browseButton->text(), QStringLiteral("Browse"));
    QVERIFY(page.matlabDirEdit->text().isEmpty());
    QCOMPARE(page.matlabListWidget->minimumHeight(), 5);
    QCOMPARE(page.matlabListWidget->selectionMode(), QAbstractItemView::MultiSelection);
    // The widgets are looked up by object name, which must equal the member's name. The driver's
    // tests find page elements by object name as well, so renaming one here has effects there.
    for (const char* name : {"noMatlabRadioButton", "installedMatlabRadioButton", "matlabListWidget",
                             "chooseMatlabRadioButton", "matlabDirEdit", "browseButton"})
      QVERIFY2(page.findChild<QWidget*>(name) != nullptr, name);

    LinuxPage linux_page(false);
    QCOMPARE(linux_page.page->installedMatlabRadioButton->text(),
             QStringLiteral("Use the MATLAB version found on your system."));
  }

  // Two installations registered in the 64-bit view only: two items sorted by
  // release, none selected, the installed option on; the catalogue's releases read once.
  void windowsListsRegisteredMatlabSortedAndUnselected() {
    WindowsPage windows = two_matlabs();
    SylvarSetupPage& page = *windows.page;
    QListWidget& list = *page.matlabListWidget;
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(0)->text(), QStringLiteral("MATLAB R2009a (64-bit) (C:\\Program Files\\MATLAB\\R2009a)"));
    QCOMPARE(list.item(1)->text(), QStringLiteral("MATLAB R2010a (64-bit) (C:\\MATLAB\\R2010a)"));
    QCOMPARE(list.item(0)->data(Qt::StatusTipRole).toString(), QStringLiteral("C:\\Program Files\\MATLAB\\R2009a"));
    QCOMPARE(list.item(0)->data(Qt::WhatsThisRole).toString(), QStringLiteral("R2009a (64-bit)"));
    QVERIFY(list.selectedItems().isEmpty());
    // In a list with MultiSelection the current row and the selection are separate things: row 0
    // has the keyboard focus position, yet no item is selected.
    QCOMPARE(list.currentRow(), 0);
    QVERIFY(page.installedMatlabRadioButton->isChecked());
    QVERIFY(page.installedMatlabRadioButton->isEnabled());
    // The sample catalogue runs from 7.8 to 7.12, which makes five releases: 7.8, 7.9, 7.10, 7.11
    // and 7.12. Index 2 is therefore 7.10, R2010a.
    QCOMPARE(windows.options.matlab_version.size(), std::size_t{5});
    QCOMPARE(windows.options.matlab_version[2].release, std::string("R2010a"));
    QCOMPARE(windows.options.matlab_version[2].version, std::string("7.10"));

    page.initializePage();  // entering again changes neither the list nor the releases
    QCOMPARE(list.count(), 2);
    QCOMPARE(windows.options.matlab_version.size(), std::size_t{5});
  }

  void windowsWithoutMatlabOffersTheOtherDirectory() {
    WindowsPage windows;
    SylvarSetupPage& page = *windows.page;
    QCOMPARE(page.matlabListWidget->count(), 1);
    // The single item is a notice and not an installation, so a count of 1 does not mean that one
    // was found. The disabled list and radio button tell the two cases apart.
    QCOMPARE(page.matlabListWidget->item(0)->text(), QStringLiteral("Cannot find a version of MATLAB"));
    QVERIFY(!page.matlabListWidget->isEnabled());
    QVERIFY(!page.installedMatlabRadioButton->isEnabled());
    QVERIFY(page.chooseMatlabRadioButton->isChecked());
    QVERIFY(page.matlabDirEdit->isEnabled());
    QVERIFY(page.browseButton->isEnabled());
  }

  void theOldestSupportedReleaseComesFromTheCatalogue() {
    WindowsPage windows([](WindowsPage& w) {
      // The parser is static because options.doc keeps its address after this callback has
      // returned. The newer release is written first, so the expected R2010b cannot come from
      // simply taking the first entry.
      static Parser later = Parser::from_text(R"(<installer><matlab_version R2011a="7.12" R2010b="7.11"/></installer>)");
      w.options.doc = &later;
    });
    QVERIFY(windows.page->chooseMatlabRadioButton->text().endsWith(
        QStringLiteral("(Only versions from R2010b and above are supported)")));
  }

  void radioButtonsEnableTheirWidgets() {
    WindowsPage windows = two_matlabs();
    SylvarSetupPage& page = *windows.page;
    struct Case {
      QRadioButton* radio;
      bool list, edit, browse;
    };
    // The page starts with the installed option on, so each row switches to a different button and
    // every click causes a change. The third row needs the two registered installations: without
    // them that button is disabled and click() would do nothing.
    const std::vector<Case> cases = {{page.noMatlabRadioButton, false, false, false},
                                     {page.chooseMatlabRadioButton, false, true, true},
                                     {page.installedMatlabRadioButton, true, false, false},
                                     {page.noMatlabRadioButton, false, false, false}};
    for (const Case& c : cases) {
      c.radio->click();
      QVERIFY(c.radio->isChecked());
      const Enabled now = enabled(page);
      QCOMPARE(now.list, c.list);
      QCOMPARE(now.edit, c.edit);
      QCOMPARE(now.browse, c.browse);
    }
  }

  // Each click on an item toggles it; Next maps the selected labels to their directories.
  void windowsNextTakesTheSelectedInstallations() {
    WindowsPage windows = two_matlabs();
    SylvarSetupPage& page = *windows.page;
    QListWidget& list = *page.matlabListWidget;

    // The installed option is on but nothing is selected yet, so Next has to refuse with one
    // message and leave the options untouched.
    const gui_testing::Handled empty = windows.next();
    QVERIFY(!empty.accepted);
    QCOMPARE(empty.boxes, std::vector<std::string>{format_message("matlab_dir_is_empty")});
    QVERIFY(!windows.options.matlab_dir.has_value());

    // The clicks below are aimed at item rectangles, which are dependable only once the page has a
    // size and is laid out on screen.
    page.resize(500, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const auto click = [&list](int row) {
      // An item view receives its mouse events through the viewport, and visualItemRect gives
      // viewport coordinates, so the event must go there and not to the list itself.
      QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row)).center());
    };
    click(0);
    click(1);
    click(0);  // a second click deselects
    // Rows 0 and 1 were switched on and row 0 off again, which leaves row 1 alone. The fourth
    // click brings row 0 back, so Next finds both.
    QCOMPARE(list.selectedItems().size(), 1);
    click(0);

    const gui_testing::Handled picked = windows.next();
    QVERIFY(picked.accepted);
    QVERIFY(picked.boxes.empty());
    QVERIFY(windows.options.matlab_dir.has_value());
    // The directory option is a variant: the installed choice stores a list of labels with their
    // directories, a typed directory stores a string. std::get throws if the other kind is held.
    QCOMPARE(std::get<MatlabInstallations>(*windows.options.matlab_dir),
             (MatlabInstallations{{"R2009a (64-bit)", "C:\\Program Files\\MATLAB\\R2009a"},
                                  {"R2010a (64-bit)", "C:\\MATLAB\\R2010a"}}));

    // The same page is used again as if the user had come back to it: skipping must clear the
    // choice stored by the previous Next.
    page.noMatlabRadioButton->click();
    QVERIFY(windows.next().accepted);
    QVERIFY(!windows.options.matlab_dir.has_value());
  }

  void windowsOtherDirectoryIsCheckedOnNext() {
    WindowsPage windows = two_matlabs();
    SylvarSetupPage& page = *windows.page;
    page.chooseMatlabRadioButton->click();
    // The message is expected to name D:\nowhere, so the text is normalized before it is reported:
    // forward slashes become backslashes and the trailing one is dropped.
    page.matlabDirEdit->setText(QStringLiteral("D:/nowhere/"));
    const gui_testing::Handled invalid = windows.next();
    QVERIFY(!invalid.accepted);
    QCOMPARE(invalid.boxes, std::vector<std::string>{format_message("invalid_matlab_dir", {"D:\\nowhere"})});

    // Here matlab.exe is in place, put there by register_matlab, so the directory gets past the
    // first refusal. Its classpath.txt does not exist yet, which is answered with the read-only
    // message.
    page.matlabDirEdit->setText(QStringLiteral("C:/MATLAB/R2010a"));
    const gui_testing::Handled readonly = windows.next();
    QCOMPARE(readonly.boxes, std::vector<std::string>{format_message(
                                 "matlab_dir_is_readonly", {"C:\\MATLAB\\R2010a\\toolbox\\local\\classpath.txt"})});
    QVERIFY(!windows.options.matlab_dir.has_value());

    const fs::path classpath = windows.context.files->host_path("C:\\MATLAB\\R2010a\\toolbox\\local\\classpath.txt");
    fs::create_directories(classpath.parent_path());
    std::ofstream(classpath) << "$matlabroot/java/jar/util.jar\n";
    QVERIFY(windows.next().accepted);
    QCOMPARE(std::get<std::string>(*windows.options.matlab_dir), std::string("C:\\MATLAB\\R2010a"));
  }

  void browseAsksForADirectoryStartingAtTheText() {
    WindowsPage windows;
    SylvarSetupPage& page = *windows.page;
    QString title, start;
    QFileDialog::Options flags;
    QString answer = QStringLiteral("C:/MATLAB/R2011a");
    // Replaces the directory dialog, which would otherwise wait for a user, and records what it
    // was asked. The answer is captured by reference, so changing the variable later changes what
    // the next click on Browse returns.
    page.choose_directory = [&](QWidget*, const QString& t, const QString& s, QFileDialog::Options o) {
      title = t;
      start = s;
      flags = o;
      return answer;
    };
    page.matlabDirEdit->setText(QStringLiteral("C:/MATLAB"));
    page.browseButton->click();
    QCOMPARE(title, QStringLiteral("Select MATLAB Directory"));
    QCOMPARE(start, QStringLiteral("C:/MATLAB"));
    QCOMPARE(flags, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly);
    QCOMPARE(page.matlabDirEdit->text(), QStringLiteral("C:/MATLAB/R2011a"));

    answer.clear();  // cancelled
    page.browseButton->click();
    QCOMPARE(page.matlabDirEdit->text(), QStringLiteral("C:/MATLAB/R2011a"));
  }

  void linuxWithoutHomeScriptOffersOnlyTheOtherDirectory() {
    LinuxPage linux_page(false);
    SylvarSetupPage& page = *linux_page.page;
    QVERIFY(!page.installedMatlabRadioButton->isEnabled());
    QVERIFY(page.chooseMatlabRadioButton->isChecked());
    // isHidden is used because this page is never shown: isVisible would be false for every widget
    // on it, while isHidden is true only for one hidden on purpose.
    QVERIFY(page.matlabListWidget->isHidden());

    // The page opens on this choice with an empty field: Next asks for a directory.
    const gui_testing::Handled empty = linux_page.next();
    QVERIFY(!empty.accepted);
    QCOMPARE(empty.boxes, std::vector<std::string>{format_message("matlab_dir_not_specified")});

    page.matlabDirEdit->setText(QString::fromStdString(linux_page.dir.str() + "/matlab"));
    const gui_testing::Handled refused = linux_page.next();
    QVERIFY(!refused.accepted);
    QCOMPARE(refused.boxes,
             std::vector<std::string>{format_message("invalid_matlab_dir", {linux_page.dir.str() + "/matlab"})});

    // With the script under bin the same text is now accepted. What is stored is the bin directory
    // and the script's full path, not the directory as typed.
    linux_page.dir.write("matlab/bin/.matlab7rc.sh", "");
    const gui_testing::Handled taken = linux_page.next();
    QVERIFY(taken.accepted);
    QVERIFY(taken.boxes.empty());  // no script in HOME: nothing to ask
    QCOMPARE(std::get<std::string>(*linux_page.options.matlab_dir), linux_page.dir.str() + "/matlab/bin");
    QCOMPARE(*linux_page.options.matlab_script, linux_page.dir.str() + "/matlab/bin/.matlab7rc.sh");
  }

  // The installed MATLAB: the empty directory and HOME's script; the question
  // about that script deletes it on Yes only.
  void linuxInstalledMatlabAndTheStartupScriptQuestion() {
    // Each answer gets a page and a HOME of its own, because Yes removes the script the other
    // round needs. Both answers let Next go through.
    for (const auto reply : {QMessageBox::No, QMessageBox::Yes}) {
      LinuxPage linux_page(true);
      SylvarSetupPage& page = *linux_page.page;
      QVERIFY(page.installedMatlabRadioButton->isChecked());
      QVERIFY(page.matlabListWidget->isHidden());
      const gui_testing::Handled handled = linux_page.next({reply});
      QVERIFY(handled.accepted);
      QCOMPARE(handled.boxes, std::vector<std::string>{format_message("matlab_startup_script", {linux_page.home})});
      QCOMPARE(std::get<std::string>(*linux_page.options.matlab_dir), std::string());
      QCOMPARE(*linux_page.options.matlab_script, linux_page.script());
      QCOMPARE(fs::exists(linux_page.script()), reply == QMessageBox::No);
    }

    LinuxPage skipped(true);
    // The page works on this very options object, so a value left from an earlier choice must be
    // gone after Next. Skipping also asks nothing and leaves the script in HOME alone.
    skipped.options.matlab_script = "stale";
    skipped.page->noMatlabRadioButton->click();
    const gui_testing::Handled handled = skipped.next();
    QVERIFY(handled.accepted);
    QVERIFY(handled.boxes.empty());
    QVERIFY(!skipped.options.matlab_dir.has_value());
    QVERIFY(!skipped.options.matlab_script.has_value());
    QVERIFY(fs::exists(skipped.script()));
  }

  // In UI test mode every entry starts the test driver for the page's key.
  void testModeStartsTheDriverOnEveryEntry() {
    Options options;
    options.platform = "linux";
    options.test_mode = true;
    InstallWizard wizard(options);
    std::vector<std::string> keys;
    // A recorder takes the place of the driver, so the test sees only which key each entry passes
    // on and no page is operated.
    wizard.test_driver = [&](QWizardPage&, std::string_view key, InstallationConfigData*) { keys.emplace_back(key); };
    auto* page = new SylvarSetupPage(options, velmor::testing::context_with_environment({}));
    wizard.setPage(7, page);
    // restart enters page 7, the only one, and the direct call below enters it a second time;
    // hence the key is expected twice.
    wizard.restart();
    page->initializePage();
    QCOMPARE(keys, (std::vector<std::string>{"sylvar_setup_page", "sylvar_setup_page"}));
  }
};

// Returns what qExec returns: 0 when all tests passed, otherwise a value that reflects the
// failures.
int run_sylvar_setup_page_tests(int argc, char** argv) {
  SylvarSetupPageTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace velmor

#include "sylvar_setup_page_test.moc"
