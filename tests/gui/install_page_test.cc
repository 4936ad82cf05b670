// The install page of the libcurl flow over the built sample release and its
// stand-in installers: what the download page fetched is already in place, the
// page only installs it and ends without registration.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/finishing/finishing_rules.h"
#include "engine/package_work/package_work.h"
#include "engine/platform/environment.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "gui/install_page.h"
#include "gui/install_wizard.h"
#include "gui_test_support.h"
#include "setup_pages_support.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::contains;
using gui_testing::no_message_box_visible;
using gui_testing::processes_naming;
using gui_testing::run_answering;
using gui_testing::wait_for;
using gui_testing::work_marks;
using velmor::testing::read_file;

namespace {

// Install commands that run nothing on a simulated Windows machine: each ends
// with status 0 and leaves its entry's marker, as the real installer does.
class MarkerWatches : public CommandWatches {
 public:
  // The context is kept by value, so the watches can still resolve simulated paths after the code
  // that made them has returned.
  explicit MarkerWatches(platform::Context context) : context_(std::move(context)) {}
  void reset_progress(int) override {}
  void set_progress_percentage(int) override {}
  int get_command_count(pugi::xml_node) override { return 1; }
  DownloadOutcome run_download(const ToolCommand&, const std::function<void(int)>&) override { return {}; }
  // Writes the marker below C:\velmor, the target directory that PageRun sets for its Windows
  // runs. host_path turns that Windows path into the real file under the test's temporary
  // directory, so the two places must be changed together.
  InstallRun run_install(const InstallSelectionEntry& entry, const std::string&, const InstallCommand&,
                         LogFile*) override {
    const fs::path marker = context_.files->host_path("C:\\velmor\\" + entry.instanceguid);
    fs::create_directories(marker.parent_path());
    std::ofstream(marker) << "{guid}\n";
    return InstallRun{true, "", 4711, 0, std::nullopt};
  }
  void cancel() override {}

 private:
  platform::Context context_;
};

// The library installer of the simulator as a child that ends at once with `status`.
class EndedChild : public PrereqChild {
 public:
  // `started` belongs to the PageRun and has to outlive the child, which is why PageRun takes its
  // wizard down first.
  EndedChild(int status, std::vector<std::string>* started) : status_(status), started_(started) {}
  // Records the command and its working directory as one text, "<command> in <dir>", which the
  // Windows test compares whole. Nothing is executed.
  bool start(const std::string& command, const std::string& working_dir) override {
    started_->push_back(command + " in " + working_dir);
    return true;
  }
  // Already ended when first asked, so a caller that polls goes straight on to the status from
  // wait().
  bool is_running() override { return false; }
  int wait() override { return status_; }

 private:
  int status_;
  std::vector<std::string>* started_;
};

// One install page in a wizard of its own, over a fresh target; a network run
// finds its files in the download directory.
struct PageRun {
  // Declared first and so destroyed last, after everything that may still use files below it.
  velmor::testing::TempDir dir;
  Options options;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  std::unique_ptr<Parser> doc;
  std::unique_ptr<InstallWizard> wizard;
  // Not owned here: QWizard::setPage gives the page to the wizard, and the pointer dangles once
  // the wizard is gone.
  InstallPage* page = nullptr;
  // What the finishing called, in order: "inspect", "register", "success <install> <download>",
  // "failure: <reason>".
  std::vector<std::string> calls;
  std::vector<std::string> prereq_started;  // the simulated Windows run's library starts
  int prereq_status = 0;

  enum class Machine { native, simulated_windows };

  // Fills the options before the wizard and page are built from them. Tests still change options
  // and add to the selection afterwards, which has to happen before start().
  PageRun(const std::string& exe_dir, const std::string& catalogue_text, bool network,
          Machine machine = Machine::native) {
    const bool windows = machine == Machine::simulated_windows;
    options.platform = windows ? "windows" : "linux";
    options.gui = true;
    options.exe_dir = exe_dir;
    options.version = "12.1";
    options.local_install = !network;
    // The Windows values are paths on the simulated drive, not on the host, which is why the
    // target directory is created here for native runs only.
    options.target_dir = windows ? "C:\\velmor" : (dir / "target").string();
    options.temp_dir = windows ? "C:\\temp" : (dir / "downloads").string();
    // A local run installs straight from the built release's source directory. A network run has
    // no such directory and finds the same files copied into temp_dir, as if the download page had
    // just fetched them.
    options.installer_dir = network ? std::nullopt : std::optional<std::string>(exe_dir + "/../source/linux");
    if (!windows) fs::create_directories(*options.target_dir);
    if (network) fs::copy(exe_dir + "/../source/linux", *options.temp_dir, fs::copy_options::recursive);
    doc = std::make_unique<Parser>(Parser::from_text(catalogue_text));
    options.doc = doc.get();

    platform::Context context = platform::native_context();
    // Caps each wait at 20 ms to keep the tests quick: a request for 1000 ms sleeps 20, one for 5
    // ms sleeps 5. The Windows branch below replaces the whole context, so the cap holds for
    // native runs only.
    context.sleep = [](std::chrono::milliseconds wait) {
      std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(20)));
    };
    // Stays empty on a native run, where the sample installers really run and leave files that the
    // tests look for.
    DownloadAndInstallPage::WatchesFactory watches;
    if (windows) {
      context = platform::simulated_windows_context((dir / "windows").string(), process_environment());
      watches = [context](WorkEvents&) { return std::make_unique<MarkerWatches>(context); };
    }
    FinishingServices finishing;
    // These callbacks capture `this`, so a PageRun must stay where it was built and must not be
    // copied or moved.
    finishing.inspect = [this] { calls.push_back("inspect"); };
    finishing.register_installation = [this](LogFile*) { calls.push_back("register"); };
    finishing.report_success = [this](std::int64_t install_time, std::int64_t download_time) {
      // The install time differs from run to run, so only its being non-negative is recorded, as 1
      // or 0. The download time is written in full: a local run that took 3 with nothing
      // downloaded gives "success 1 0".
      calls.push_back("success " + std::to_string(install_time >= 0) + " " + std::to_string(download_time));
      return ReportResult{true, "report_success_ok"};
    };
    finishing.report_failure = [this](const std::string& reason) {
      calls.push_back("failure: " + reason);
      return ReportResult{true, "report_failure_ok"};
    };
    wizard = std::make_unique<InstallWizard>(options);
    // The child factory reads prereq_status when it is called and not here, so a test may set the
    // status after constructing the PageRun.
    page = new InstallPage(options, logger, nullptr, std::move(watches), context, finishing, [this] {
      return std::make_unique<EndedChild>(prereq_status, &prereq_started);
    });
    wizard->setPage(10, page);
  }

  // The wizard must go first. Left to member order, `calls` and `prereq_started` would be
  // destroyed before it, although the page's callbacks and children still point at them.
  ~PageRun() { wizard.reset(); }

  void select(const std::string& key, const std::vector<std::string>& titles = {}) {
    gui_testing::select_product(options, *doc, key, titles);
  }

  // Showing the wizard enters its start page, so the options and the selection have to be complete
  // by now.
  void start() { wizard->show(); }

  // Runs the page to its end, answering every box it shows meanwhile.
  gui_testing::Handled finish() {
    // Waits for the page to complete and then for the last box to close, since a completion
    // message may still be open at that moment. The returned value is the page's completeness
    // alone; the result of the second wait is not used.
    return run_answering([this] {
      const bool complete = wait_for([this] { return page->isComplete(); }, std::chrono::seconds(60));
      wait_for(no_message_box_visible, std::chrono::seconds(5));
      return complete;
    });
  }

  // The column depends on the kind of run: the install mark is in column 1 of a local run and in
  // column 2 of a network run, where column 1 belongs to the download.
  std::vector<std::string> marks(int column) const { return work_marks(*page->model, column); }

  std::string status() const { return page->statusLabel->text().toStdString(); }
};


}  // namespace

class InstallPageTest : public QObject {
  Q_OBJECT

  velmor::testing::TempDir release_;
  std::string exe_dir_;
  std::string catalogue_;
  std::string windows_catalogue_;

 private slots:
  // Qt runs this once before the tests, and none of them runs if a check here fails. The release
  // is built a single time and shared, while each test gets its own target directory from PageRun.
  void initTestCase() {
    const auto built = velmor::testing::run_child(
        {VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", release_.str() + "/release"});
    QVERIFY2(built.status == 0, built.err.c_str());
    // The built release carries the pictures the page shows beside its catalogues.
    exe_dir_ = (release_.path() / "release/installer").string();
    // No test reaches out to the maker's metrics server.
    const std::regex tracking("<webtrends_url>[^<]*</webtrends_url>");
    // The pattern stops at the next tag, so just this element is cut out. A catalogue without the
    // element passes through unchanged.
    catalogue_ = std::regex_replace(read_file(exe_dir_ + "/velmor_installer_linux.xml"), tracking, "");
    // The Windows catalogue comes from the sample sources and not from the built release, whose
    // installers are used for native runs only.
    windows_catalogue_ =
        std::regex_replace(read_file(VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_windows.xml"), tracking, "");
  }

  void local_run_installs_and_reports_without_download_time() {
    PageRun run(exe_dir_, catalogue_, false);
    run.select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    run.select("devices", {"Aster", "Corvan"});
    run.start();
    QCOMPARE(run.page->model->horizontalHeaderItem(0)->text(), QStringLiteral("Components"));
    QCOMPARE(run.page->model->columnCount(), 2);
    // isVisibleTo asks whether the box would show together with its page, so the answer does not
    // depend on the window itself being on screen.
    QVERIFY(run.page->startToolCheck->isVisibleTo(run.page));
    const auto handled = run.finish();
    QVERIFY(handled.accepted);
    QCOMPARE(run.status(), std::string("Installation successful."));
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Subscription Edition=done", "Lumetra Help=done",
                                                     "Aster=done", "Corvan=done"}));
    // No registration; the success report says nothing was downloaded.
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect", "success 1 0"}));
    QVERIFY(contains(handled.boxes, format_message("install_completed", {"Velmor Installer",
                                                   completion_product_text(*run.doc, run.options.install_dict),
                                                   "12.1"})));
    // Guards against a second completion box, which the contains check above would not notice.
    QCOMPARE(handled.boxes.size(), 1u);  // no other completion message
    QVERIFY(fs::exists(run.dir / "target/lumetra/linux/instanceguid.txt"));
    QVERIFY(fs::exists(run.dir / "target/lumetra/devices/instanceguid.txt"));
    QVERIFY(run.options.is_install_complete);
    QVERIFY(run.page->startToolCheck->isChecked() && run.page->startToolCheck->isEnabled());
    const std::string log = read_file(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find("Installing Lumetra Help ...") != std::string::npos);
    // Compares positions in the log: the heading has to precede the text that PageRun's success
    // callback returned. A missing heading gives npos, the largest position, and fails the check.
    QVERIFY(log.find("*** Report success to www.velmor.example") < log.find("report_success_ok"));
  }

  void network_run_marks_the_last_column_and_removes_the_downloads() {
    PageRun run(exe_dir_, catalogue_, true);
    run.options.remove_temp = true;
    // No titles are given, so every package of the product is selected.
    run.select("programmer");
    run.start();
    QCOMPARE(run.page->model->columnCount(), 3);
    QCOMPARE(run.page->shortcutBoxes.size(), 1u);
    QCOMPARE(run.page->shortcutBoxes[0]->text(), QStringLiteral("Lumetra Programmer"));
    const auto handled = run.finish();
    QVERIFY(handled.accepted);
    QCOMPARE(run.status(), std::string("Installation successful."));
    QCOMPARE(run.marks(2), (std::vector<std::string>{"Lumetra Programmer=done"}));
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Programmer=none"}));  // "Downloaded" stays empty
    QVERIFY(!fs::exists(run.dir / "downloads"));
    // The installer in the download directory filled the shortcut command.
    const InstallSelectionEntry& entry = run.options.install_dict[0];
    QCOMPARE(entry.shortcuts.size(), 1u);
    QVERIFY(entry.shortcuts[0].find((run.dir / "downloads").string()) != std::string::npos);
    // The placeholder word must be gone as well, which shows that the path replaced it and was not
    // merely added.
    QVERIFY(entry.shortcuts[0].find("INSTALLER") == std::string::npos);
  }

  void failing_installer_ends_in_the_failure_path() {
    // Read by the sample installers, which inherit this process's environment, so it has to be set
    // before the page starts them.
    qputenv("VELMOR_SAMPLE_FAIL", "all");
    PageRun run(exe_dir_, catalogue_, false);
    run.select("programmer");
    run.select("lumetra", {"Lumetra Help"});
    run.start();
    const auto handled = run.finish();
    // Cleared before the first check, because a failing QVERIFY returns from the function at once
    // and would leave the variable set for the tests that follow.
    qunsetenv("VELMOR_SAMPLE_FAIL");
    QVERIFY(handled.accepted);
    QCOMPARE(run.status(), std::string("Installation failed."));
    // A row without children is found by its own text only: the product's one
    // package of another name leaves it unmarked.
    QCOMPARE(run.marks(1), (std::vector<std::string>{"Lumetra Programmer=failed", "Lumetra Subscription Edition=none"}));
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect", "failure: " + std::string(INCOMPLETE_INSTALLATION)}));
    QVERIFY(contains(handled.boxes, "An unexpected error occured during installation. Installation cancelled."));
    // After a failure the check box keeps its tick but is disabled, so both states are tested; the
    // successful run expects it enabled.
    QVERIFY(run.page->startToolCheck->isChecked() && !run.page->startToolCheck->isEnabled());
    QVERIFY(!run.page->shortcutGroup->isEnabled());
    // The flag says that the installation has ended, not that it succeeded: it is set here as well
    // as after a good run.
    QVERIFY(run.options.is_install_complete);
  }

  // Supplies one row per exit status of the library installer. An empty `box` means that no
  // message about the library is expected; the other rows name the exact text, built from the same
  // message catalogue that the page uses.
  void windows_simulator_installs_its_runtime_library_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("box");
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("3010") << 3010
                          << QString::fromStdString(format_message(
                                 "install_prerequisite_package_completed",
                                 {"vcredist_x86.exe", "A computer reboot is required"}));
    QTest::newRow("4097") << 4097
                          << QString::fromStdString(format_message(
                                 "install_prerequisite_package_failed",
                                 {"vcredist_x86.exe", "You need Administrator privileges",
                                  "Travik Velmor Starter Edition",
                                  "C:\\velmor\\travik_ve\\vcredist_x86.exe /q:a"}));
  }

  void windows_simulator_installs_its_runtime_library() {
    QFETCH(int, status);
    QFETCH(QString, box);
    PageRun run(exe_dir_, windows_catalogue_, false, PageRun::Machine::simulated_windows);
    run.prereq_status = status;
    run.select("travik_ve");
    // PageRun keeps its context to itself, so a second one is made over the same root directory,
    // which maps the Windows path to the same host file.
    const fs::path library =
        fs::path(platform::simulated_windows_context((run.dir / "windows").string(), process_environment())
                     .files->host_path("C:\\velmor\\travik_ve\\vcredist_x86.exe"));
    fs::create_directories(library.parent_path());
    // The file is put in place before the page starts but is never executed, since EndedChild only
    // records the command.
    std::ofstream(library) << "MZ";
    run.start();
    const auto handled = run.finish();
    QVERIFY(handled.accepted);
    // The library is started once, with temp_dir as its working directory, whatever status it ends
    // with.
    QCOMPARE(run.prereq_started, (std::vector<std::string>{"C:\\velmor\\travik_ve\\vcredist_x86.exe /q:a in C:\\temp"}));
    // The installation log lies on the simulated drive, with the library step in it.
    const std::string log = read_file(library.parent_path().parent_path() / "velmor_installer_12.1.log");
    QVERIFY(log.find(">>> Executing C:\\velmor\\travik_ve\\vcredist_x86.exe /q:a") != std::string::npos);
    // The library's outcome never changes the installation's.
    QCOMPARE(run.status(), std::string("Installation successful."));
    QVERIFY(contains(handled.boxes, format_message("install_completed", {"Velmor Installer",
                                                   completion_product_text(*run.doc, run.options.install_dict),
                                                   "12.1"})));
    if (box.isEmpty()) {
      // With status 0 the installation's own completion message is the only box.
      QCOMPARE(handled.boxes.size(), 1u);
    } else {
      QVERIFY(contains(handled.boxes, box.toStdString()));
    }
  }

  // The page has no mock mode: Finish acts in a mock run too, and a main tool
  // that does not start is left out of the log.
  void finish_starts_the_main_tool_without_logging_a_failure() {
    PageRun run(exe_dir_, catalogue_, false);
    run.options.mock_install = true;
    run.select("lumetra", {"Lumetra Subscription Edition"});
    run.start();
    QVERIFY(run.finish().accepted);
    QCOMPARE(run.status(), std::string("Installation successful."));
    QVERIFY(fs::exists(run.dir / "target/lumetra/linux/instanceguid.txt"));  // really installed
    const fs::path tool = run.dir / "target/lumetra/bin/lumetra";
    // Takes the installed tool away, so that the first Finish has nothing to start.
    fs::remove(tool);
    // validatePage is what the wizard calls on Finish. It runs under run_answering so that a box
    // it opens is answered and cannot hang the test.
    const auto click = [&] { return run_answering([&] { return run.page->validatePage(); }).accepted; };
    QVERIFY(click());
    const std::string log = read_file(run.dir / "target/velmor_installer_12.1.log");
    QVERIFY(log.find(">>> Could not start '" + tool.string() + "'") == std::string::npos);

    fs::create_directories(tool.parent_path());
    // Written under another name first: the file appears only once it is whole.
    { std::ofstream(tool) << "#!/bin/sh\npwd > \"$0.tmp\" && mv \"$0.tmp\" \"$0.ran\"\n"; }
    // The script becomes executable only after it is written and closed, before the second click
    // tries to start it.
    fs::permissions(tool, fs::perms::owner_all);
    QVERIFY(click());
    // Finish does not wait for the tool to end, so the script's output file is awaited here.
    QVERIFY(wait_for([&] { return fs::exists(tool.string() + ".ran"); }, std::chrono::seconds(10)));
    // The script stores its own working directory, which shows that the tool starts in the target
    // directory and not in the bin directory where it lies.
    QCOMPARE(read_file(tool.string() + ".ran"), (run.dir / "target").string() + "\n");
  }

  // The download page fetched everything already: no install thread, and the
  // page ends at once with the download-only message instead of waiting.
  void download_only_run_installs_nothing_and_ends() {
    PageRun run(exe_dir_, catalogue_, true);
    run.options.download_only = true;
    run.select("programmer");
    run.start();
    // No shortcuts are offered, although the same product has one box when it is really installed.
    QVERIFY(run.page->shortcutBoxes.empty());
    const auto handled = run.finish();
    QVERIFY(handled.accepted);
    QCOMPARE(run.status(), std::string("Downloads complete."));
    QVERIFY(contains(handled.boxes, format_message("download_completed", {download_cache_dir(run.options),
                                                                          download_only_hint(run.options)})));
    QVERIFY(!fs::exists(run.dir / "target/lumetra"));
    QCOMPARE(run.calls, (std::vector<std::string>{"inspect"}));  // no report
  }

  void cancel_during_an_install_leaves_nothing_running() {
    // Slows the sample installers down, so that one is still running when the cancel comes.
    qputenv("VELMOR_SAMPLE_SLEEP", "1");
    PageRun run(exe_dir_, catalogue_, false);
    run.select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    run.start();
    // An installer is recognised by the temporary directory in its command line. That directory
    // belongs to this PageRun alone, so processes of other runs do not match.
    const bool running = wait_for([&] { return !processes_naming(run.dir.str()).empty(); }, std::chrono::seconds(30));
    // Can be cleared already, because a running child has its own copy of the environment.
    qunsetenv("VELMOR_SAMPLE_SLEEP");
    QVERIFY(running);
    run.page->on_cancel_button_click();
    // Waits for the worker thread, without which the checks below would race with its shutdown.
    run.page->work()->join();
    QVERIFY(processes_naming(run.dir.str()).empty());
    QVERIFY(!run.page->isComplete());
    // The second package was not begun: its directory does not exist.
    QVERIFY(!fs::exists(run.dir / "target/lumetra/help"));
    // Cancelling skips the finishing entirely, so not even "inspect" was called, unlike in the
    // failing and the download-only run.
    QVERIFY(run.calls.empty());
  }
};

// Returns the number of failed tests, 0 when all passed. The tests create widgets, so the caller
// must have a QApplication before calling this.
int run_install_page_tests(int argc, char** argv) {
  InstallPageTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "install_page_test.moc"
