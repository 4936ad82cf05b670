// The summary page: its text for the runs that change it, and Next on real
// temporary directories, offscreen.
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "gui/install_wizard.h"
#include "gui/summary_page.h"
#include "setup_pages_support.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::run_answering;

namespace {

const std::string kSample = VELMOR_SAMPLE_RELEASE_DIR;

InstallSelectionEntry entry(const std::string& product, const std::string& title,
                            const std::vector<std::string>& packages) {
  InstallSelectionEntry e;
  e.product = product;
  e.title = title;
  e.packages_name = packages;
  return e;
}

// A network run into `dir`/"target" on Linux with one product; the setup changes it.
struct Summary {
  velmor::testing::TempDir dir;
  Parser doc{kSample + "/velmor_installer_linux.xml"};
  Options options;
  std::ostringstream console;
  // The logger writes to the string stream declared just above it, which has to be constructed
  // first and destroyed last.
  ConsoleLogger logger{false, console};
  // The page follows later changes to options, which tests rely on when they alter a run and enter
  // the page again. It is declared last so that it is destroyed before the options and the logger
  // it was given.
  std::unique_ptr<SummaryPage> page;

  explicit Summary(const std::function<void(Options&)>& setup = {},
                   platform::Context context = velmor::testing::context_with_environment({})) {
    options.doc = &doc;
    options.exe_dir = kSample;
    options.platform = "linux";
    options.version = "12.1";
    options.build = "177";
    options.local_install = false;
    options.target_dir = (dir / "target").string();
    options.temp_dir = (dir / "cache").string();
    options.install_dict = {entry("programmer", "Programmer", {"Programmer"})};
    // Setup runs after the defaults, so it can replace them or build on them, and before the page
    // exists, so the first summary already shows its changes.
    if (setup) setup(options);
    page = std::make_unique<SummaryPage>(options, logger, context);
    page->initializePage();
  }
  // Qt writes this markup anew from the document, so it differs from the string the page set.
  // Tests of exact markup call summary_html instead, and this serves to look for text that must
  // not be there at all.
  std::string html() const { return page->summaryText->toHtml().toStdString(); }
  std::string shown() const { return page->summaryText->toPlainText().toStdString(); }
  // Worked out anew on each call, so it follows a test that changes target_dir. It is a real path
  // for Linux runs; the Windows test has to spell out the place on the simulated drive itself.
  std::string log_path() const { return *options.target_dir + "/velmor_installer_12.1.log"; }
  gui_testing::Handled next() { return run_answering([this] { return page->validatePage(); }); }
};

// A file that is missing or cannot be opened gives an empty string, so a test for a log's content
// also fails when there is no log.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Tests of the exact text call the static summary_html with plain options and need no page. Those
// that look at the widgets or press Next go through Summary, each with its own temporary
// directory.
class SummaryPageTest : public QObject {
  Q_OBJECT

 private slots:
  void pageCarriesItsTextsAndWatermark() {
    Summary summary;
    QCOMPARE(summary.page->objectName(), QStringLiteral("summary_page"));
    QCOMPARE(summary.page->title(), QStringLiteral("Installation Summary"));
    QVERIFY(summary.page->subTitle().startsWith(QStringLiteral("Review the installation summary")));
    QVERIFY(summary.page->summaryText->isReadOnly());
    QVERIFY(summary.page->summaryLabel->wordWrap());
    QVERIFY(summary.page->summaryLabel->text().isEmpty());
    QVERIFY(!summary.page->pixmap(QWizard::WatermarkPixmap).isNull());

    // The watermark is loaded from below exe_dir. A directory that does not exist leaves the
    // pixmap null, and the page still has to come up.
    Summary without_pictures([](Options& o) { o.exe_dir = "/velmor/no-such-dir"; });
    QVERIFY(without_pictures.page->pixmap(QWizard::WatermarkPixmap).isNull());
  }

  // Every block of a Windows network run with a proxy, in order and as markup.
  void anUpdateThatAddsNothingSaysSo() {
    Options options;
    options.platform = "linux";
    options.target_dir = "/opt/velmor";
    // Both packages carry the " - installed" mark, so the run would add nothing although a product
    // is selected.
    options.install_dict = {entry("lumetra", "Lumetra", {"Lumetra - installed", "Lumetra Help - installed"})};
    const std::string nothing = "<b>Nothing to install:</b>";
    QVERIFY(SummaryPage::summary_html(options).toStdString().find(nothing) != std::string::npos);
    // One product with an unmarked package is enough to make the notice go away, even though
    // lumetra is still fully installed.
    options.install_dict.push_back(entry("programmer", "Programmer", {"Programmer"}));
    QVERIFY(SummaryPage::summary_html(options).toStdString().find(nothing) == std::string::npos);
  }

  // The whole string is compared, so order and separators count as much as the texts. The six
  // characters of "s3cret" show as six stars. Lumetra lists both packages, one of them named like
  // the product, while Programmer's single package repeats its title and leaves an empty list. The
  // target has no blank, so no known issue follows.
  void aFullSummaryHasEveryBlockInOrder() {
    Options options;
    options.platform = "windows";
    options.local_install = false;
    options.target_dir = "C:\\Velmor\\12.1";
    options.temp_dir = "C:\\Temp\\velmor";
    options.remove_temp = true;
    options.program_folder = "Velmor Tavrel 12.1";
    options.proxyhost = "proxy.example:3128";
    options.proxyuser = "ana";
    options.proxypass = "s3cret";
    options.install_dict = {entry("lumetra", "Lumetra", {"Lumetra", "Lumetra Help"}),
                            entry("programmer", "Programmer", {"Programmer"})};
    QCOMPARE(SummaryPage::summary_html(options).toStdString(),
             std::string("<b>Destination Directory:</b><br>C:\\Velmor\\12.1<p>"
                         "<b>Cache Location:</b><br>C:\\Temp\\velmor<p>"
                         "Remove installation files after installation completes.<p>"
                         "<b>Program Folder:</b><br>Velmor Tavrel 12.1<p>"
                         "<b>Proxy Settings:</b><br>proxy.example:3128<br>Username : ana<br>Password : ******<br><br>"
                         "<b>Selected Products:</b><br>"
                         "Lumetra<ul><li>Lumetra</li><li>Lumetra Help</li></ul>"
                         "Programmer<ul></ul>"));
  }

  // Each case changes a common Linux network run and names texts that must and must not occur. The
  // absent texts matter as much as the present ones: they show that an option which is set is
  // still left out where it does not apply.
  void blocksFollowTheRun() {
    struct Case {
      const char* name;
      std::function<void(Options&)> setup;
      std::vector<std::string> present;
      std::vector<std::string> absent;
    };
    // Includes the break and heading before the message, so the cases also check how the block is
    // set off from the product list.
    const std::string known_issue = "<br><b>Known Issues:</b><br>" + format_message("orvik_spaces_warning");
    const std::vector<Case> cases = {
        {"download-only network run",
         [](Options& o) {
           // Target directory and program folder are both set on Windows here, yet a run that only
           // downloads shows neither; the cache location remains.
           o.download_only = true;
           o.platform = "windows";
           o.program_folder = "Velmor";
         },
         {"<b>Cache Location:</b>", "Download only and install later.<p>"},
         {"Destination Directory", "Program Folder"}},
        {"local run with remove_temp",
         [](Options& o) {
           // All these settings, like the temp_dir set for each case, concern downloaded files, so
           // a local run shows none of them.
           o.local_install = true;
           o.remove_temp = true;
           o.download_only = true;
         },
         {"<b>Selected Products:</b>"},
         {"Cache Location", "Remove installation files", "Download only"}},
        {"local run with a proxy still shows it",
         [](Options& o) {
           // Unlike the cache settings, the proxy block does not depend on local_install. With the
           // host alone, the block closes right after it.
           o.local_install = true;
           o.proxyhost = "proxy:8080";
         },
         {"<b>Proxy Settings:</b><br>proxy:8080<br><br>"},
         {"Cache Location", "Username", "Password"}},
        {"proxy password without a user",
         [](Options& o) {
           // Twelve characters give twelve stars. The longer row among the absent texts would
           // catch one star too many, and the password itself must not appear.
           o.proxyhost = "proxy:8080";
           o.proxypass = "abcdefghijkl";
         },
         {"proxy:8080<br>Password : ************<br><br>"},
         {"Username", "abcdefghijkl", "*************"}},
        {"proxy user with an empty password",
         [](Options& o) {
           o.proxyhost = "proxy:8080";
           o.proxyuser = "ana";
           // An empty password is treated like none: the line is left out, not shown without
           // stars.
           o.proxypass = "";
         },
         {"proxy:8080<br>Username : ana<br><br>"},
         {"Password"}},
        {"a password with non-ASCII characters shows one star each",
         [](Options& o) {
           o.proxyhost = "p";
           // The escape \xA4 ends before the "s" because that is no hexadecimal digit; a letter
           // from a to f in its place would be read as part of the escape.
           o.proxypass = "p\xC3\xA4ss";  // four characters, five bytes
         },
         {"Password : ****<br>"},
         {"*****"}},
        {"program folder only on Windows",
         [](Options& o) { o.program_folder = "Velmor"; },
         {},
         {"Program Folder"}},
        {"no program folder for a service pack",
         [](Options& o) {
           o.platform = "windows";
           o.program_folder = "Velmor";
           // The folder and the platform alone would bring up the block; the service pack value is
           // what suppresses it.
           o.is_service_pack = "12.1.1";
         },
         {},
         {"Program Folder"}},
        {"one package named as its product, two packages listed",
         [](Options& o) {
           // The list stays empty when a product has no packages or a single one with the
           // product's own title. A single package with another name, like Travik Core, is listed.
           o.install_dict = {entry("programmer", "Programmer", {"Programmer"}),
                             entry("sylvar", "Sylvar", {"Sylvar Core", "Sylvar Blocks"}),
                             entry("travik_ve", "Travik VE", {"Travik Core"}), entry("devices", "Devices", {})};
         },
         {"Programmer<ul></ul>Sylvar<ul><li>Sylvar Core</li><li>Sylvar Blocks</li></ul>"
          "Travik VE<ul><li>Travik Core</li></ul>Devices<ul></ul>"},
         {}},
        {"known issue on Windows with a blank and orvikeds",
         [](Options& o) {
           // The warning needs three things together: Windows, a blank in the target directory,
           // and orvikeds or lumetra_free among the products. Programmer in front of orvikeds does
           // not prevent it. The last three cases below each take away one condition and keep the
           // other two.
           o.platform = "windows";
           o.target_dir = "C:\\Program Files\\Velmor";
           o.install_dict = {entry("programmer", "Programmer", {"Programmer"}), entry("orvikeds", "Orvik EDS", {})};
         },
         {known_issue},
         {}},
        {"known issue for a tab in the path and lumetra_free",
         [](Options& o) {
           o.platform = "windows";
           // The \t is a real tab here, not a backslash and a letter, and it counts as a blank
           // like the space in "Program Files".
           o.target_dir = "C:\\Velmor\t12";
           o.install_dict = {entry("lumetra_free", "Lumetra", {})};
         },
         {known_issue},
         {}},
        {"no known issue on Linux",
         [](Options& o) {
           // The blank and the product are both there; the platform is what rules the warning out.
           o.target_dir = "/opt/velmor tavrel";
           o.install_dict = {entry("orvikeds", "Orvik EDS", {})};
         },
         {},
         {"Known Issues"}},
        {"no known issue without a blank",
         [](Options& o) {
           o.platform = "windows";
           o.target_dir = "C:\\Velmor";
           o.install_dict = {entry("orvikeds", "Orvik EDS", {})};
         },
         {},
         {"Known Issues"}},
        {"no known issue for other products",
         [](Options& o) {
           // Same platform and same kind of path as in the first known-issue case, but without a
           // product that brings up the warning.
           o.platform = "windows";
           o.target_dir = "C:\\Program Files\\Velmor";
           o.install_dict = {entry("programmer", "Programmer", {})};
         },
         {},
         {"Known Issues"}},
    };
    // A failed check leaves the test function, so the cases after it do not run; the case name and
    // the full markup in the message help to find the cause.
    for (const Case& c : cases) {
      // Fresh options for each case keep one case's settings from reaching the next.
      Options options;
      options.local_install = false;
      options.target_dir = "/opt/velmor";
      options.temp_dir = "/var/tmp/velmor";
      options.install_dict = {entry("programmer", "Programmer", {"Programmer"})};
      c.setup(options);
      const std::string html = SummaryPage::summary_html(options).toStdString();
      for (const std::string& text : c.present)
        QVERIFY2(html.find(text) != std::string::npos, (std::string(c.name) + ": missing " + text + " in " + html).c_str());
      for (const std::string& text : c.absent)
        QVERIFY2(html.find(text) == std::string::npos, (std::string(c.name) + ": unexpected " + text + " in " + html).c_str());
    }
  }

  void pathsAndNamesShowAsTyped() {
    Summary summary([](Options& o) {
      o.target_dir = "/opt/R&D <new>";
      // These names would change if they were put into the markup as they are: "<b>" would turn
      // into formatting and vanish, and "B&amp;" would show as "B&". Escaping has to treat
      // "B&amp;" as plain text and escape its ampersand again.
      o.install_dict = {entry("programmer", "Programmer & <Tools>", {"A<b>", "B&amp;"})};
    });
    const std::string shown = summary.shown();
    QVERIFY2(shown.find("/opt/R&D <new>") != std::string::npos, shown.c_str());
    QVERIFY2(shown.find("Programmer & <Tools>") != std::string::npos, shown.c_str());
    QVERIFY2(shown.find("A<b>") != std::string::npos, shown.c_str());
    QVERIFY2(shown.find("B&amp;") != std::string::npos, shown.c_str());
  }

  // Going back, changing the run and coming again shows only the new summary.
  void enteringAgainReplacesTheText() {
    Summary summary([](Options& o) {
      o.proxyhost = "old-proxy:1";
      o.proxypass = "hunter2";
    });
    QVERIFY(summary.shown().find("old-proxy") != std::string::npos);
    // The password must be missing from the markup as well as from the visible text, since the
    // markup could hold it unseen.
    QVERIFY(summary.html().find("hunter2") == std::string::npos);
    // The proxy password stays set; dropping the host alone must remove the old proxy from the
    // text.
    summary.options.proxyhost.reset();
    summary.options.target_dir = (summary.dir / "elsewhere").string();
    // QWizard calls this when a page is entered going forward; calling it directly stands in for
    // going back and coming again.
    summary.page->initializePage();
    QVERIFY(summary.shown().find("old-proxy") == std::string::npos);
    QVERIFY(summary.shown().find("elsewhere") != std::string::npos);
  }

  void nextCreatesTheTargetWithItsParentsAndStartsTheLog() {
    // Not even the default target exists yet, so Next has to create "target" and the three levels
    // below it.
    Summary summary([&](Options& o) { o.target_dir = *o.target_dir + "/a/b/c"; });
    const auto handled = summary.next();
    QVERIFY(handled.accepted);
    QVERIFY(handled.boxes.empty());
    QVERIFY(fs::is_directory(*summary.options.target_dir));
    const std::string log = read(summary.log_path());
    // One Next writes one header; a second count would mean that the log was started twice.
    QCOMPARE(count(log, "Current date"), 1);
    QVERIFY2(log.find("Tavrel 12.1 Build 177") != std::string::npos, log.c_str());
  }

  // A Windows target lands on the machine's drive, not in a directory named after it.
  void nextOnWindowsUsesTheMachinesDrive() {
    // Declared before the summary so that the simulated drive outlives the page that uses it.
    velmor::testing::TempDir machine;
    fs::create_directories(machine / "drives/C");
    Summary summary(
        [](Options& o) {
          o.platform = "windows";
          o.target_dir = "C:\\Program Files\\Velmor";
        },
        platform::simulated_windows_context(machine.str(), velmor::testing::environment_of({})));
    QVERIFY(summary.next().accepted);
    const fs::path log = machine / "drives/C/Program Files/Velmor/velmor_installer_12.1.log";
    QVERIFY2(fs::exists(log), log.c_str());
    // The log is stored at the host path but must name the directory as the user knows it, in its
    // Windows form.
    QVERIFY(read(log).find("C:\\Program Files\\Velmor") != std::string::npos);
  }

  // In UI test mode every entry starts the test driver for the page's key.
  void testModeStartsTheDriverOnEveryEntry() {
    // The fixture enters its own page before the wizard below exists, so that entry adds no key to
    // the list.
    Summary summary([](Options& o) { o.test_mode = true; });
    InstallWizard wizard(summary.options);
    std::vector<std::string> keys;
    // The key arrives as a view, so it is copied into a string that lasts beyond the call.
    wizard.test_driver = [&](QWizardPage&, std::string_view key, InstallationConfigData*) { keys.emplace_back(key); };
    // setPage gives the wizard ownership, so this page is not deleted here. It uses the summary's
    // options and logger, which live longer because the summary is declared before the wizard.
    auto* page = new SummaryPage(summary.options, summary.logger, velmor::testing::context_with_environment({}));
    wizard.setPage(8, page);
    // Restarting enters the page once and the direct call after it a second time, which makes the
    // two expected keys.
    wizard.restart();
    page->initializePage();
    QCOMPARE(keys, (std::vector<std::string>{"summary_page", "summary_page"}));
  }

  void nextAppendsASecondHeaderToAnExistingLog() {
    Summary summary;
    // The directory is made by hand because the earlier log has to lie in it; Next must accept a
    // target that already exists.
    fs::create_directories(*summary.options.target_dir);
    { std::ofstream(summary.log_path()) << "an earlier run\n"; }
    QVERIFY(summary.next().accepted);
    QVERIFY(summary.next().accepted);
    const std::string log = read(summary.log_path());
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // earlier text still opens the file and was not overwritten.
    QVERIFY2(log.rfind("an earlier run\n", 0) == 0, log.c_str());
    QCOMPARE(count(log, "Current date"), 2);
  }

  // Each failure shows its one message with the system's text and keeps the page.
  // The faults are ones root cannot get past: a parent that is a regular file, a
  // directory where the log file goes, a link planted at the log's name.
  void nextFailuresStayOnThePage() {
    // The message is a function because its paths are known only once the fixture exists, and a
    // fault may move target_dir. It must therefore be called after make_fault.
    struct Case {
      const char* name;
      std::function<void(Summary&)> make_fault;
      std::function<std::string(const Summary&)> message;
    };
    const std::vector<Case> cases = {
        {"parent is a file",
         [](Summary& s) {
           // A directory cannot be created below a regular file, so the system answers "Not a
           // directory" whatever rights the user has.
           std::ofstream(s.dir / "plain-file") << "x";
           s.options.target_dir = (s.dir / "plain-file" / "target").string();
         },
         [](const Summary& s) {
           return format_message("error_creating_dir", {*s.options.target_dir, "Not a directory"});
         }},
        {"log name taken by a directory",
         [](Summary& s) { fs::create_directories(s.log_path()); },
         [](const Summary& s) { return format_message("error_opening_file", {s.log_path(), "Is a directory"}); }},
        {"log name taken by a link",
         [](Summary& s) {
           // The link needs its directory to exist, so the target is made first; creating it is
           // then no obstacle and the failure comes from opening the log.
           fs::create_directories(*s.options.target_dir);
           // On Linux /dev/full can be opened but fails on writing with a full-disk error.
           // Following the link would therefore give another message than the expected one, or
           // none.
           fs::create_symlink("/dev/full", s.log_path());
         },
         [](const Summary& s) {
           return format_message("error_opening_file",
                                 {s.log_path(), "it is a link; the log is never written through a link"});
         }},
    };
    for (const Case& c : cases) {
      Summary summary;
      c.make_fault(summary);
      const auto handled = summary.next();
      QVERIFY2(!handled.accepted, c.name);
      // Comparing the whole list also checks that no second box follows the first.
      QCOMPARE(handled.boxes, std::vector<std::string>{c.message(summary)});
    }
  }
};

// The arguments go on to Qt Test, which reads its own options from them, such as the names of
// single test functions to run.
int run_summary_page_tests(int argc, char** argv) {
  SummaryPageTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "summary_page_test.moc"
