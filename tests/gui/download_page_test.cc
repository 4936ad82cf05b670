// The download page over the sample release served from a loopback server, with
// the libcurl downloader: the status box and its formats, the Pause button, a
// complete download, a failing server, a missing downloader tool and a cancel in
// the middle of a transfer.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/transfer/curl_downloader.h"
#include "gui/download_and_install_page.h"
#include "gui/download_page.h"
#include "gui/gui_installer.h"
#include "gui/installer_base.h"
#include "gui/download_status_box.h"
#include "gui/install_wizard.h"
#include "gui/text_edit_logger.h"
#include "gui_test_support.h"
#include "integration/test_http_server.h"
#include "support/child_run.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::wait_for;
using velmor::testing::read_file;

namespace {

// Path relative to the served root, with forward slashes and no leading slash. It has to keep this
// form: serve_release() compares it with relative paths of the same kind, and the cancel test
// appends it to htdocs_, where an absolute path would replace the directory instead of extending
// it.
const char* const kDatFile = "tavrel/12.1/177/linux/lumetra/LumetraSetup-12.1.0.177-linux-2.dat";

// The download page alone in a wizard, over a fresh target and download directory.
// Waits between download attempts are skipped.
struct PageRun {
  // Declared first, so it is destroyed last, after the members below that work with files in it.
  velmor::testing::TempDir dir;
  // Changed by select() after the page has been built, and the downloads follow the selection as
  // it stands when the page is entered.
  Options options;
  // Has to precede the logger, which is constructed on it. The cancel test reads it back to find
  // what was logged.
  std::ostringstream console;
  ConsoleLogger logger{true, console};
  std::unique_ptr<Parser> doc;
  std::unique_ptr<CurlDownloader> downloader;
  std::unique_ptr<InstallWizard> wizard;
  // Owned by the wizard once setPage() has taken it, so the pointer is good only until the wizard
  // is reset.
  DownloadPage* page = nullptr;

  PageRun(const std::string& exe_dir, const std::string& catalogue_text) {
    options.platform = "linux";
    options.gui = true;
    options.use_curl = true;
    options.exe_dir = exe_dir;
    options.version = "12.1";
    options.local_install = false;
    options.target_dir = (dir / "target").string();
    options.temp_dir = (dir / "downloads").string();
    // Only the target is created, since the download log is opened there. The downloads directory
    // is left absent, and the test without a downloader tool relies on that to prove that nothing
    // was fetched.
    fs::create_directories(*options.target_dir);
    doc = std::make_unique<Parser>(Parser::from_text(catalogue_text));
    options.doc = doc.get();
    downloader = std::make_unique<CurlDownloader>(options, [](std::chrono::seconds) {});
    wizard = std::make_unique<InstallWizard>(options);
    page = new DownloadPage(options, logger, *downloader);
    // The same page id under which GuiInstaller registers its download page. As the only page here
    // it is also the start page, so showing the wizard enters it directly.
    wizard->setPage(9, page);
  }

  ~PageRun() { wizard.reset(); }  // the page stops its thread before the downloader goes

  // Call it before start(), or before the page is initialized again, because entering the page is
  // what starts the downloads. Calls for different products add up.
  void select(const std::string& key) { gui_testing::select_product(options, *doc, key); }

  // Showing a wizard that has no current page yet makes Qt enter the start page and initialize it,
  // and that sets the download thread going.
  void start() { wizard->show(); }

  // Waits for the thread to end and the queued lines and refreshes to arrive.
  bool wait_finished() {
    // The result tells only that the thread ended within 30 seconds. A failed or cancelled
    // download also gives true, so the tests check isComplete(), error() or the failure box
    // separately.
    const bool ended = wait_for([this] { return !page->downloading(); }, std::chrono::seconds(30));
    QApplication::processEvents();
    QApplication::processEvents();
    return ended;
  }

  DownloadStatusBox& box() const { return *page->download_status; }
  std::string text(QLabel* label) const { return label->text().toStdString(); }
  // Looks the box up by object name among the page's descendants, so it gives null as long as no
  // failure has been shown.
  QMessageBox* failure_box() const { return page->findChild<QMessageBox*>(QStringLiteral("download_failure_box")); }
};

}  // namespace

// The tests share one sample release, built once in initTestCase(), which Qt Test runs before the
// other slots; if it fails, they are not run. Each test makes its own PageRun, so selections and
// downloaded files do not carry over. Tests that inspect requests or need faults also start their
// own server and rewrite the catalogue to point at it.
class DownloadPageTest : public QObject {
  Q_OBJECT

  velmor::testing::TempDir release_;
  // Serves the release without faults. Its address is written into the catalogue when the release
  // is built, so it has to stay up for as long as tests use catalogue_ unchanged.
  std::unique_ptr<velmor::testing::TestHttpServer> server_;
  fs::path htdocs_;
  // Holds the catalogue and a link to the lumetra_dl tool, standing in for the directory of the
  // installed program.
  std::string exe_dir_;
  std::string catalogue_;

  // The catalogue with its downloads pointed at `server`.
  std::string catalogue_for(const velmor::testing::TestHttpServer& server) const {
    // The release was built with the address of server_, so replacing each occurrence of it
    // redirects the downloads. The result is a new string and catalogue_ stays as it was for the
    // other tests.
    return std::regex_replace(catalogue_, std::regex(server_->url("")), server.url(""));
  }

  // A server with every file of the release; `faults` apply to the file `faulty`.
  std::unique_ptr<velmor::testing::TestHttpServer> serve_release(const std::string& faulty = "",
                                                                 velmor::testing::FileFaults faults = {}) const {
    // With the default arguments each file gets default faults whichever way the comparison below
    // goes, so the server behaves normally. The caller owns the server and should declare it
    // before its PageRun, so that the download thread is stopped before the server goes.
    auto server = std::make_unique<velmor::testing::TestHttpServer>();
    for (const auto& file : fs::recursive_directory_iterator(htdocs_)) {
      if (!file.is_regular_file()) continue;
      // The generic form has forward slashes, which makes it comparable with `faulty`; the leading
      // slash of the request path is added only when the file is registered.
      const std::string path = fs::relative(file.path(), htdocs_).generic_string();
      server->add_file("/" + path, read_file(file.path()), path == faulty ? faults : velmor::testing::FileFaults{});
    }
    return server;
  }

 private slots:
  void initTestCase() {
    // Started before the build because the script needs the server's address as its base URL; the
    // files can be added only after the script has produced them.
    server_ = std::make_unique<velmor::testing::TestHttpServer>();
    const auto built = velmor::testing::run_child(
        {VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", release_.str() + "/release", "--base-url", server_->url("")});
    QVERIFY2(built.status == 0, built.err.c_str());
    htdocs_ = release_.path() / "release/htdocs";
    for (const auto& file : fs::recursive_directory_iterator(htdocs_))
      if (file.is_regular_file())
        server_->add_file("/" + fs::relative(file.path(), htdocs_).generic_string(), read_file(file.path()));
    exe_dir_ = (release_.path() / "release/installer").string();
    // The downloader tool is expected beside the program. A directory without this link is how the
    // test for the absent tool provokes its error.
    fs::create_symlink(VELMOR_BIN_DIR "/lumetra_dl", exe_dir_ + "/lumetra_dl");
    catalogue_ = read_file(exe_dir_ + "/velmor_installer_linux.xml");
  }

  void wizard_uses_the_download_page_only_with_a_libcurl_downloader() {
    struct Case {
      bool use_curl;
      bool download_page;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
      velmor::testing::TempDir home;
      Options options;
      options.exe_dir = exe_dir_;
      options.platform = "linux";
      options.gui = true;
      options.use_curl = c.use_curl;
      GuiInstaller installer(options, make_wizard_installer_base(options));
      // Set before build(), so that the installer sees a temporary HOME instead of that of the
      // account running the tests.
      installer.context = velmor::testing::context_with_environment({{"HOME", home.str()}});
      installer.build();
      QWizardPage* page = installer.wizard->page(9);
      QVERIFY(page != nullptr);
      // Both casts are checked, so the page must be of the one type and not of the other.
      QCOMPARE(qobject_cast<DownloadPage*>(page) != nullptr, c.download_page);
      QCOMPARE(qobject_cast<DownloadAndInstallPage*>(page) != nullptr, !c.download_page);
    }
  }

  void status_box_starts_empty() {
    // The wizard is never shown here, so no thread runs and the widgets still have their initial
    // values.
    PageRun run(exe_dir_, catalogue_);
    DownloadStatusBox& box = run.box();
    QCOMPARE(run.page->title(), QStringLiteral("Download"));
    QCOMPARE(run.page->subTitle(), QStringLiteral("Please wait while the Velmor software is downloaded."));
    QCOMPARE(run.text(box.status_label), std::string("Starting downloads ..."));
    QCOMPARE(box.progressbar->value(), 0);
    QCOMPARE(box.current_progressbar->value(), 0);
    QCOMPARE(box.progressbar->maximum(), 100);
    QCOMPARE(box.current_progressbar->maximum(), 100);
    for (QLabel* value : {box.remaining, box.total_size, box.eta, box.speed, box.current_status_label,
                          box.current_remaining, box.current_eta})
      QVERIFY2(value->text().isEmpty(), qPrintable(value->objectName()));
    QVERIFY(box.log_box->isReadOnly());
    QCOMPARE(box.log_box->font().family(), QStringLiteral("Courier"));
    QCOMPARE(box.log_box->font().pointSize(), 10);
    QCOMPARE(box.log_box->styleSheet(), QStringLiteral("QWidget { background-color: darkgrey }"));
    QCOMPARE(box.control_button->text(), QStringLiteral("Pause"));
    // The UI test driver finds the widgets by these names.
    for (const char* name : {"status_label", "progressbar", "remaining", "total_size", "eta", "speed",
                             "current_status_label", "current_progressbar", "current_remaining", "current_eta",
                             "log_box", "control_button"})
      QVERIFY2(run.page->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
    QVERIFY(!run.page->isComplete());  // no progress record before the downloads start
  }

  void setters_format_rates_times_and_bars() {
    PageRun run(exe_dir_, catalogue_);
    DownloadStatusBox& box = run.box();
    struct Time {
      double seconds;
      const char* shown;
    };
    // 3725 s is 1 h, 2 min and 5 s. 90000 s is exactly 25 h, which shows that hours run past 24
    // instead of turning into days. 59.9 s gives 59, so fractions are cut off and not rounded up
    // to a minute.
    for (const Time& time : {Time{3725, "01:02:05"}, Time{90000, "25:00:00"}, Time{59.9, "00:00:59"}}) {
      box.set_current_eta(time.seconds);
      box.set_total_eta(time.seconds);
      QCOMPARE(run.text(box.current_eta), std::string(time.shown));
      QCOMPARE(run.text(box.eta), std::string(time.shown));
    }
    // The unit is 1024 based: 1536 / 1024 = 1.5.
    box.set_speed(1536);
    QCOMPARE(run.text(box.speed), std::string("1.5 K / sec"));
    // The bars take whole numbers and drop the fraction: 42.9 becomes 42 and 99.99 becomes 99, so
    // a bar does not show 100 before the work is really done.
    box.set_current_progress(42.9);
    box.set_total_progress(99.99);
    QCOMPARE(box.current_progressbar->value(), 42);
    QCOMPARE(box.progressbar->value(), 99);
  }

  void log_box_masks_the_proxy_password_and_shows_debug_lines_only_in_debug_mode() {
    struct Case {
      bool debug;
      const char* shown;
    };
    // Only the exact string given to the constructor is masked, so "p4ss" stays readable while
    // "s3cr3t" turns into asterisks. The "warning: " prefix is added by the logger, whereas
    // "DEBUG: " is part of the message passed in.
    for (const Case& c : {Case{false, "proxy login p4ss failed for ****\nwarning: retry with ****"},
                          Case{true, "proxy login p4ss failed for ****\nwarning: retry with ****\nDEBUG: sent ****"}}) {
      QWidget holder;
      auto& box = *new DownloadStatusBox(c.debug, std::string("s3cr3t"));
      holder.setLayout(&box);  // the window owns the layout
      box.logger->info("proxy login p4ss failed for s3cr3t");
      box.logger->warning("retry with s3cr3t");
      box.logger->debug("DEBUG: sent s3cr3t");
      QVERIFY(box.log_box->toPlainText().isEmpty());  // lines arrive through the event loop
      QApplication::processEvents();
      QCOMPARE(box.log_box->toPlainText().toStdString(), std::string(c.shown));
    }
  }

  void pause_button_toggles_its_text() {
    PageRun run(exe_dir_, catalogue_);
    QPushButton* button = run.box().control_button;
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Resume"));
    QVERIFY(run.page->paused);
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Pause"));
    QVERIFY(!run.page->paused);
  }

  void pause_holds_the_next_file_until_resumed() {
    // A server of its own, so that an empty request list proves that the pause held back the first
    // file.
    auto server = serve_release();
    PageRun run(exe_dir_, catalogue_for(*server));
    run.select("lumetra");
    run.box().control_button->click();  // paused before the first file
    run.start();
    QVERIFY(wait_for([&] { return run.text(run.box().status_label) == "Download paused."; }, std::chrono::seconds(30)));
    QVERIFY(server->requests().empty());
    // A paused thread is waiting, not finished, so the page still counts as downloading.
    QVERIFY(run.page->downloading());
    run.box().control_button->click();
    QVERIFY(run.wait_finished());
    QVERIFY2(run.page->isComplete(), run.page->error().value_or("no error").c_str());
    QVERIFY(!server->requests().empty());
  }

  void complete_download_fetches_every_file_and_enables_next() {
    PageRun run(exe_dir_, catalogue_);
    run.select("lumetra");
    run.select("devices");
    // The window shows the progress; the console's text meter stays out of it.
    std::ostringstream console;
    // The buffer has to be put back before any QVERIFY, since a failing check returns from the
    // function and would leave std::cout pointing at a destroyed stream. That is why the outcome
    // is kept in `finished` and checked only after the restore.
    std::streambuf* const standard_output = std::cout.rdbuf(console.rdbuf());
    run.start();
    const bool finished = run.wait_finished();
    std::cout.rdbuf(standard_output);
    QVERIFY(finished);
    QVERIFY2(console.str().empty(), console.str().c_str());
    QVERIFY2(run.page->isComplete(), run.page->error().value_or("no error").c_str());
    // Which of the two buttons the wizard offers depends on whether another page follows, so
    // either one being enabled will do.
    QVERIFY(run.wizard->button(QWizard::NextButton)->isEnabled() || run.wizard->button(QWizard::FinishButton)->isEnabled());

    int files = 0;
    for (const InstallSelectionEntry& entry : run.options.install_dict)
      for (const pugi::xml_node package : entry.packages)
        for (const pugi::xml_node file : run.doc->get_element_node(package, "file")) {
          const std::string relative = run.doc->get_element_value(file, "path").value_or("") + "/" +
                                       run.doc->get_element_value(file, "filename").value_or("");
          const fs::path local = fs::path(*run.options.temp_dir) / relative;
          QVERIFY2(fs::exists(local), local.c_str());
          QVERIFY2(read_file(local) == read_file(htdocs_ / "tavrel/12.1/177/linux" / relative), local.c_str());
          ++files;
        }
    // Guards against an empty selection, with which the loops above would pass without comparing a
    // single file.
    QVERIFY(files > 2);

    DownloadStatusBox& box = run.box();
    QCOMPARE(run.text(box.status_label), std::string("Downloads completed."));
    QCOMPARE(box.progressbar->value(), 100);
    QVERIFY(!box.total_size->text().isEmpty());
    QCOMPARE(run.text(box.remaining), std::string("0 B"));
    const std::string log = box.log_box->toPlainText().toStdString();
    QVERIFY2(log.find("total files to download") != std::string::npos, log.c_str());
    QVERIFY2(log.find("LumetraSetup-12.1.0.177-linux-2.dat") != std::string::npos, log.c_str());
    QVERIFY(run.failure_box() == nullptr);
  }

  void entering_again_after_the_downloads_fetches_the_selection_as_it_is_now() {
    PageRun run(exe_dir_, catalogue_);
    run.select("lumetra");
    run.start();
    QVERIFY(run.wait_finished());
    QVERIFY(run.page->isComplete());
    const fs::path device = fs::path(*run.options.temp_dir) / "devices/aster/aster_1.lda";
    // Proves that the first round did not fetch the device, so its presence later can only come
    // from the second.
    QVERIFY(!fs::exists(device));
    run.select("devices");  // chosen after going back
    // Called directly in place of navigating back and forth. The page has to start a new thread
    // and drop the finished state of the first round.
    run.page->initializePage();
    QVERIFY(run.wait_finished());
    QVERIFY2(run.page->isComplete(), run.page->error().value_or("no error").c_str());
    QVERIFY(fs::exists(device));
    QCOMPARE(run.text(run.box().status_label), std::string("Downloads completed."));
  }

  void server_error_shows_the_failure_box_and_keeps_next_disabled() {
    velmor::testing::TestHttpServer empty;  // every file answers 404
    PageRun run(exe_dir_, catalogue_for(empty));
    run.select("lumetra");
    run.select("devices");
    run.start();
    QVERIFY(run.wait_finished());
    QVERIFY(!run.page->isComplete());
    QVERIFY(!run.wizard->button(QWizard::NextButton)->isEnabled());
    QMessageBox* box = run.failure_box();
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("Download Failure"));
    QCOMPARE(box->text(), QStringLiteral("An unexpected error occured during downloads. Installation cancelled."));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QVERIFY2(box->detailedText().contains(QStringLiteral("unable to complete download")), qPrintable(box->detailedText()));
    QCOMPARE(run.text(run.box().status_label), std::string("Download failure"));
    // The first product failed: the second was never asked for.
    QVERIFY(empty.requests_for("/tavrel/12.1/177/linux/devices/aster/aster_1.lda").empty());
    // Shown once, however often the page is evaluated again.
    box->close();
    // Evaluating the page again must not open a second box. The count of zero below covers both
    // points: the closed box is gone and no new one has replaced it.
    QVERIFY(!run.page->isComplete());
    QApplication::processEvents();
    QCOMPARE(run.page->findChildren<QMessageBox*>().size(), qsizetype(0));
  }

  void missing_downloader_tool_is_an_unexpected_error() {
    velmor::testing::TempDir bare;  // no lumetra_dl beside the program
    PageRun run(bare.str(), catalogue_);
    run.select("lumetra");
    run.start();
    QVERIFY(run.wait_finished());
    QVERIFY(!run.page->isComplete());
    const std::string error = run.page->error().value_or("");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    QVERIFY2(error.rfind("An unexpected error occured. Aborting.\n\n", 0) == 0, error.c_str());
    QVERIFY2(error.find("lumetra_dl") != std::string::npos, error.c_str());
    QVERIFY(run.failure_box() != nullptr);
    QVERIFY(!fs::exists(*run.options.temp_dir));  // nothing was fetched
  }

  void log_that_cannot_be_opened_ends_in_the_failure_box() {
    PageRun run(exe_dir_, catalogue_);
    // Done after the constructor, which created the directory, and before the start, when the log
    // would be opened in it.
    fs::remove_all(*run.options.target_dir);  // the log's directory is gone
    run.select("lumetra");
    run.start();
    QVERIFY(run.wait_finished());
    QVERIFY(!run.page->isComplete());
    const std::string error = run.page->error().value_or("");
    // Only the directory part is compared; the name of the log file itself is left open.
    QVERIFY2(error.rfind("Cannot open log file '" + *run.options.target_dir + "/", 0) == 0, error.c_str());
    QVERIFY2(error.find("' for writing.\n") != std::string::npos, error.c_str());
    QVERIFY(run.failure_box() != nullptr);
    QCOMPARE(run.text(run.box().status_label), std::string("Download failure"));
  }

  void cancel_mid_transfer_stops_the_thread_and_keeps_a_resumable_prefix() {
    velmor::testing::FileFaults stall;
    // Because the connection stays open, the transfer neither completes nor fails by itself at
    // this point, which gives the test a stable moment to cancel.
    stall.stall_at = 16384;  // the server stops sending there and keeps the connection
    auto server = serve_release(kDatFile, stall);
    PageRun run(exe_dir_, catalogue_for(*server));
    run.select("lumetra");
    run.start();
    // The local copy lacks the leading "tavrel/12.1/177/linux/" of kDatFile, since downloads are
    // stored by their path within the platform directory.
    const fs::path partial = fs::path(*run.options.temp_dir) / "lumetra/LumetraSetup-12.1.0.177-linux-2.dat";
    QVERIFY(wait_for([&] {
      std::error_code ec;
      // Until the file exists, file_size() sets `ec` and returns the largest possible value, which
      // would pass the size check. The error test is therefore essential, and it has to come
      // second because the call on the left fills `ec`.
      return fs::file_size(partial, ec) >= 16384 && !ec;
    }, std::chrono::seconds(30)));
    // The page's own Cancel button, through the wizard's question.
    QPushButton* cancel = run.page->cancelButton;
    QVERIFY(cancel != nullptr && cancel->isEnabled());
    // QCOMPARE needs both sides to have the same type, hence the cast to the base class.
    QCOMPARE(run.wizard->button(QWizard::CancelButton), static_cast<QAbstractButton*>(cancel));
    // Both answers are set up before the click, because the boxes appear while click() is still
    // running. The first is the wizard's question, the second the notice that follows a Yes, so
    // the order matters.
    auto question = gui_testing::answer_next_box(QMessageBox::Yes);
    auto cancelled = gui_testing::answer_next_box(QMessageBox::Ok);
    cancel->click();
    QVERIFY(question->seen);
    QVERIFY(cancelled->seen);
    // The thread has to end although the server still holds the connection open.
    QVERIFY(run.wait_finished());
    QVERIFY(!run.page->isComplete());
    QVERIFY(run.failure_box() == nullptr);  // a cancel is no failure
    QVERIFY(run.console.str().find("Terminating downloader") != std::string::npos);

    const std::string whole = read_file(htdocs_ / kDatFile);
    const std::string kept = read_file(partial);
    // The three checks together say that the kept file is a real prefix: not empty, shorter than
    // the original and equal to it byte for byte up to its own length. A later transfer can
    // continue only from such a file.
    QVERIFY(!kept.empty());
    QVERIFY(kept.size() < whole.size());
    QVERIFY(whole.compare(0, kept.size(), kept) == 0);
    // No file after the cancelled one was started.
    for (const auto& request : server->requests()) QVERIFY2(request.path.find("help/") == std::string::npos, request.path.c_str());
  }
};

// The caller must already have created a QApplication, since the tests build widgets. The return
// value is 0 when all tests pass.
int run_download_page_tests(int argc, char** argv) {
  DownloadPageTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace velmor

#include "download_page_test.moc"
