// The download-and-install page over the built sample release, with its stand-in
// installers and the built lumetra_dl: local and network runs, a dropped
// connection, failing installers and digests, cancel, and the test hook.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/product_names.h"
#include "engine/core/message_catalogue.h"
#include "engine/finishing/finishing_rules.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "engine/process/process.h"
#include "gui/download_and_install_page.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui_test_support.h"
#include "integration/test_http_server.h"
#include "setup_pages_support.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::answer_next_box;
using gui_testing::contains;
using gui_testing::no_message_box_visible;
using gui_testing::processes_naming;
using gui_testing::run_answering;
using gui_testing::wait_for;
using gui_testing::work_marks;
using velmor::testing::read_file;

namespace {

std::string slurp(const fs::path& path) { return read_file(path); }

// One page in a wizard of its own, over a fresh target. Waits are shortened to
// at most 20 ms (polls, pauses and the delays before repeats).
struct PageRun {
  // Declared first so that it is destroyed last: the options, the catalogue, the wizard and the
  // simulated machine use paths below this directory.
  velmor::testing::TempDir dir;
  Options options;
  std::ostringstream console;
  // Built on console, so it has to stay declared after it.
  ConsoleLogger logger{false, console};
  // options.doc points into this parser without owning it, so the parser has to live as long as
  // the page uses the options.
  std::unique_ptr<Parser> doc;
  std::unique_ptr<InstallWizard> wizard;
  // Owned by the wizard once setPage has taken it. The pointer dangles after wizard.reset(), which
  // is why the destructor does nothing more with it.
  DownloadAndInstallPage* page = nullptr;
  // What the finishing called, in order: "inspect", "register", "success",
  // "failure: <reason>", "matlab <product>".
  std::vector<std::string> calls;
  // The machine's services, or a simulated Windows machine that records restarts.
  std::shared_ptr<platform::SimulatedWindowsOsServices> windows;

  // On the native machine windows stays null, so a test that uses run.windows has to ask for
  // simulated_windows. The platform option stays "linux" in both cases.
  enum class Machine { native, simulated_windows };
  // Whether the run's waits are cut to 20 ms or last as long as in a real run.
  enum class Waits { shortened, real };

  // Fills the options first, then the machine's context and the recording finishing services, and
  // builds the wizard and page last because they are constructed from these. Nothing runs yet. A
  // test may still change the options and select products until start(), since entering the page
  // is what begins the work. The callbacks capture this, so the object has to stay where it was
  // built.
  PageRun(const std::string& exe_dir, const std::string& catalogue_text, bool network,
          std::map<std::string, std::string> environment = {}, Machine machine = Machine::native,
          DownloadAndInstallPage::HostSetup host_setup = {}, Waits waits = Waits::shortened) {
    options.platform = "linux";
    options.gui = true;
    options.exe_dir = exe_dir;
    options.version = "12.1";
    options.local_install = !network;
    options.target_dir = (dir / "target").string();
    options.temp_dir = (dir / "downloads").string();
    // A network run installs from the directory it downloads into, so temp_dir has to be set
    // before this line. A local run takes the installers of the built release: for an exe_dir
    // ending in release/installer this is release/source/linux.
    options.installer_dir = network ? *options.temp_dir : exe_dir + "/../source/linux";
    options.MAX_DOWNLOAD_ATTEMPTS = 5;
    fs::create_directories(*options.target_dir);
    doc = std::make_unique<Parser>(Parser::from_text(catalogue_text));
    options.doc = doc.get();

    platform::Context context = platform::native_context();
    if (waits == Waits::shortened) {
      // Shortens long waits and leaves short ones alone: a 5 second delay before a repeat becomes
      // 20 ms, while a 10 ms poll stays 10 ms.
      context.sleep = [](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(20)));
      };
    }
    // Copied before the member is replaced. The new function falls back on this copy, and reading
    // context.environment there instead would make it call itself.
    const Environment inherited = context.environment;
    // The test's variables win over the inherited ones and reach the page through its context
    // alone. The process environment is left as it is, so nothing has to be undone when the run
    // ends.
    context.environment = [inherited, environment](const std::string& name) -> std::optional<std::string> {
      if (const auto found = environment.find(name); found != environment.end()) return found->second;
      return inherited(name);
    };
    if (machine == Machine::simulated_windows) {
      fs::create_directories(dir / "windows");
      windows = std::make_shared<platform::SimulatedWindowsOsServices>((dir / "windows").string());
      context.os = windows;
    }
    FinishingServices finishing;
    // The finishing services are replaced by recorders, so a test can compare the exact sequence
    // of calls. Nothing is registered and no report leaves the machine.
    finishing.inspect = [this] { calls.push_back("inspect"); };
    finishing.register_installation = [this](LogFile*) { calls.push_back("register"); };
    finishing.report_success = [this](std::int64_t, std::int64_t) {
      calls.push_back("success");
      // The text of this result is not just a dummy: the log is later searched for
      // report_success_ok to see that the report's answer was written there.
      return ReportResult{true, "report_success_ok"};
    };
    finishing.report_failure = [this](const std::string& reason) {
      calls.push_back("failure: " + reason);
      return ReportResult{true, "report_failure_ok"};
    };
    finishing.matlab_setup = [this](InstallSelectionEntry& entry) {
      calls.push_back("matlab " + entry.product);
      return true;
    };
    // The wizard and the page work with the same options object that the test holds. That is how
    // later changes such as mock_install reach them, and how results such as is_install_complete
    // come back.
    wizard = std::make_unique<InstallWizard>(options);
    page = new DownloadAndInstallPage(options, logger, nullptr, {}, std::move(host_setup), context, finishing);
    // It is the one page added here, so showing the wizard enters it directly without the pages
    // that normally come before it.
    wizard->setPage(9, page);
  }

  // The reset has to happen in the body. Members are destroyed in reverse order, so calls and
  // windows, declared after wizard, would otherwise be gone while the page's work could still push
  // into calls or use the simulated machine.
  ~PageRun() {
    wizard.reset();  // the page stops and waits for its work
  }

  void select(const std::string& key, const std::vector<std::string>& titles = {}) {
    // Adds the product to options.install_dict in the order of the calls, so the first selected
    // product is install_dict[0] and the second is install_dict[1]. It has to come before start(),
    // because the tree is built from these entries.
    gui_testing::select_product(options, *doc, key, titles);
  }

  void start() { wizard->show(); }  // showing the wizard enters its first page

  // Waits (processing events) until the page is complete or `limit` has passed.
  bool wait_complete(std::chrono::seconds limit = std::chrono::seconds(60)) {
    return wait_for([this] { return page->isComplete(); }, limit);
  }

  // Gives one "title=state" string per row that carries a mark. Column 1 is the install column in
  // a local run but the download column in a network run, where installing moves to column 2. A
  // product with a single package is listed under the product's title, not the package's.
  std::vector<std::string> marks(int column) const { return work_marks(*page->model, column); }

  std::string status() const { return page->statusLabel->text().toStdString(); }

  // Runs the page to its end and answers every box it shows meanwhile (questions
  // with `replies`, others with OK), including the boxes the finishing leaves open.
  gui_testing::Handled finish(std::deque<QMessageBox::StandardButton> replies = {}) {
    // Completion alone is not the end, as the finishing may still have message boxes open. After
    // the page is complete this waits up to 5 seconds for them to be answered and closed. The
    // result of that second wait is not passed on; the lambda returns whether the page completed.
    return run_answering(
        [this] {
          const bool complete = wait_complete();
          wait_for(no_message_box_visible, std::chrono::seconds(5));
          return complete;
        },
        std::move(replies));
  }

  // Clicks Finish (the page's Finish actions), answering the boxes.
  gui_testing::Handled click_finish(std::deque<QMessageBox::StandardButton> replies = {}) {
    // Calls validatePage directly instead of pressing the wizard's button, so the actions run
    // while the wizard itself stays open for further checks.
    return run_answering([this] { return page->validatePage(); }, std::move(replies));
  }

  // A program at `relative` below the target that writes its working directory
  // and arguments into "<program>.ran" when it runs.
  fs::path recording_program(const std::string& relative) {
    // The script writes to a .tmp file and renames it when it is complete, so a test that sees the
    // .ran file can read it at once without catching half of it. Run with --desktop_shortcut
    // lumetra, it leaves three lines: the working directory, [--desktop_shortcut] and [lumetra].
    const fs::path program = dir.write("target/" + relative,
                                       "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.tmp\"\n"
                                       "mv \"$0.tmp\" \"$0.ran\"\n");
    // The file is started as a program, so it needs the execute bit as well as its text.
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }
};

// Calls `on_box` with every visible message box, every 20 ms, while it lives.
struct BoxWatch {
  QTimer timer;
  // The timer fires in whatever event loop is running, including the nested one of a modal box. A
  // callback can therefore answer a box while the call that opened it is still blocked.
  explicit BoxWatch(std::function<void(QMessageBox&)> on_box) {
    QObject::connect(&timer, &QTimer::timeout, [on_box] {
      for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) on_box(*box);
    });
    // A box that stays open is passed to the callback again on the next tick, 20 ms later.
    // Callbacks must cope with seeing the same box many times, and one of the tests counts time
    // that way.
    timer.start(20);
  }
};

// The sample product installers pause between their steps while it lives, so the
// watch of a busy machine still sees the lines before the last one (the test hook
// fires only on a line that does not end the watch).
struct SlowSampleInstallers {
  SlowSampleInstallers() { qputenv("VELMOR_SAMPLE_SLEEP", "0.5"); }
  // Clearing the variable in the destructor also covers a failing QVERIFY, which returns from the
  // test function early. The variable belongs to the whole process and would otherwise slow the
  // tests that follow.
  ~SlowSampleInstallers() { qunsetenv("VELMOR_SAMPLE_SLEEP"); }
  // A copy would clear the variable when it is destroyed, while the first object still relies on
  // it.
  SlowSampleInstallers(const SlowSampleInstallers&) = delete;
  SlowSampleInstallers& operator=(const SlowSampleInstallers&) = delete;
};

// Recognises the question by its full text from the message catalogue, so it keeps working when
// the wording there changes. Title and buttons are not looked at.
bool is_cancel_question(const QMessageBox& box) {
  return box.text().toStdString() == format_message("cancel_installation");
}

// Waits up to 10 seconds for a file that another process writes. It sleeps without processing
// events, so it suits files made by started programs but not work that needs this thread's event
// loop. The last check after the loop still counts a file that turned up right at the deadline.
bool appears(const fs::path& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first, and
// calls a function ending in _data before its test to get the rows. The tests share one built
// release and one server, so a test that puts a faulty file on the server has to put the good one
// back. Targets, downloads and options are separate for each PageRun.
class DownloadAndInstallPageTest : public QObject {
  Q_OBJECT

  velmor::testing::TempDir release_;
  std::unique_ptr<velmor::testing::TestHttpServer> server_;
  std::string exe_dir_;
  std::string catalogue_;

  // The catalogue of the release, without the tracking addresses (no test reaches
  // out to the maker's metrics server).
  std::string catalogue() const { return catalogue_; }

 private slots:
  // Builds the sample release once for the whole class. When a check fails here, Qt Test skips the
  // tests, as they could not run without the release.
  void initTestCase() {
    // The server has to be running before the build, because its address is handed to the script
    // as the base address of the release.
    server_ = std::make_unique<velmor::testing::TestHttpServer>();
    const std::string base = server_->url("");
    const auto built = velmor::testing::run_child(
        {VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", release_.str() + "/release", "--base-url", base});
    QVERIFY2(built.status == 0, built.err.c_str());
    const fs::path htdocs = release_.path() / "release/htdocs";
    for (const auto& file : fs::recursive_directory_iterator(htdocs)) {
      if (!file.is_regular_file()) continue;
      // Makes the file's path below htdocs its address on the server: htdocs/tavrel/12.1/x.run is
      // served as /tavrel/12.1/x.run.
      server_->add_file("/" + fs::relative(file.path(), htdocs).generic_string(), slurp(file.path()));
    }
    // The built release carries the pictures the page shows beside its catalogues.
    exe_dir_ = (release_.path() / "release/installer").string();
    // Puts the built download tool beside the catalogue in exe_dir_, the directory the page is
    // given as the place of the program.
    fs::create_symlink(VELMOR_BIN_DIR "/lumetra_dl", exe_dir_ + "/lumetra_dl");
    catalogue_ = std::regex_replace(slurp(exe_dir_ + "/velmor_installer_linux.xml"),
                                    std::regex("<webtrends_url>[^<]*</webtrends_url>"), "");
  }

  void local_run_installs_and_marks_the_installed_column() {
    PageRun run(exe_dir_, catalogue(), false);
    run.select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    // One chosen package, so its mark appears on the product's row as "Devices Subscription
    // Edition", while the two Lumetra packages are listed by their own names.
    run.select("devices", {"Aster"});
    run.start();
    QVERIFY(run.wait_complete());
    QCOMPARE(run.page->model->columnCount(), 2);
    QCOMPARE(run.page->model->horizontalHeaderItem(1)->text(), QStringLiteral("Installed"));
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Subscription Edition=done", "Lumetra Help=done",
                                                     "Devices Subscription Edition=done"}));
    QCOMPARE(run.status(), std::string("Installation successful."));
    QCOMPARE(run.page->progressBar->value(), 100);
    // Files left by the sample installers, which show that they really ran and that the marks are
    // not merely set.
    QVERIFY(fs::exists(run.dir / "target/lumetra/linux/instanceguid.txt"));
    QVERIFY(fs::exists(run.dir / "target/lumetra/devices/instanceguid.txt"));
    QVERIFY(!run.page->work()->flags.failed_install);
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find(">>> Starting subprocess:") != std::string::npos);
    QVERIFY(log.find("INSTALL_COMPLETE") == std::string::npos);  // progress lines stay out of the log
  }

  void tree_cells_boxes_and_start_tool_data() {
    // The two flags are never both set: the DVD row is a local run and the download-only row a
    // network run, which gives the tree its different column counts.
    QTest::addColumn<bool>("dvd_full_suite");
    QTest::addColumn<bool>("download_only");
    QTest::newRow("normal run") << false << false;
    QTest::newRow("DVD run of the full suite") << true << false;
    QTest::newRow("download only") << false << true;
  }

  void tree_cells_boxes_and_start_tool() {
    QFETCH(bool, dvd_full_suite);
    QFETCH(bool, download_only);
    PageRun run(exe_dir_, catalogue(), download_only);  // only a network run downloads
    run.options.mock_install = true;  // shown, not run
    run.options.dvd = run.options.install_full = run.options.install_all = dvd_full_suite;
    run.options.download_only = download_only;
    run.select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    // The suffix on the package's name is what marks it as already installed, so it has to be
    // added before start() builds the tree.
    run.options.install_dict[0].packages_name[0] += " - installed";  // already there
    run.options.install_dict[0].create_shortcut = "\"INSTALLER\" --desktop_shortcut Lumetra";
    run.select("programmer");
    run.options.install_dict[1].create_shortcut = "None";  // no shortcut command: no box
    run.start();
    QStandardItemModel* model = run.page->model;
    // The network run has a download column and an install column after the names, the local run
    // just the install column.
    QCOMPARE(model->columnCount(), download_only ? 3 : 2);
    QStandardItem* lumetra = model->item(0, 0);
    QCOMPARE(lumetra->rowCount(), 2);
    QCOMPARE(lumetra->child(0, 1)->text(), QStringLiteral("Skip"));
    QVERIFY(lumetra->child(0, 0)->font().italic());
    // The last column is the install column. With two columns this is the cell checked above; with
    // three it is column 2, so a package that is already there is skipped for downloading and
    // installing alike.
    QCOMPARE(lumetra->child(0, model->columnCount() - 1)->text(), QStringLiteral("Skip"));
    QVERIFY(lumetra->child(1, 1)->text().isEmpty());
    QVERIFY(!lumetra->child(1, 1)->isEditable());
    QVERIFY(model->item(1, 1) != nullptr);  // one package: its cell sits on the product row
    // The first number is the product's row and the third the package's row below it: Lumetra
    // Programmer belongs to the second product, while Lumetra Help is the second package of the
    // first.
    QCOMPARE(run.page->component_map.at("Lumetra Programmer"), (DownloadAndInstallPage::Position{1, 0, 0, 0}));
    QCOMPARE(run.page->component_map.at("Lumetra Help"), (DownloadAndInstallPage::Position{0, 0, 1, 0}));
    // An unknown title changes nothing and gives 0, so a caller can pass on a name that is not in
    // the tree.
    QCOMPARE(run.page->update_summary_view("No such package"), 0);
    // isVisibleTo asks whether the box would show with its page, so the answer does not depend on
    // whether the window is on the screen yet.
    QCOMPARE(run.page->startToolCheck->isVisibleTo(run.page), !dvd_full_suite);
    QVERIFY(!run.page->startToolCheck->isEnabled());
    // Two products are selected, but the second has "None" as its shortcut command and gets no
    // box. A download-only run installs nothing and so offers no shortcuts at all.
    QCOMPARE(run.page->shortcutBoxes.size(), download_only ? 0u : 1u);
    QCOMPARE(run.page->shortcutGroup->isVisibleTo(run.page), !download_only);
    if (!download_only) {
      QCOMPARE(run.page->shortcutBoxes[0]->text(), QString::fromStdString(run.options.install_dict[0].shortcut_title));
      QVERIFY(run.page->shortcutBoxes[0]->isChecked());
    }
    // The checks above look at the page just after it is entered. The run is still followed to its
    // end, so that the test also covers the mock run completing.
    QVERIFY(run.wait_complete());
  }

  void successful_install_finishes_with_report_and_message_data() {
    QTest::addColumn<bool>("update_mode");
    QTest::addColumn<bool>("skip_lureg");
    QTest::newRow("new installation") << false << false;
    QTest::newRow("update") << true << false;
    QTest::newRow("registration skipped") << false << true;
  }

  void successful_install_finishes_with_report_and_message() {
    QFETCH(bool, update_mode);
    QFETCH(bool, skip_lureg);
    PageRun run(exe_dir_, catalogue(), false);
    run.options.update_mode = update_mode;
    run.options.skip_lureg = skip_lureg;
    run.select("lumetra", {"Lumetra Subscription Edition"});
    run.start();
    const auto handled = run.finish();
    QVERIFY(handled.accepted);
    // Registration belongs to a new installation. An update leaves it out, and so does the option
    // to skip it, while inspecting and reporting success happen in all three rows.
    const bool registers = !update_mode && !skip_lureg;
    QCOMPARE(run.calls, registers ? (std::vector<std::string>{"inspect", "register", "success"})
                                  : (std::vector<std::string>{"inspect", "success"}));
    QCOMPARE(run.status(), std::string("Installation successful."));
    QVERIFY(contains(handled.boxes, format_message("install_completed",
                                                   {"Velmor Installer", "Lumetra Subscription Edition", "12.1"})));
    QVERIFY(run.options.is_install_complete);
    QVERIFY(run.page->startToolCheck->isChecked());
    QVERIFY(run.page->startToolCheck->isEnabled());
    QVERIFY(!run.page->cancelButton || !run.page->cancelButton->isEnabled());
    // The usage-feedback tool really ran, in the Lumetra "bin" directory.
    QVERIFY(appears(run.dir / "target/lumetra/common/qn2_install.log"));
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find(">>> Executing '" + (run.dir / "target/lumetra/bin/qn2_install").string() + " --webinstall'") !=
            std::string::npos);
    QVERIFY(log.find("*** Report success to www.velmor.example") < log.find("report_success_ok"));

    // Finish starts the ticked main tool in the target directory.
    const fs::path tool = run.recording_program("lumetra/bin/lumetra");
    QVERIFY(run.click_finish().accepted);
    QVERIFY(appears(tool.string() + ".ran"));
    // The working directory is the single line in the file: the tool is started in the target
    // directory and without arguments.
    QCOMPARE(slurp(tool.string() + ".ran"), (run.dir / "target").string() + "\n");
  }

  void failed_prerequisite_step_is_shown_at_the_end() {
    const std::string reason = "The Microsoft Visual C++ runtime (x64) could not be installed.";
    // The host setup replaces one step of the package work with a failing one and leaves the rest
    // alone. The reason is captured by value, because the inner function is called later, when the
    // work runs.
    PageRun run(exe_dir_, catalogue(), false, {}, PageRun::Machine::native, [reason](PackageWorkHost& host) {
      host.prerequisite = [reason](const std::optional<std::string>&, const std::string&, LogFile*) {
        return PrerequisiteResult{false, reason};
      };
    });
    run.select("lumetra", {"Lumetra Subscription Edition"});
    run.start();
    const auto handled = run.finish();
    QVERIFY(contains(handled.boxes, format_message("critical_message_box", {reason})));
    // It does not fail the installation.
    QCOMPARE(run.status(), std::string("Installation successful."));
    // A failed prerequisite is told to the user in a box but changes neither the order of the
    // finishing nor its result: success is still what gets reported.
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect", "register", "success"}));
  }

  void three_products_are_listed_in_the_completion_message() {
    PageRun run(exe_dir_, catalogue(), false);
    run.options.mock_install = true;
    run.select("lumetra", {"Lumetra Help"});
    run.select("programmer");
    run.select("devices", {"Aster"});
    run.start();
    const auto handled = run.finish();
    const std::string products = concatenate_product_name(*run.doc, {"lumetra", "programmer", "devices"});
    // Several products are joined as a list in which each name stands on a new line after an
    // asterisk. A single product appears as its plain name, as the other tests expect.
    QVERIFY(products.find("\n* ") == 0);
    QVERIFY(contains(handled.boxes, format_message("install_completed", {"Velmor Installer", products, "12.1"})));
    // A mock run neither collects diagnostics nor registers.
    QCOMPARE(run.calls, (std::vector<std::string>{"success"}));
    QVERIFY(!fs::exists(run.dir / "target/lumetra/common/qn2_install.log"));
  }

  void failed_install_shows_the_error_and_finish_still_acts() {
    SlowSampleInstallers slow;
    // The hook variable is given through the page's context, so other runs in this process do not
    // see it.
    PageRun run(exe_dir_, catalogue(), false, {{"VINST_TEST_EXCEP", "1"}});
    run.select("lumetra", {"Lumetra Subscription Edition"});
    run.options.install_dict[0].create_shortcut = "\"INSTALLER\" --desktop_shortcut lumetra";
    // Closes the failure box once it shows, noting what it said and what the
    // finishing had done by then.
    struct {
      bool seen = false;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      std::string text, detail;
      Qt::WindowModality modality = Qt::NonModal;
      std::vector<std::string> calls;
    } box_seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // Picks the box by its title, so other boxes that may be open are neither noted nor closed
        // here.
        if (box == nullptr || !box->isVisible() || box->windowTitle() != "Installation Failed") continue;
        // Everything is copied before the click, because closing the box lets the finishing go on
        // and add its next calls.
        box_seen = {true, box->icon(), box->text().toStdString(), box->detailedText().toStdString(),
                    box->windowModality(), run.calls};
        box->button(QMessageBox::Ok)->click();
        return;
      }
    });
    closer.start(5);
    run.start();
    QVERIFY(run.wait_complete());
    // Stopped before finish(), which brings its own answering of boxes, so that two helpers never
    // compete for the same box.
    closer.stop();
    const std::string error = run.page->work()->flags.install_error();
    QVERIFY(box_seen.seen);
    QCOMPARE(box_seen.icon, QMessageBox::Critical);
    QCOMPARE(box_seen.modality, Qt::WindowModal);
    QCOMPARE(box_seen.text, std::string("An unexpected error occured during installation. Installation cancelled."));
    QCOMPARE(box_seen.detail, error);
    // The failure is read first, and only then logged and reported.
    QCOMPARE(box_seen.calls, (std::vector<std::string>{"inspect"}));
    // The page is already complete, so this mainly waits for the boxes to go. By then the failure
    // report that had to wait for the user has been made, as the next line checks.
    QVERIFY(run.finish().accepted);
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect", "failure: " + error}));
    QCOMPARE(run.status(), std::string("Installation failed."));
    QVERIFY(run.options.is_install_complete);  // the install phase is over all the same
    // After a failed install the boxes can no longer be changed but keep their ticks, and Finish
    // goes by the ticks.
    QVERIFY(!run.page->shortcutGroup->isEnabled());
    QVERIFY(!run.page->startToolCheck->isEnabled());
    QVERIFY(run.page->startToolCheck->isChecked());
    QVERIFY(run.page->shortcutBoxes[0]->isChecked());
    QVERIFY(!fs::exists(run.dir / "target/lumetra/common/qn2_install.log"));  // no feedback tool after a failure

    // Finish does what the disabled boxes still say.
    const fs::path tool = run.recording_program("lumetra/bin/lumetra");
    // The space in the name is deliberate: the command below has to keep the quoted path together
    // as one program.
    const fs::path shortcut = run.recording_program("shortcut maker");
    run.options.install_dict[0].shortcuts = {"\"" + shortcut.string() + "\" --desktop_shortcut lumetra"};
    QVERIFY(run.click_finish().accepted);
    QVERIFY(appears(tool.string() + ".ran"));
    QVERIFY(appears(shortcut.string() + ".ran"));
    QVERIFY(slurp(shortcut.string() + ".ran").find("\n[--desktop_shortcut]\n[lumetra]\n") != std::string::npos);
  }

  void declined_retry_reports_the_download_failure() {
    std::string text = catalogue();
    const std::string file = "<filename>LumetraHelpSetup-12.1.0.177-linux.run</filename>";
    // Finds the digest that belongs to this file by searching onward from its file name, since the
    // catalogue holds a digest for other files too.
    const std::size_t at = text.find("<md5sum>", text.find(file));
    // The tag <md5sum> is 8 characters long, so at + 8 is the first digit. Replacing exactly the
    // 32 digits of an MD5 sum leaves the rest of the catalogue as it was and still well formed.
    text.replace(at + 8, 32, std::string(32, '0'));
    PageRun run(exe_dir_, text, true);
    run.select("lumetra", {"Lumetra Help"});
    run.options.install_dict[0].create_shortcut = "\"INSTALLER\" --desktop_shortcut lumetra";
    run.start();
    // The one reply answers the question whether to try again. The boxes that follow have just OK
    // to press and need no reply.
    const auto handled = run.finish({QMessageBox::No});
    QVERIFY(contains(handled.boxes, format_message("retry_download")));
    QVERIFY(contains(handled.boxes, format_message("download_failed", {*run.options.temp_dir})));
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect", "failure: Download corrupted"}));
    QCOMPARE(run.status(), std::string("Download corrupted"));
    QVERIFY(run.page->statusLabel->wordWrap());
    // The installation never began, so its phase does not count as over. This differs from a
    // failed install, which does set the flag.
    QVERIFY(!run.options.is_install_complete);
    QVERIFY(!run.page->shortcutGroup->isEnabled());

    const fs::path shortcut = run.recording_program("shortcut maker");
    // The entry now has a usable shortcut command, so the missing .ran file at the end shows that
    // Finish holds it back after a failed download and not that there was nothing to run.
    run.options.install_dict[0].shortcuts = {"\"" + shortcut.string() + "\""};
    QVERIFY(run.click_finish().accepted);
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find("*** Report failure to www.velmor.example") != std::string::npos);
    QVERIFY(!fs::exists(shortcut.string() + ".ran"));
  }

  void download_only_run_suggests_the_install_command() {
    PageRun run(exe_dir_, catalogue(), true);
    run.options.download_only = true;
    run.select("lumetra", {"Lumetra Help"});
    run.select("devices", {"Aster"});
    run.start();
    const auto handled = run.finish();
    // The expected command is spelled out in full, with its closing space. It names lumetra alone,
    // although devices was downloaded as well.
    const std::string hint = "  > " + exe_dir_ + "/velmor_installer_cmd --target=TARGET --source=" +
                             *run.options.temp_dir + " --install=lumetra ";
    QCOMPARE(download_only_hint(run.options), hint);
    QVERIFY(contains(handled.boxes, format_message("download_completed", {*run.options.temp_dir, hint})));
    QCOMPARE(run.status(), std::string("Downloads complete."));
    // Neither registration nor a success report follows, because nothing was installed.
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect"}));
    QVERIFY(!run.options.is_install_complete);
  }

  void unpacked_run_asks_to_remove_its_files_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }

  void unpacked_run_asks_to_remove_its_files() {
    QFETCH(bool, yes);
    PageRun run(exe_dir_, catalogue(), false);
    run.options.mock_install = true;
    run.options.standalone = true;
    run.options.install = {"lumetra"};
    run.select("lumetra", {"Lumetra Help"});
    run.start();
    const auto handled = run.finish({yes ? QMessageBox::Yes : QMessageBox::No});
    // This question takes the place of the usual completion message, whose text must not appear as
    // well.
    QVERIFY(contains(handled.boxes, format_message("remove_temp_extracted_dir",
                                                   {"Velmor Installer", "Lumetra Subscription Edition", "12.1",
                                                    extracted_files_dir(run.options)})));
    QVERIFY(contains(handled.boxes, format_message("install_standalone_devices")));
    QVERIFY(!contains(handled.boxes, format_message("install_completed", {"Velmor Installer",
                                                                          "Lumetra Subscription Edition", "12.1"})));
    // The answer is only recorded in the options here. The test checks the flag, not that files
    // are removed.
    QCOMPARE(run.options.cleanup_temp_archive_dir, yes);
    QVERIFY(!run.page->startToolCheck->isChecked());  // a standalone Lumetra run does not offer it
  }

  void reboot_question_at_finish_data() {
    // An empty refusal stands for a machine that accepts the restart. The refusal text of the
    // second row is what the simulated machine answers and what the user has to see.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("Yes, accepted") << true << QString();
    QTest::newRow("Yes, refused") << true << QStringLiteral("A required privilege is not held by the client.");
    QTest::newRow("No") << false << QString();
  }

  void reboot_question_at_finish() {
    QFETCH(bool, yes);
    QFETCH(QString, refusal);
    // On the simulated machine a restart is written down and not carried out, so Yes can be
    // answered without harm to the machine running the tests.
    PageRun run(exe_dir_, catalogue(), false, {}, PageRun::Machine::simulated_windows);
    run.options.mock_install = true;
    run.select("programmer");
    if (!refusal.isEmpty()) run.windows->set_restart_refusal(refusal.toStdString());
    run.start();
    QVERIFY(run.finish().accepted);
    // Set by hand between the end of the work and Finish, because a mock run starts no installer
    // that could ask for a reboot.
    run.page->work()->flags.required_reboot = true;  // an installer left its reboot flag
    const auto handled = run.click_finish({yes ? QMessageBox::Yes : QMessageBox::No});
    QVERIFY(handled.accepted);
    QVERIFY(contains(handled.boxes, format_message("required_reboot")));
    // The request is counted when it is made, so the refused row also has one. Just No leaves the
    // list empty.
    QCOMPARE(run.windows->restart_requests().size(), yes ? 1u : 0u);
    if (yes) QCOMPARE(run.windows->restart_requests()[0], platform::RestartRequest{});
    QCOMPARE(contains(handled.boxes, refusal.toStdString()), !refusal.isEmpty());
    QVERIFY(run.windows->started_programs().empty());  // a mock run starts nothing
  }

  void matlab_set_up_runs_only_when_chosen_data() {
    QTest::addColumn<bool>("chosen");
    QTest::newRow("MATLAB chosen") << true;
    QTest::newRow("no MATLAB set-up") << false;
  }

  void matlab_set_up_runs_only_when_chosen() {
    QFETCH(bool, chosen);
    PageRun run(exe_dir_, catalogue(), false);
    if (chosen) run.options.matlab_dir = MatlabDir(std::string());
    run.select("sylvar");
    run.start();
    QVERIFY(run.finish().accepted);
    QVERIFY(!run.page->work()->flags.failed_install);
    // The set-up comes after the registration and before the success report, and is called with
    // the entry of the product it belongs to.
    QCOMPARE(run.calls, chosen ? (std::vector<std::string>{"inspect", "register", "matlab sylvar", "success"})
                               : (std::vector<std::string>{"inspect", "register", "success"}));
  }

  void finish_creates_the_desktop_shortcuts_of_ticked_boxes_only() {
    PageRun run(exe_dir_, catalogue(), false, {}, PageRun::Machine::simulated_windows);
    run.options.mock_install = true;
    run.select("programmer");
    run.start();
    QVERIFY(run.finish().accepted);
    // Two DSP tool entries whose MATLAB set-up prepared a shortcut each; one box is unticked.
    for (const char* name : {"Sylvar R2009a", "Sylvar R2010b"}) {
      // Added after the run has ended, so these entries are never installed. They are there for
      // Finish alone, with the link data that a real MATLAB set-up would have left.
      InstallSelectionEntry entry;
      entry.product = "sylvar";
      entry.create_shortcut = "None";
      entry.desktop_shortcut_link = {{name, "C:\\MATLAB\\bin\\matlab.exe", "-r sylvar", "C:\\Velmor\\sylvar"}};
      run.options.install_dict.push_back(entry);
    }
    // A shortcut box refers to its entry by index. With the programmer at 0, the two new entries
    // are 1 and 2, so last is 2 and the ticked box gets 1. Both entries are added before the boxes
    // are made.
    const std::size_t last = run.options.install_dict.size() - 1;
    auto* ticked = new DesktopShortcutCheckBox(run.options, last - 1, *run.page, run.page->shortcutGroup);
    auto* unticked = new DesktopShortcutCheckBox(run.options, last, *run.page, run.page->shortcutGroup);
    // A new box starts out ticked, so only the second one needs to be changed.
    unticked->setChecked(false);
    run.page->shortcutBoxes = {ticked, unticked};
    // The run itself was a mock one to keep it short. The switch is turned just before Finish, the
    // step under test.
    run.options.mock_install = false;  // only a real run creates shortcuts at Finish
    QVERIFY(run.click_finish().accepted);
    const std::string desktop = *run.windows->special_folder("AllUsersDesktop");
    const auto made = platform::SimulatedWindowsOsServices::read_shortcut(desktop + "\\Sylvar R2009a.lnk");
    QVERIFY(made.has_value());
    QCOMPARE(made->target, std::string("C:\\MATLAB\\bin\\matlab.exe"));
    QCOMPARE(made->arguments, std::string("-r sylvar"));
    QCOMPARE(made->working_dir, std::string("C:\\Velmor\\sylvar"));
    QVERIFY(!platform::SimulatedWindowsOsServices::read_shortcut(desktop + "\\Sylvar R2010b.lnk").has_value());
    // The box's own call, as the page makes it.
    QVERIFY(unticked->create_desktop_shortcut("Sylvar R2010b", "C:\\MATLAB\\bin\\matlab.exe", "", "C:\\"));
    QVERIFY(platform::SimulatedWindowsOsServices::read_shortcut(desktop + "\\Sylvar R2010b.lnk").has_value());
  }

  void test_mode_does_not_start_the_usage_feedback_tool() {
    // The wait is shared by the whole process. It is saved here and put back before the first
    // QVERIFY below, because a failing check leaves the function at once and would skip the
    // restore.
    const auto wait = DialogTestMode::wait;
    DialogTestMode::wait = std::chrono::milliseconds(10);
    PageRun run(exe_dir_, catalogue(), false);
    run.options.test_mode = true;
    run.select("lumetra", {"Lumetra Subscription Edition"});
    run.start();
    const bool complete = run.wait_complete();
    DialogTestMode::wait = wait;
    QVERIFY(complete);
    QCOMPARE(run.status(), std::string("Installation successful."));
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find(">>> Executing") == std::string::npos);
    QVERIFY(!fs::exists(run.dir / "target/lumetra/common/qn2_install.log"));
    // Test mode leaves out the feedback tool, but the inspection, the registration and the success
    // report still take place.
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect", "register", "success"}));
  }

  void closing_a_finished_page_kills_nothing() {
    // What Finish starts (the main tool) is a registered child that must outlive the wizard.
    Process tool("sleep 30");
    {
      PageRun run(exe_dir_, catalogue(), false);
      run.options.mock_install = true;
      run.select("programmer");
      run.start();
      QVERIFY(run.wait_complete());
      // Started after the work is complete and before the page is destroyed, the same moment at
      // which Finish would start the main tool. The end of this block then destroys the wizard and
      // stops the page's work.
      QVERIFY(tool.start());
    }
    // The 30 seconds of sleep are far more than the block's end should take, so a tool that is no
    // longer running was killed and did not simply finish.
    QVERIFY(tool.is_running());
    tool.kill();
  }

  void network_run_downloads_then_installs() {
    PageRun run(exe_dir_, catalogue(), true);
    run.select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    run.start();
    QVERIFY(run.wait_complete());
    QCOMPARE(run.page->model->columnCount(), 3);
    // In a network run a package has to be marked twice, once as downloaded in column 1 and once
    // as installed in column 2.
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Subscription Edition=done", "Lumetra Help=done"}));
    QCOMPARE(run.marks(2), (std::vector<std::string>{"Lumetra Subscription Edition=done", "Lumetra Help=done"}));
    QCOMPARE(run.status(), std::string("Installation successful."));
    QVERIFY(fs::exists(run.dir / "downloads/lumetra/LumetraSetup-12.1.0.177-linux.run"));
    QVERIFY(fs::exists(run.dir / "target/lumetra/linux/instanceguid.txt"));
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find("*** Download completed successfully ***") != std::string::npos);
  }

  void dropped_connection_is_repeated_and_resumed() {
    const std::string path = "/tavrel/12.1/177/linux/lumetra/help/LumetraHelpSetup-12.1.0.177-linux.run";
    velmor::testing::FileFaults faults;
    // One connection is cut after 2000 bytes and the next one is served in full. The tool is left
    // with a partial file that it can continue.
    faults.drop_at = 2000;
    faults.drop_count = 1;
    const std::string content = slurp(release_.path() / ("release/htdocs" + path));
    server_->add_file(path, content, faults);
    PageRun run(exe_dir_, catalogue(), true);
    run.select("lumetra", {"Lumetra Help"});
    run.start();
    QVERIFY(run.wait_complete());
    // Replaces the faulty entry with the plain file, because later tests use the same server.
    server_->add_file(path, content);
    // One package: its marks sit on the product's row.
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Subscription Edition=done"}));
    QCOMPARE(run.status(), std::string("Installation successful."));
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find("DOWNLOAD_FAILED: 4003") != std::string::npos);
    QVERIFY(log.find("Restarting download: Lumetra Help (attempt 1 of 5)") != std::string::npos);
    const auto requests = server_->requests_for(path);
    QVERIFY(requests.size() >= 2);
    // A request that starts with "bytes=" asks for part of the file, so the repeat went on from
    // what was already there and did not fetch the file from the beginning.
    QVERIFY2(requests.back().range.rfind("bytes=", 0) == 0, requests.back().range.c_str());  // resumed
  }

  void wrong_digest_fails_the_download_and_asks_to_retry() {
    // The help package's digest no longer fits its file.
    std::string text = catalogue();
    const std::string file = "<filename>LumetraHelpSetup-12.1.0.177-linux.run</filename>";
    const std::size_t at = text.find("<md5sum>", text.find(file));
    text.replace(at + 8, 32, std::string(32, '0'));
    PageRun run(exe_dir_, text, true);
    run.select("lumetra", {"Lumetra Help"});
    // Has to be set up before start(), since the question opens while wait_complete() is still
    // running its event loop and the page would otherwise wait for an answer.
    auto question = answer_next_box(QMessageBox::No);
    run.start();
    QVERIFY(run.wait_complete());
    QVERIFY(question->seen);
    QCOMPARE(question->text.toStdString(), format_message("retry_download"));
    QCOMPARE(run.status(), std::string("Download corrupted"));
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Subscription Edition=none"}));
    QCOMPARE(run.marks(2), (std::vector<std::string>{"Lumetra Subscription Edition=none"}));  // nothing installed
    QVERIFY(!fs::exists(run.dir / "target/lumetra/linux/instanceguid.txt"));
  }

  void cancel_ends_the_wait_before_a_repeated_download() {
    // The help package's file is missing: the tool reports a failure that may go
    // away, and the page waits 5 seconds before running it again.
    const std::string path = "/tavrel/12.1/177/linux/lumetra/help/LumetraHelpSetup-12.1.0.177-linux.run";
    const std::string content = slurp(release_.path() / ("release/htdocs" + path));
    velmor::testing::FileFaults faults;
    faults.fail_status = 404;
    // Far more failures than this test can ask for, so the file stays missing until it is put back
    // below.
    faults.fail_count = 1000;
    server_->add_file(path, content, faults);
    // Needs the real waits: cut to 20 ms, the pause before the repeat would be over before the
    // test could cancel it.
    PageRun run(exe_dir_, catalogue(), true, {}, PageRun::Machine::native, {}, PageRun::Waits::real);
    run.select("lumetra", {"Lumetra Help"});
    run.start();
    const bool waiting = wait_for([&] { return run.status() == "Restarting download: Lumetra Help (attempt 1 of 5)"; },
                                  std::chrono::seconds(30));
    // Counted while the page is waiting. The same number after the cancel shows that the tool was
    // not started again.
    const std::size_t requests = server_->requests_for(path).size();
    // Put back before the first check that can fail, so the tests that follow find the file
    // whatever happens here.
    server_->add_file(path, content);
    QVERIFY(waiting);
    const auto cancelled_at = std::chrono::steady_clock::now();
    // This call cancels at once. The question to the user belongs to closing the wizard, which
    // other tests cover.
    run.page->on_cancel_button_click();
    // The number of requests and the log are final only when the work has ended, so it is waited
    // for before either is read.
    run.page->work()->join();
    // Well before the 5 seconds of the wait: the cancel ends it.
    QVERIFY(std::chrono::steady_clock::now() - cancelled_at < std::chrono::seconds(2));
    QCOMPARE(server_->requests_for(path).size(), requests);  // never run again
    QVERIFY(!run.page->isComplete());
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find("*** Download cancelled ***") != std::string::npos);
  }

  void cancel_question_holds_the_next_installer_until_no() {
    qputenv("VELMOR_SAMPLE_SLEEP", "1");
    PageRun run(exe_dir_, catalogue(), false);
    run.select("programmer");
    run.select("lumetra", {"Lumetra Help"});
    run.start();
    // An installer's command line names the run's own temporary directory, so a match means that
    // an installer of this run, and not of another, is now working.
    QVERIFY(wait_for([&] { return !processes_naming(run.dir.str()).empty(); }, std::chrono::seconds(30)));
    QSignalSpy rejected(run.wizard.get(), &QDialog::rejected);
    // The question stays open until the programmer's installer is over and a
    // second has passed; meanwhile the help's installer must not start.
    bool asked = false;
    bool next_started = false;
    int quiet_ticks = 0;
    // Has to be in place before reject() is called, as that call does not return until the
    // question is closed. The watch runs inside it.
    BoxWatch watch([&](QMessageBox& box) {
      if (!is_cancel_question(box)) return;
      asked = true;
      if (fs::exists(run.dir / "target/lumetra/help")) next_started = true;
      // The counter is reached only when the installer has left its file and no process of this
      // run remains. At 20 ms a tick, more than 50 ticks is about one second, time enough for the
      // next installer to start if the question did not hold it.
      if (fs::exists(run.dir / "target/luprogrammer/bin/instanceguid.txt") && processes_naming(run.dir.str()).empty() &&
          ++quiet_ticks > 50)
        box.button(QMessageBox::No)->click();
    });
    run.wizard->reject();
    watch.timer.stop();
    QVERIFY(asked);
    QVERIFY(!next_started);
    QVERIFY(run.finish().accepted);  // No: the work goes on to its end
    // Kept until the end here, unlike in the tests with one installer, because the second
    // installer starts only after No is clicked.
    qunsetenv("VELMOR_SAMPLE_SLEEP");
    QCOMPARE(run.status(), std::string("Installation successful."));
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Programmer=done", "Lumetra Subscription Edition=done"}));
    QCOMPARE(rejected.count(), 0);
  }

  void cancel_question_goes_away_when_the_work_ends_first() {
    qputenv("VELMOR_SAMPLE_SLEEP", "1");
    PageRun run(exe_dir_, catalogue(), false);
    run.select("programmer");
    run.start();
    QVERIFY(wait_for([&] { return !processes_naming(run.dir.str()).empty(); }, std::chrono::seconds(30)));
    // The running installer has its own copy of the environment, so clearing the variable here
    // does not make it any faster.
    qunsetenv("VELMOR_SAMPLE_SLEEP");
    QSignalSpy rejected(run.wizard.get(), &QDialog::rejected);
    bool asked = false;
    std::vector<std::string> other_boxes;
    const auto since = std::chrono::steady_clock::now();
    BoxWatch watch([&](QMessageBox& box) {
      // Once the work has ended, its completion message can open while reject() has not yet
      // returned. It is noted and closed here, so that the test can go on.
      if (!is_cancel_question(box)) {
        other_boxes.push_back(box.text().toStdString());
        box.button(QMessageBox::Ok)->click();
        return;
      }
      asked = true;
      // Nobody answers; should the question stay, a late Yes must not cancel a finished run.
      if (std::chrono::steady_clock::now() - since > std::chrono::seconds(60)) box.button(QMessageBox::Yes)->click();
    });
    run.wizard->reject();
    QVERIFY(asked);
    QVERIFY(std::chrono::steady_clock::now() - since < std::chrono::seconds(60));  // it went away by itself
    QVERIFY(run.finish().accepted);
    watch.timer.stop();
    // A question that went away by itself counts as not cancelling, so the wizard has to stay open
    // and the run ends as a successful one.
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(run.status(), std::string("Installation successful."));
    QVERIFY(run.options.is_install_complete);
    QVERIFY(!contains(other_boxes, format_message("installation_cancelled")));
    QCOMPARE(run.page->subTitle(), QString("The Velmor software is installed."));
    QVERIFY(!run.page->spinner->is_spinning());
  }

  void yes_cancels_and_says_what_is_left() {
    qputenv("VELMOR_SAMPLE_SLEEP", "1");
    PageRun run(exe_dir_, catalogue(), false);
    run.select("programmer");
    run.start();
    QVERIFY(run.page->spinner->is_spinning());
    QVERIFY(wait_for([&] { return !processes_naming(run.dir.str()).empty(); }, std::chrono::seconds(30)));
    qunsetenv("VELMOR_SAMPLE_SLEEP");
    // Yes is the one answer that closes the wizard as rejected, which has to happen exactly once.
    QSignalSpy rejected(run.wizard.get(), &QDialog::rejected);
    std::string cancelled_text;
    BoxWatch watch([&](QMessageBox& box) {
      if (is_cancel_question(box)) {
        box.button(QMessageBox::Yes)->click();
      } else {
        // The box that follows the question is the message about the cancelled installation. Its
        // text is kept for comparison with the list of what is left.
        cancelled_text = box.text().toStdString();
        box.button(QMessageBox::Ok)->click();
      }
    });
    run.wizard->reject();
    watch.timer.stop();
    // The log is read below, so the work has to be over first.
    run.page->work()->join();
    QCOMPARE(rejected.count(), 1);
    const std::string left =
        "Partly installed, its installer was stopped: Lumetra Programmer in " + run.dir.str() + "/target/luprogrammer";
    QCOMPARE(cancelled_text, format_message("installation_cancelled") + "\n\n" + left);
    QVERIFY(!run.page->spinner->is_spinning());
    const std::string log = slurp(run.dir / "target/velmor_installer_12.1.log");
    const std::size_t cancelled = log.find("*** Installation cancelled ***");
    QVERIFY(cancelled != std::string::npos);
    // The search starts at the position of the cancel line, so the note on what is left has to
    // come after it.
    QVERIFY(log.find(left, cancelled) != std::string::npos);
    QVERIFY(run.calls.empty());  // never finished
  }

  void closing_after_the_end_is_finish() {
    PageRun run(exe_dir_, catalogue(), false);
    run.select("programmer");
    run.options.install_dict[0].create_shortcut = "\"INSTALLER\" --desktop_shortcut programmer";
    run.start();
    QVERIFY(run.finish().accepted);
    const fs::path shortcut = run.recording_program("shortcut maker");
    // Set after the run, so the entry holds this recording program and not a command that came out
    // of the install.
    run.options.install_dict[0].shortcuts = {"\"" + shortcut.string() + "\""};
    QSignalSpy accepted(run.wizard.get(), &QDialog::accepted);
    const auto handled = run_answering([&] {
      // The same call opens the cancel question while work is going on. After the end it takes the
      // way of Finish, so the wizard is accepted and the ticked shortcut is made.
      run.wizard->reject();  // the window's close button
      return true;
    });
    QVERIFY(handled.boxes.empty());  // no cancel question, no cancel message
    QCOMPARE(accepted.count(), 1);
    QVERIFY(appears(shortcut.string() + ".ran"));  // Finish's actions for the ticked box
  }

  void failing_archive_command_reports_its_exit_status() {
    PageRun run(exe_dir_, catalogue(), false);
    // A Lumetra shell that ends with status 2 at once.
    const fs::path shell = run.dir / "target/lumetra/bin/lumetra_sh";
    fs::create_directories(shell.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete before it is made executable and run.
    std::ofstream(shell) << "#!/bin/sh\nexit 2\n";
    fs::permissions(shell, fs::perms::owner_all);
    run.select("devices", {"Aster", "Corvan"});
    run.start();
    const auto handled = run.finish();  // the package's failure message, then the failure box
    QVERIFY(handled.accepted);
    const std::string error = run.page->work()->flags.install_error();
    // Only the beginning is compared, since the command that follows holds paths that differ from
    // run to run.
    QVERIFY2(error.rfind("Installer subprocess for Aster exited abnormally.\nstatus code = 2\ncommand = ", 0) == 0,
             error.c_str());
    QVERIFY(contains(handled.boxes, format_message("install_failed", {"Aster", error})));
    // The first failure stops the run: Corvan keeps no mark at all and is not shown as failed.
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Aster=failed", "Corvan=none"}));  // no later package
    QCOMPARE(run.status(), std::string("Installation failed."));
  }

  void test_hook_becomes_the_unexpected_error() {
    SlowSampleInstallers slow;
    PageRun run(exe_dir_, catalogue(), false, {{"VINST_TEST_EXCEP", "1"}});
    run.select("programmer");
    run.start();
    QVERIFY(run.finish().accepted);
    const std::string error = run.page->work()->flags.install_error();
    QVERIFY2(error.rfind("An unexpected error occured. Aborting\n\n", 0) == 0, error.c_str());
    QVERIFY2(error.find("this is a test exception") != std::string::npos, error.c_str());
    QVERIFY(run.page->work()->flags.failed_install);
    QCOMPARE(run.status(), std::string("Installation failed."));
    // The exception breaks off the watching of a running installer, so this makes sure that the
    // installer was ended too.
    QVERIFY(processes_naming(run.dir.str()).empty());
  }

  void cancel_during_an_install_leaves_nothing_running() {
    qputenv("VELMOR_SAMPLE_SLEEP", "1");
    PageRun run(exe_dir_, catalogue(), false);
    run.select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    run.start();
    // The result is kept and checked two lines later, so that the variable is cleared even when no
    // installer ever started.
    const bool running = wait_for([&] { return !processes_naming(run.dir.str()).empty(); }, std::chrono::seconds(30));
    qunsetenv("VELMOR_SAMPLE_SLEEP");
    QVERIFY(running);
    run.page->on_cancel_button_click();
    run.page->work()->join();
    QVERIFY(processes_naming(run.dir.str()).empty());
    QVERIFY(!run.page->isComplete());
    QVERIFY(!fs::exists(run.dir / "target/lumetra/help"));  // the next package never started
    // A cancelled run is never finished: no diagnostics, report or message, and the
    // installation phase does not count as ended.
    QVERIFY(run.calls.empty());
    QVERIFY(!run.options.is_install_complete);
  }

  void cancel_during_a_download_leaves_nothing_running() {
    // The first file of the first package stalls; its package has two more files.
    const std::string path = "/tavrel/12.1/177/linux/lumetra/LumetraSetup-12.1.0.177-linux.run";
    velmor::testing::FileFaults faults;
    // The server stops sending after 1000 bytes, which keeps the download tool running until it is
    // cancelled, however fast the machine is.
    faults.stall_at = 1000;
    const std::string content = slurp(release_.path() / ("release/htdocs" + path));
    server_->add_file(path, content, faults);
    PageRun run(exe_dir_, catalogue(), true);
    run.select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    run.start();
    const bool running = wait_for([&] { return !processes_naming(run.dir.str()).empty(); }, std::chrono::seconds(30));
    QVERIFY(running);
    run.page->on_cancel_button_click();
    run.page->work()->join();
    // Changed back only after the join, when the tool that was waiting for the stalled file is
    // gone.
    server_->add_file(path, content);
    QVERIFY(processes_naming(run.dir.str()).empty());
    QVERIFY(!run.page->isComplete());
    // The second file of the same package and the file of the next package are checked separately:
    // a cancel has to stop the remaining commands within a package as well as the later packages.
    QVERIFY(!fs::exists(run.dir / "downloads/lumetra/LumetraSetup-12.1.0.177-linux-2.dat"));  // no further command
    QVERIFY(!fs::exists(run.dir / "downloads/lumetra/help/LumetraHelpSetup-12.1.0.177-linux.run"));
    QVERIFY(!fs::exists(run.dir / "target/lumetra"));  // no install followed
  }
};

// Needs a QApplication that the caller has already created, as the tests show widgets. The
// arguments go on to Qt Test, so a single test can be picked by name, and a result other than 0
// means that tests failed.
int run_download_and_install_page_tests(int argc, char** argv) {
  DownloadAndInstallPageTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "download_and_install_page_test.moc"
