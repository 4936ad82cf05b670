// The destination page on real temporary directories, for Linux and for a
// simulated Windows machine.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "gui/destination_page.h"
#include "gui_test_support.h"
#include "setup_pages_support.h"
#include "support/fake_context.h"
#include "support/recording_user_interface.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::make_installation;
using gui_testing::ProgramDir;
using gui_testing::run_answering;

namespace {

// A destination page of release 12.1 build 177 on its own directories. On
// Windows the machine is simulated below `dir`/"machine" and its drives below
// `dir`/"machine/drives".
struct Destination {
  // The order of the members matters: console must exist before the logger that is built on it,
  // and page comes last so that it is destroyed before the options, logger, ui and context it was
  // made from.
  ProgramDir program{ProgramDir::Pictures::without};
  velmor::testing::TempDir dir;
  Options options;
  std::unique_ptr<Parser> catalogue;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  velmor::testing::RecordingUserInterface ui;
  platform::Context context;
  std::unique_ptr<DestinationPage> page;

  // Fills the options with defaults, lets setup override them, and only then builds the page, so a
  // test's changes are in place when the page is first entered. No wizard drives the page here,
  // which is why initializePage() is called by hand.
  explicit Destination(const std::string& platform_word, const std::function<void(Options&)>& setup = {}) {
    options.exe_dir = program.str();
    options.platform = platform_word;
    options.gui = true;
    options.version = "12.1";
    options.build = "177";
    // The Linux catalogue serves the Windows pages too; only options.platform and the context
    // differ between the two.
    catalogue = std::make_unique<Parser>(program.str() + "/velmor_installer_linux.xml");
    options.doc = catalogue.get();
    if (platform_word == "windows") {
      for (const char* drive : {"C", "D", "E", "F"}) fs::create_directories(dir / "machine/drives" / drive);
      context = platform::simulated_windows_context((dir / "machine").string(), velmor::testing::environment_of({}));
    } else {
      // HOME is the test's own directory, so the default destination falls inside it and not in
      // the home of whoever runs the tests.
      context = velmor::testing::context_with_environment({{"HOME", dir.str()}});
    }
    if (setup) setup(options);
    page = std::make_unique<DestinationPage>(options, logger, UninstallHost{context, &ui}, nullptr);
    page->initializePage();
  }
  // Only for pages made with "windows": the cast is to a reference, so any other kind of OS
  // services throws std::bad_cast.
  platform::SimulatedWindowsOsServices& windows() {
    return dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os);
  }
  // Translates a path of the simulated machine into the real one behind it, so that
  // std::filesystem can look at it.
  std::string drive_path(const std::string& windows_path) const { return context.files->host_path(windows_path); }
  // Does what the Next button would: runs validatePage() and returns whether it accepted, together
  // with the texts of the message boxes shown meanwhile. Questions put through ui are not among
  // them; those are found in ui.questions.
  gui_testing::Handled next() { return run_answering([this] { return page->validatePage(); }); }
};

}  // namespace

class DestinationPageTest : public QObject {
  Q_OBJECT

 private slots:
  void widgetsCarryTheirNames() {
    Destination linux_page("linux");
    for (const char* name : {"DestinationDirGroupBox", "DestinationDirEdit", "SelectDestinationDirButton",
                             "DestinationDirDiskSpace", "TemporaryDirGroupBox", "TemporaryDirEdit",
                             "TemporaryDirSelectButton", "TemporaryDirDiskSpace", "RemoveTempFilesCheckbox",
                             "DownloadOnlyCheckbox"})
      QVERIFY2(linux_page.page->findChild<QWidget*>(name) != nullptr, name);
    // findChild returns null when no descendant has the name, so this shows that the Linux page
    // does not create the program folder group at all, rather than hiding it.
    QVERIFY(linux_page.page->findChild<QWidget*>("ProgramFolderGroupBox") == nullptr);
    Destination windows_page("windows");
    for (const char* name : {"ProgramFolderGroupBox", "ProgramFolderEdit", "ProgramFolderListWidget"})
      QVERIFY2(windows_page.page->findChild<QWidget*>(name) != nullptr, name);
  }

  // Defaults on entry: the destination below HOME, the temporary directory only
  // for a network installation, the program folder from the release.
  void entryFillsTheFields() {
    Destination local("linux");
    QCOMPARE(local.page->DestinationDirEdit->text().toStdString(), local.dir.str() + "/velmor/12.1");
    // isHidden() is asked instead of isVisible() because a widget counts as visible only when its
    // ancestors are shown as well, and these tests do not show the page.
    QVERIFY(local.page->TemporaryDirGroupBox->isHidden());
    QVERIFY(!local.page->DestinationDirDiskSpace->text().isEmpty());

    Destination network("windows", [](Options& o) {
      o.local_install = false;
      o.remove_temp = true;
      o.temp_dir = "D:\\downloads";
    });
    QVERIFY(!network.page->TemporaryDirGroupBox->isHidden());
    QCOMPARE(network.page->TemporaryDirEdit->text(), QStringLiteral("D:\\downloads"));
    QCOMPARE(network.page->DestinationDirEdit->text(), QStringLiteral("c:\\velmor\\12.1"));
    QVERIFY(network.page->RemoveTempFilesCheckbox->isChecked());
    // Made from the version "12.1" and the build "177" that the Destination constructor sets.
    QCOMPARE(network.page->ProgramFolderEdit->text(), QStringLiteral("Velmor 12.1 Build 177"));
  }

  // The free space follows the typed path, drive by drive.
  void freeSpaceFollowsThePath() {
    Destination network("windows", [](Options& o) { o.local_install = false; });
    // The shift needs the 64-bit type, as 3 << 30 is 3221225472 and overflows a 32-bit int. The
    // label shows one decimal for 3 GiB, "3.0 G", and none for 40 GiB, "40 G".
    network.windows().set_free_disk_space("C:\\", std::uint64_t{3} << 30);
    network.windows().set_free_disk_space("D:\\", std::uint64_t{40} << 30);
    network.page->DestinationDirEdit->setText(QStringLiteral("C:\\velmor"));
    QCOMPARE(network.page->DestinationDirDiskSpace->text(), QStringLiteral("3.0 G"));
    network.page->DestinationDirEdit->setText(QStringLiteral("D:\\velmor"));
    QCOMPARE(network.page->DestinationDirDiskSpace->text(), QStringLiteral("40 G"));
    network.page->TemporaryDirEdit->setText(QStringLiteral("C:\\tmp"));
    QCOMPARE(network.page->TemporaryDirDiskSpace->text(), QStringLiteral("3.0 G"));
    // A relative path is not measured: the label keeps the last figure.
    network.page->TemporaryDirEdit->setText(QStringLiteral("tmp"));
    QCOMPARE(network.page->TemporaryDirDiskSpace->text(), QStringLiteral("3.0 G"));
  }

  void networkDownloadsGoBelowTheTemporaryDirectory() {
    // The release's own directory name is appended to the typed path unless the path already ends
    // in it: D:\tmp becomes D:\tmp\velmor_12.1_177, while D:\cache\velmor_12.1_177 is stored as it
    // is and not doubled.
    const struct {
      const char* typed;
      const char* stored;
    } cases[] = {
        {"D:\\tmp", "D:\\tmp\\velmor_12.1_177"},
        {"D:\\cache\\velmor_12.1_177", "D:\\cache\\velmor_12.1_177"},
    };
    for (const auto& c : cases) {
      Destination network("windows", [](Options& o) { o.local_install = false; });
      network.page->TemporaryDirEdit->setText(QString::fromLatin1(c.typed));
      network.page->DestinationDirEdit->setText(QStringLiteral("E:\\velmor"));
      const auto handled = network.next();
      QVERIFY2(handled.accepted, c.typed);
      QCOMPARE(network.options.temp_dir.value_or(""), std::string(c.stored));
      // For a network installation the downloads become the installer's source, so both options
      // must hold the same directory, suffix included.
      QCOMPARE(network.options.installer_dir.value_or(""), std::string(c.stored));
      QCOMPARE(network.options.target_dir.value_or(""), std::string("E:\\velmor"));
      QCOMPARE(network.options.program_folder.value_or(""), std::string("Velmor 12.1 Build 177"));
      // The proof of the directories leaves nothing on the drives.
      QVERIFY(!fs::exists(network.drive_path("D:\\tmp")) && !fs::exists(network.drive_path("E:\\velmor")));
    }
  }

  // Every refusal shows exactly one message and keeps the user on the page.
  void refusals() {
    velmor::testing::TempDir scratch;
    scratch.write("a_file", "not a directory");
    const std::string a_file = (scratch / "a_file").string();
    // This path cannot be created because its parent is a regular file. The messages expected for
    // it name a_file, the part that is in the way, and not the longer path that was typed.
    const std::string under_file = a_file + "/velmor";
    struct Case {
      const char* what;
      std::string platform;
      // Runs after the page has been entered with its defaults, so a case changes only the field
      // it is about and the rest stays acceptable.
      std::function<void(Destination&)> fill;
      std::string message;
    };
    const std::vector<Case> cases = {
        {"empty destination", "linux", [](Destination& d) { d.page->DestinationDirEdit->clear(); },
         format_message("relative_path_name")},
        {"non-ASCII destination", "linux",
         [](Destination& d) { d.page->DestinationDirEdit->setText(QStringLiteral("/opt/v\u00e9lmor")); },
         format_message("non_ascii_path_name")},
        // A file where the directory would be is named as a file, not as a missing right.
        {"destination is a file", "linux",
         [&](Destination& d) { d.page->DestinationDirEdit->setText(QString::fromStdString(a_file)); },
         format_message("dir_path_is_file", {"destination", a_file})},
        {"destination below a file", "linux",
         [&](Destination& d) { d.page->DestinationDirEdit->setText(QString::fromStdString(under_file)); },
         format_message("dir_path_is_file", {"destination", a_file})},
        {"temporary directory below a file", "linux",
         [&](Destination& d) {
           // The page was already entered as a local installation, so it has to be entered again
           // for the changed option to take effect. The path is typed last because entering the
           // page fills the fields.
           d.options.local_install = false;
           d.page->initializePage();
           d.page->TemporaryDirEdit->setText(QString::fromStdString(under_file));
         },
         format_message("dir_path_is_file", {"temporary", a_file})},
        {"UNC temporary directory", "windows",
         [](Destination& d) {
           d.options.local_install = false;
           d.page->initializePage();
           // Without the C++ escapes this is \\server\share, a network share with no drive letter.
           d.page->TemporaryDirEdit->setText(QStringLiteral("\\\\server\\share"));
         },
         format_message("unc_path_name")},
        {"program folder too long", "windows",
         [](Destination& d) { d.page->ProgramFolderEdit->setText(QString(140, QLatin1Char('f'))); },
         format_message("exceed_program_folder_path_limit", {std::string(140, 'f')})},
    };
    for (const Case& c : cases) {
      Destination d(c.platform);
      c.fill(d);
      const auto handled = d.next();
      QVERIFY2(!handled.accepted, c.what);
      QCOMPARE(handled.boxes, std::vector<std::string>{c.message});
      // This path could exist only if the page had replaced the file by a directory, so the check
      // shows that a refusal leaves the file in place.
      QVERIFY2(!fs::exists(scratch / "a_file/velmor"), c.what);
    }
  }

  // Download-only keeps the downloads as the target and skips every check of
  // the destination, the offer to uninstall included.
  void downloadOnlySkipsTheDestination() {
    Destination network("linux", [](Options& o) {
      o.local_install = false;
      // Starts as true so that the check for false further down proves that download-only turned
      // the removal off; otherwise the downloads, which are the result of such a run, would be
      // deleted.
      o.remove_temp = true;
    });
    // A destination holding an installation normally leads to the question about uninstalling, so
    // the empty ui.questions below shows that the check was really skipped.
    const auto made = make_installation(network.dir, "old", {"lumetra"});
    network.page->TemporaryDirEdit->setText(QString::fromStdString(network.dir.str() + "/dl"));
    network.page->DestinationDirEdit->setText(QString::fromStdString(made.target));
    network.page->DownloadOnlyCheckbox->setChecked(true);
    QVERIFY(!network.page->DestinationDirGroupBox->isEnabled());
    QVERIFY(!network.page->RemoveTempFilesCheckbox->isEnabled());
    const auto handled = network.next();
    QVERIFY(handled.accepted);
    QVERIFY(handled.boxes.empty());
    QVERIFY(network.ui.questions.empty());
    QVERIFY(network.options.download_only);
    QVERIFY(!network.options.remove_temp);
    // The target is the download directory with the release's name appended, and not the
    // installation typed as the destination.
    QCOMPARE(network.options.target_dir.value_or(""), network.dir.str() + "/dl/velmor_12.1_177");
    QVERIFY(fs::exists(made.marker("lumetra")));
    // Download-only does not survive going back and coming again.
    network.page->initializePage();
    QVERIFY(!network.page->DownloadOnlyCheckbox->isChecked());
    QVERIFY(network.page->DestinationDirGroupBox->isEnabled());
  }

  // An installation in the destination is offered for uninstallation: No keeps
  // the user on the page and the installation whole, Yes removes it.
  void existingInstallationIsOfferedForUninstall() {
    for (const Answer answer : {Answer::no, Answer::yes}) {
      Destination d("linux");
      const auto made = make_installation(d.dir, "old", {"lumetra", "orvikeds"});
      d.page->DestinationDirEdit->setText(QString::fromStdString(made.target));
      // One answer for the one question expected; the size of ui.questions is checked below so
      // that a second question would not go unnoticed.
      d.ui.answers = {answer};
      const auto handled = d.next();
      QCOMPARE(handled.accepted, answer == Answer::yes);
      QCOMPARE(d.ui.questions.size(), std::size_t{1});
      QVERIFY(d.ui.questions[0].text.find("Recorded lumetra") != std::string::npos);
      QCOMPARE(fs::exists(made.marker("lumetra")), answer == Answer::no);
      QCOMPARE(fs::exists(made.file("orvikeds")), answer == Answer::no);
      // Checked for both answers: the destination is stored in the options even when No keeps the
      // user on the page.
      QCOMPARE(d.options.target_dir.value_or(""), made.target);
    }
  }

  // Update mode: no offer to uninstall, no program folder.
  void updateModeNeitherOffersNorChecksTheFolder() {
    Destination d("windows", [](Options& o) {
      o.update_mode = true;
      o.local_install = false;
    });
    QVERIFY(d.page->ProgramFolderGroupBox->isHidden());
    QVERIFY(!d.page->DestinationDirEdit->isEnabled());
    // The same 140 characters are refused in refusals(), so being accepted here shows that update
    // mode does not check the folder.
    d.page->ProgramFolderEdit->setText(QString(140, QLatin1Char('f')));
    d.page->TemporaryDirEdit->setText(QStringLiteral("D:\\tmp"));
    // setText works on a disabled field too; being disabled only keeps the user from typing.
    d.page->DestinationDirEdit->setText(QStringLiteral("C:\\velmor"));
    const auto handled = d.next();
    QVERIFY(handled.accepted);
    QVERIFY(d.ui.questions.empty());
    QVERIFY(!d.options.program_folder);
  }

  // Standalone runs of products that need the main product beside them.
  void standaloneProductsNeedTheMainProduct() {
    struct Case {
      const char* what;
      std::string product;
      std::string destination;  // below the test directory
      std::vector<std::string> dirs;
      std::string message;  // empty: accepted; "<d>" stands for the test directory
    };
    // The directory inst/lumetra/bin is enough for sylvar but not for devices, which also needs
    // the shell. Choosing inst/lumetra itself is refused with a message that names both that path
    // and its parent, inst.
    const std::vector<Case> cases = {
        {"sylvar without lumetra/bin", "sylvar", "inst", {"inst"},
         format_message("lumetra_bin_dir_not_exist", {"Sylvar DSP Builder"})},
        {"sylvar into the lumetra directory", "sylvar", "inst/lumetra", {"inst/lumetra"},
         format_message("invalid_lumetra_root_dir", {"<d>/inst/lumetra", "<d>/inst"})},
        {"sylvar beside lumetra", "sylvar", "inst", {"inst/lumetra/bin"}, ""},
        {"devices without the shell", "devices", "inst", {"inst/lumetra/bin"},
         format_message("lumetra_shell_not_exist", {"<d>/inst"})},
    };
    for (const Case& c : cases) {
      Destination d("linux", [&](Options& o) {
        o.standalone = true;
        o.install = {c.product};
      });
      // Made after the page was entered, so the outcome rests on what validatePage() finds on the
      // disk at that moment.
      for (const std::string& dir : c.dirs) fs::create_directories(d.dir / dir);
      d.page->DestinationDirEdit->setText(QString::fromStdString((d.dir / c.destination).string()));
      const auto handled = d.next();
      std::string expected = c.message;
      // The test directory's name is known only once d exists, so the placeholder is filled in
      // here. Each pass replaces one occurrence: the message for inst/lumetra holds two and takes
      // two passes, an empty message none.
      for (std::size_t at; (at = expected.find("<d>")) != std::string::npos;) expected.replace(at, 3, d.dir.str());
      QVERIFY2(handled.accepted == expected.empty(), c.what);
      QCOMPARE(handled.boxes, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
    }
  }

  void goingBackKeepsTheTypedValues() {
    Destination d("windows", [](Options& o) { o.local_install = false; });
    // Mixed and doubled separators are typed on purpose: E:/chosen//dir has to come back as
    // E:\chosen\dir.
    d.page->DestinationDirEdit->setText(QStringLiteral("E:/chosen//dir"));
    d.page->TemporaryDirEdit->setText(QStringLiteral("F:\\cache"));
    d.page->RemoveTempFilesCheckbox->setChecked(true);
    d.page->ProgramFolderEdit->setText(QStringLiteral("My Velmor"));
    d.page->cleanupPage();
    QCOMPARE(d.options.target_dir.value_or(""), std::string("E:\\chosen\\dir"));
    // Going back stores the directory as typed. The suffix velmor_12.1_177, which validatePage()
    // adds, is absent, so the field does not change under the user.
    QCOMPARE(d.options.temp_dir.value_or(""), std::string("F:\\cache"));
    QVERIFY(d.options.remove_temp);
    QCOMPARE(d.options.program_folder.value_or(""), std::string("My Velmor"));
    // Entering again must prefer the values saved by cleanupPage() to the defaults, which would be
    // c:\velmor\12.1 and "Velmor 12.1 Build 177".
    d.page->initializePage();
    QCOMPARE(d.page->DestinationDirEdit->text(), QStringLiteral("E:\\chosen\\dir"));
    QCOMPARE(d.page->ProgramFolderEdit->text(), QStringLiteral("My Velmor"));
  }
};

// Returns 0 when all tests pass and another value otherwise, so the result can be used as an exit
// status.
int run_destination_page_tests(int argc, char** argv) {
  DestinationPageTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "destination_page_test.moc"
