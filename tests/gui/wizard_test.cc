// The wizard built on the sample release and walked with its real page flow.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/message_catalogue.h"
#include "gui/browser_link.h"
#include "gui/destination_page.h"
#include "gui/gui_common.h"
#include "gui/installer_setup_page.h"
#include "gui/modify_install_page.h"
#include "gui/service_pack_destination_page.h"
#include "gui/gui_installer.h"
#include "gui/license_page.h"
#include "gui/page_flow.h"
#include "gui/page_id.h"
#include "gui/placeholder_page.h"
#include "gui/select_components_page.h"
#include "gui/sylvar_setup_page.h"
#include "gui/welcome_page.h"
#include "gui/window_fit.h"
#include "gui_test_support.h"
#include "setup_pages_support.h"
#include "support/fake_context.h"

namespace velmor {

using gui_testing::answer_next_box;
using gui_testing::FakeInstallerBase;
using gui_testing::ProgramDir;

namespace {

// A wizard on its own program directory.
struct Built {
  // Members are destroyed in reverse order, so the installer and its wizard go first, then the
  // options they work on, and the program directory last. Keep this order when adding members.
  ProgramDir program;
  Options options;
  // Not owned: it points at the fake that the installer holds, so it is valid for as long as the
  // installer keeps that object. The tests read its counters and console text through it.
  FakeInstallerBase* base;
  std::unique_ptr<GuiInstaller> installer;

  // The defaults are filled in first, then setup may override them, and only then are the
  // installer made and its pages built. Anything that decides which pages exist must therefore be
  // set in setup; a change to options afterwards reaches only code that reads them later.
  explicit Built(const std::function<void(Options&)>& setup = {}, bool downloader = false,
                 ProgramDir::Pictures pictures = ProgramDir::Pictures::with)
      : program(pictures) {
    options.exe_dir = program.str();
    options.platform = "linux";
    options.gui = true;
    if (setup) setup(options);
    if (options.update_mode) {
      // The update wizard modifies an installation: its record lies beside the program.
      const auto made = gui_testing::make_installation(program.dir, "installation", {"lumetra"});
      // The copy has to be there before the installer is built, and it depends on setup having
      // already chosen update mode.
      std::filesystem::copy_file(made.target + "/installer/velmor_installer.ini",
                                 program.str() + "/velmor_installer.ini");
    }
    // The raw pointer is taken before the move, because the unique_ptr is empty once the installer
    // has taken it over.
    auto fake = std::make_unique<FakeInstallerBase>(program.str(), downloader);
    base = fake.get();
    installer = std::make_unique<GuiInstaller>(options, std::move(fake));
    // The network choice passes without a server; defaults stay in the program directory.
    installer->context = velmor::testing::context_with_environment({{"VINST_SKIP_NET_CHECK", "1"}, {"HOME", program.str()}});
    installer->build();
  }
  // The reference belongs to the installer, so it must not outlive the Built it came from.
  InstallWizard& wizard() { return *installer->wizard; }
};

// Starts the wizard and presses Next until the last page; the licence is accepted
// on the way. Returns the ids of the pages seen.
std::vector<int> walk(InstallWizard& wizard, const std::function<void(InstallWizard&)>& on_page = {}) {
  // The caller's on_page runs first on each page, so it can fill in fields before the fixed
  // choices below and before the next page is worked out. A page that refuses to be left stays
  // current and its id is recorded again on each round; the guard ends such a walk after 20
  // rounds, and the repeated ids then fail the caller's comparison.
  wizard.show();
  wizard.restart();
  std::vector<int> seen;
  for (int guard = 0; guard < 20; ++guard) {
    seen.push_back(wizard.currentId());
    if (on_page) on_page(wizard);
    // The walk is about the page flow: no MATLAB set-up, whatever this machine has.
    if (auto* sylvar = qobject_cast<SylvarSetupPage*>(wizard.currentPage())) sylvar->noMatlabRadioButton->click();
    // A click toggles the box, so this accepts the licence only because the walk meets the page
    // once, with the box still empty.
    if (auto* license = qobject_cast<LicensePage*>(wizard.currentPage())) license->agreementCheck->click();
    if (auto* modify = qobject_cast<ModifyInstallPage*>(wizard.currentPage())) {
      // Its Finish ends the program; the way on is its own button.
      modify->InstallNewComponentButton->click();
      // The button has already moved the wizard on. Falling through to next() would skip recording
      // the page it led to.
      continue;
    }
    // QWizard gives -1 when no page follows. It is asked after the choices on this page are made,
    // because those choices can change the answer.
    if (wizard.nextId() == -1) break;
    wizard.next();
  }
  return seen;
}

// Title and product are the same text, which is enough for rules that look only at the product.
InstallSelectionEntry entry(const std::string& product) {
  InstallSelectionEntry e;
  e.product = product;
  e.title = product;
  return e;
}

}  // namespace

// Each private slot is a test, and a slot named with the suffix _data supplies the rows for the
// test of the same name. Because Q_OBJECT stands in a .cc file, the generated moc source has to be
// included at the end of it.
class WizardTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before each test function and again before each data row, so no test
  // depends on a wait left by an earlier one.
  void init() { DialogTestMode::wait = std::chrono::milliseconds(20); }

  // Twelve keys map to eleven ids, since the two download pages share id 9 and only one of them
  // can be registered in a wizard. The size check catches a key added to the table but not here,
  // and an unknown key has to give an empty optional, not a default id.
  void page_ids_follow_the_table() {
    const std::vector<std::pair<std::string_view, int>> expected = {
        {"modify_install_page", 0}, {"welcome_page", 1},   {"license_page", 2},  {"installer_setup_page", 3},
        {"destination_page", 4},    {"sp_destination_page", 5}, {"select_component_page", 6},
        {"sylvar_setup_page", 7},   {"summary_page", 8},   {"download_and_install_page", 9},
        {"download_page", 9},       {"install_page", 10}};
    QCOMPARE(PAGE_ID.size(), expected.size());
    for (const auto& [key, id] : expected) QCOMPARE(page_id(key), std::optional<int>(id));
    QCOMPARE(page_id("no_such_page"), std::optional<int>());
  }

  // Registered lists the ids the wizard owns after build; walked lists those a user really sees.
  // The two differ because some pages are registered in advance and then skipped according to
  // choices made on the way.
  void page_sets_register_and_walk_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<bool>("downloader");
    QTest::addColumn<QList<int>>("registered");
    QTest::addColumn<QList<int>>("walked");
    QTest::addColumn<QString>("products");  // selection made on the component page
    // The classes of the pages at ids 9 and 10 (the fake installer base gives out no
    // libcurl downloader, so a stand-in takes the download page's place).
    QTest::addColumn<QStringList>("work");

    // 0 normal, 1 normal+curl, 2 update local, 3 update network+curl, 4 dvd,
    // 5 standalone, 6 service pack asked as standalone, 7 download only with Sylvar
    QTest::newRow("normal") << 0 << false << QList<int>{1, 2, 3, 4, 6, 7, 8, 9}
                            << QList<int>{1, 2, 3, 4, 6, 8, 9} << ""
        << QStringList{"velmor::DownloadAndInstallPage"};
    // With libcurl, downloading and installing are separate pages, so ids 9 and 10 both exist.
    // Selecting Sylvar brings page 7 into the walk.
    QTest::newRow("normal with Sylvar, libcurl") << 1 << true << QList<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}
                                                 << QList<int>{1, 2, 3, 4, 6, 7, 8, 9, 10} << "sylvar"
        << QStringList{"velmor::PlaceholderPage", "velmor::InstallPage"};
    // The destination page is registered but not visited: with a local source the update goes from
    // page 3 straight to page 6. The network update in the next row does stop at page 4.
    QTest::newRow("update, local source") << 2 << false << QList<int>{0, 1, 3, 4, 6, 7, 8, 9}
                                          << QList<int>{0, 1, 3, 6, 8, 9} << ""
        << QStringList{"velmor::DownloadAndInstallPage"};
    QTest::newRow("update, network, libcurl") << 3 << true << QList<int>{0, 1, 3, 4, 6, 7, 8, 9, 10}
                                              << QList<int>{0, 1, 3, 4, 6, 8, 9, 10} << "lumetra"
        << QStringList{"velmor::PlaceholderPage", "velmor::InstallPage"};
    // No installer set-up page (3) is registered here, and the work stays on one combined page at
    // id 9 although a libcurl downloader was asked for.
    QTest::newRow("dvd, libcurl") << 4 << true << QList<int>{1, 2, 4, 6, 7, 8, 9} << QList<int>{1, 2, 4, 6, 7, 8, 9}
                         << "sylvar"
        << QStringList{"velmor::DownloadAndInstallPage"};
    QTest::newRow("standalone, libcurl") << 5 << true << QList<int>{1, 2, 4, 6, 7, 8, 9} << QList<int>{1, 2, 4, 6, 8, 9}
                                << ""
        << QStringList{"velmor::DownloadAndInstallPage"};
    // Standalone is also set in this case, yet page 5 takes the place of page 4, so the service
    // pack setting wins over the plain standalone page set.
    QTest::newRow("service pack, libcurl") << 6 << true << QList<int>{1, 2, 5, 6, 7, 8, 9}
                                  << QList<int>{1, 2, 5, 6, 8, 9} << ""
        << QStringList{"velmor::DownloadAndInstallPage"};
    // Sylvar is selected and page 7 is registered, but ticking download only on the destination
    // page takes the walk from 6 to 8.
    QTest::newRow("download only skips Sylvar") << 7 << false << QList<int>{1, 2, 3, 4, 6, 7, 8, 9}
                                                << QList<int>{1, 2, 3, 4, 6, 8, 9} << "sylvar"
        << QStringList{"velmor::DownloadAndInstallPage"};
  }

  // The page set is checked straight after build, then the wizard is walked with the choices each
  // case needs, and at the end the options are checked for the installer directory the run settled
  // on.
  void page_sets_register_and_walk() {
    QFETCH(int, set);
    QFETCH(bool, downloader);
    QFETCH(QList<int>, registered);
    QFETCH(QList<int>, walked);
    QFETCH(QString, products);
    QFETCH(QStringList, work);
    Built built(
        [set](Options& o) {
          // The walk ends on the work page: its work is shown, not done, and a network
          // run finds a downloader tool beside the program (written below).
          o.mock_install = true;
          if (set == 2 || set == 3) o.update_mode = true;
          if (set == 3) o.local_install = false;
          if (set == 4) o.dvd = true;
          if (set == 5 || set == 6) o.standalone = true;
          // The list is seeded with a value no page would produce, so that the check at the end
          // can tell a cleared and refilled list from an untouched one.
          if (set == 6) {
            o.is_service_pack = "1";
            o.sp_install_product = {"left over"};
          }
          if (set == 7) o.local_install = false;
        },
        downloader);
    // pageIds() returns the ids in ascending order, so the expected lists must be sorted too.
    QCOMPARE(built.wizard().pageIds(), registered);
    QStringList classes;
    // An id that is not registered gives a null page and adds nothing, so the number of names also
    // shows whether the work is split over two pages. The names carry the namespace because they
    // come from the meta-object.
    for (const int id : {9, 10})
      if (QWizardPage* page = built.wizard().page(id)) classes << page->metaObject()->className();
    QCOMPARE(classes, work);
    std::ofstream(built.program.str() + "/lumetra_dl") << "#!/bin/sh\n";
    const std::string local_source = built.program.str() + "/source";
    std::filesystem::create_directories(local_source + "/linux_installer");
    // Shared between callback runs: the component page stores the run's own setting here and the
    // summary page puts it back. If Sylvar's page comes between them, it still sees the network
    // setting.
    bool was_local = built.options.local_install;
    const std::vector<int> seen = walk(built.wizard(), [&](InstallWizard& w) {
      // Only the local update chooses its source on this page. The other cases that reach it go on
      // with what the page already shows.
      if (auto* setup = qobject_cast<InstallerSetupPage*>(w.currentPage()); setup && set == 2) {
        setup->localInstRadioButton->setChecked(true);
        setup->installerDirEdit->setText(QString::fromStdString(local_source));
      }
      if (auto* sp = qobject_cast<ServicePackDestinationPage*>(w.currentPage()))
        sp->chooseDestEdit->setText(QString::fromStdString(
            gui_testing::make_installation(built.program.dir, "patched", {"lumetra"}).target));
      if (auto* destination = qobject_cast<DestinationPage*>(w.currentPage()); destination && set == 7)
        destination->DownloadOnlyCheckbox->setChecked(true);
      // The walk is about the page flow, not the installer sources: the component page
      // takes its products from the network, without the space check, and the run's
      // own source comes back for the pages after it.
      if (w.currentId() == page_id_of("summary_page")) built.options.local_install = was_local;
      auto* components = qobject_cast<SelectComponentsPage*>(w.currentPage());
      if (components == nullptr) return;
      // The value is read here and not before the walk, because the installer set-up page may have
      // changed it in the meantime.
      was_local = built.options.local_install;
      built.options.local_install = false;
      built.options.no_space_check = true;
      // One call may tick all the rows instead of clearing them, so the toggle is repeated until
      // no row is ticked. The selection then starts empty whatever the page had preselected.
      while (std::any_of(components->tree()->rows().begin(), components->tree()->rows().end(),
                         [](const ComponentRow& row) { return row.checked; }))
        components->set_select_deselect_all();
      // At least one product is always chosen here; the case's own product is added to it.
      components->select_product({"lumetra"});
      if (!products.isEmpty()) components->select_product({products});
    });
    // The whole order is compared, so a page that is visited twice or refuses to be left fails
    // here just like one that is missing.
    QCOMPARE(QList<int>(seen.begin(), seen.end()), walked);
    // DVD, standalone and service pack runs take their files from two levels above the program.
    // The path is compared as text with its two ".." parts still in it, so normalising it in the
    // installer would break this check.
    if (set >= 4 && set <= 6) {
      const auto expected = std::filesystem::path(built.program.str()) / ".." / "..";
      QCOMPARE(built.options.installer_dir.value_or(""), expected.string());
    } else if (built.options.local_install) {
      QCOMPARE(built.options.installer_dir.value_or(""), local_source);
    } else {
      // A network installation installs from its downloads.
      QVERIFY(built.options.temp_dir);
      // Both sides are optionals, and two empty ones would compare equal; the check above rules
      // that out.
      QCOMPARE(built.options.installer_dir, built.options.temp_dir);
    }
    // The left-over list was cleared; the page found the product installed in the directory.
    if (set == 6) QCOMPARE(built.options.sp_install_product.front(), std::string("lumetra"));
    QCOMPARE(built.options.MAX_DOWNLOAD_ATTEMPTS, 5);
  }

  // Both names that Qt has used for the Mac platform must switch the font off, while an unknown
  // name keeps it on.
  void tahoma_font_everywhere_but_macos_data() {
    QTest::addColumn<QString>("product_type");
    QTest::addColumn<bool>("tahoma");
    QTest::newRow("windows") << "windows" << true;
    QTest::newRow("debian") << "debian" << true;
    QTest::newRow("unknown") << "unknown" << true;
    QTest::newRow("macos") << "macos" << false;
    QTest::newRow("osx, older Qt") << "osx" << false;
  }

  void tahoma_font_everywhere_but_macos() {
    QFETCH(QString, product_type);
    QFETCH(bool, tahoma);
    QCOMPARE(uses_tahoma_font(product_type.toStdString()), tahoma);
  }

  // The next page is 7 only if Sylvar is selected, the run is not download only, and it is not an
  // update of an installation that already has Sylvar. Otherwise it is the summary, 8. Each row
  // that expects 8 breaks just one of these conditions.
  void component_selection_rules_data() {
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("download_only");
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("sylvar_installed");
    QTest::addColumn<int>("next");
    QTest::newRow("no Sylvar") << false << false << "lumetra" << false << 8;
    QTest::newRow("Sylvar") << false << false << "sylvar" << false << 7;
    QTest::newRow("Sylvar, download only") << false << true << "sylvar" << false << 8;
    QTest::newRow("update, Sylvar new") << true << false << "sylvar" << false << 7;
    QTest::newRow("update, Sylvar installed") << true << false << "sylvar" << true << 8;
    QTest::newRow("new install ignores what is installed") << false << false << "sylvar" << true << 7;
  }

  void component_selection_rules() {
    QFETCH(bool, update);
    QFETCH(bool, download_only);
    QFETCH(QString, product);
    QFETCH(bool, sylvar_installed);
    QFETCH(int, next);
    Options options;
    options.update_mode = update;
    options.download_only = download_only;
    // Lumetra stands first in each case, so the rule has to search the whole list and not just its
    // first entry. In the first row the list simply holds lumetra twice.
    options.install_dict = {entry("lumetra"), entry(product.toStdString())};
    QCOMPARE(next_after_component_selection(options, sylvar_installed ? SylvarInstalled::yes : SylvarInstalled::no),
             next);
  }

  void window_title_and_catalogue_fields() {
    Built normal;
    QCOMPARE(normal.wizard().windowTitle(), QString("Velmor Installer (12.1 Build 177)"));
    QCOMPARE(normal.options.doc, normal.installer->doc);
    QVERIFY(normal.options.config_data != nullptr);
    QVERIFY(!normal.wizard().windowIcon().isNull());
    // These values imitate what an earlier run left in the options. They are set before build, and
    // the checks below show that building the update wizard clears them.
    Built update([](Options& o) {
      o.update_mode = true;
      o.install_dict = {entry("lumetra")};
      o.is_install_complete = true;
      o.cleanup_temp_archive_dir = true;
    });
    QCOMPARE(update.wizard().windowTitle(), QString("Velmor Installer - Update (12.1 Build 177)"));
    QVERIFY(update.options.install_dict.empty());
    QVERIFY(!update.options.is_install_complete);
    QVERIFY(!update.options.cleanup_temp_archive_dir);
  }

  // The frame is taken off the available area first, then each side is limited on its own to the
  // wished 750 x 600.
  void size_fits_the_available_screen_area_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("size");
    QTest::newRow("a large screen keeps 750 x 600") << QRect(0, 0, 1024, 768) << QMargins() << QSize(750, 600);
    QTest::newRow("a small screen gives its own size") << QRect(0, 0, 640, 480) << QMargins() << QSize(640, 480);
    QTest::newRow("one side only") << QRect(0, 0, 700, 2000) << QMargins() << QSize(700, 600);
    // 800 x 600 with a panel of 24 and a title bar of 30: the buttons stay on the screen.
    QTest::newRow("title bar and panel on 800 x 600")
        << QRect(0, 24, 800, 576) << QMargins(4, 30, 4, 4) << QSize(750, 542);
    // The frame costs 4 + 4 in width and 30 + 4 in height: 640 - 8 = 632 and 480 - 34 = 446.
    QTest::newRow("frame on 640 x 480") << QRect(0, 0, 640, 480) << QMargins(4, 30, 4, 4) << QSize(632, 446);
    // Taking off the frame gives 5 - 8 = -3 and 20 - 34 = -14. The result is held at 1 x 1, so the
    // window never gets a zero or negative size.
    QTest::newRow("a screen smaller than the frame") << QRect(0, 0, 5, 20) << QMargins(4, 30, 4, 4) << QSize(1, 1);
  }

  void size_fits_the_available_screen_area() {
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, size);
    // The calculation is checked alone first and then through the installer, so a failure tells
    // whether the arithmetic or its use is at fault.
    QCOMPARE(fit_window_size(QSize(750, 600), available, frame), size);
    Built built;
    // The installer asks these two functions for the screen and the frame, so the test can stand
    // in for a monitor and a window manager it does not have.
    built.installer->available_area = [&] { return available; };
    built.installer->window_frame = [&] { return frame; };
    built.installer->screen_resize();
    // Minimum and maximum are equal, which means the window is fixed at this size and the user
    // cannot resize it.
    QCOMPARE(built.wizard().minimumSize(), size);
    QCOMPARE(built.wizard().maximumSize(), size);
  }

  void a_change_of_the_screen_fits_the_window_again() {
    Built built;
    QRect available(0, 0, 1024, 768);
    // The rectangle is captured by reference, so each later change to it is what the installer
    // reads the next time it asks.
    built.installer->available_area = [&available] { return available; };
    built.installer->screen_resize();
    QCOMPARE(built.wizard().maximumSize(), QSize(750, 600));
    available = QRect(0, 0, 640, 480);
    // screen_resize() is not called again in this test. The new size can only come from the
    // installer's connection to this signal and, further down, to the one for the available area.
    emit QGuiApplication::primaryScreen()->geometryChanged(available);
    QCOMPARE(built.wizard().maximumSize(), QSize(640, 480));
    available = QRect(0, 0, 600, 400);  // a task bar appears
    emit QGuiApplication::primaryScreen()->availableGeometryChanged(available);
    QCOMPARE(built.wizard().maximumSize(), QSize(600, 400));
  }

  // On a small screen every page keeps its fields at their natural height (the
  // page body scrolls instead of squeezing them) and the wizard's buttons inside
  // the window.
  void small_screens_keep_every_field_and_button_whole_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("640 x 480") << QRect(0, 0, 640, 480);
    QTest::newRow("800 x 600 less a panel and a title bar") << QRect(0, 0, 792, 542);
  }

  // Problems are collected, not asserted on the spot, because a failing QVERIFY inside the
  // callback would return only from the callback. It also lets one run report the faults of all
  // the pages.
  void small_screens_keep_every_field_and_button_whole() {
    QFETCH(QRect, available);
    Built built([](Options& o) {
      o.mock_install = true;
      o.local_install = false;
      o.no_space_check = true;
    });
    built.installer->available_area = [&] { return available; };
    built.installer->screen_resize();
    std::ofstream(built.program.str() + "/lumetra_dl") << "#!/bin/sh\n";
    QStringList problems;
    const std::vector<int> seen = walk(built.wizard(), [&](InstallWizard& w) {
      // The layout of a page just entered is settled by pending events; without this the sizes
      // read below could be stale.
      QCoreApplication::processEvents();
      const QString page = w.currentPage()->objectName();
      if (w.width() > available.width() || w.height() > available.height())
        problems << page + ": the window is larger than the screen";
      for (const QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton, QWizard::CancelButton,
                                                QWizard::FinishButton}) {
        const QAbstractButton* button = w.button(which);
        // Not each button is shown on each page, and the place of a hidden one says nothing.
        if (!button->isVisible()) continue;
        // A button's own position is relative to its parent, so its corner is mapped into the
        // wizard before the two rectangles are compared.
        const QRect at(button->mapTo(&w, QPoint(0, 0)), button->size());
        if (!w.rect().contains(at)) problems << page + ": " + button->text() + " lies outside the window";
      }
      // The search goes through all levels, so fields inside the scrolling page body are found as
      // well.
      for (QWidget* field : w.currentPage()->findChildren<QWidget*>()) {
        const bool fixed_height = qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractButton*>(field);
        // Visibility is asked relative to the page: fields the page itself hides are skipped. Only
        // line edits and buttons, check boxes and radio buttons included, are measured.
        if (!fixed_height || !field->isVisibleTo(w.currentPage())) continue;
        if (field->height() < field->minimumSizeHint().height())
          problems << page + ": " + field->objectName() + " squeezed to " + QString::number(field->height());
      }
    });
    // Without this a walk that got stuck early could pass with no problems found. The plain
    // network walk 1, 2, 3, 4, 6, 8, 9 has exactly seven pages.
    QVERIFY(seen.size() >= 7);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
  }

  // The area runs from 0 to 800 across and from 24 to 600 down, because a panel takes the top 24.
  // The expected place is the top left corner of the frame, not of its contents.
  void window_position_keeps_the_frame_inside_the_area_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("place");
    const QRect area(0, 24, 800, 576);
    QTest::newRow("inside stays") << QRect(20, 30, 758, 500) << QPoint(20, 30);
    // The bottom would be at 100 + 576 = 676, so the frame moves up to 600 - 576 = 24. The
    // horizontal place already fits and stays at 10.
    QTest::newRow("below the bottom moves up") << QRect(10, 100, 758, 576) << QPoint(10, 24);
    // The right edge would be at 100 + 758 = 858, so the frame moves left to 800 - 758 = 42.
    QTest::newRow("off the right edge moves left") << QRect(100, 24, 758, 500) << QPoint(42, 24);
    QTest::newRow("above the panel moves down") << QRect(0, 0, 758, 500) << QPoint(0, 24);
    // At 900 x 700 neither side fits. The top left corner of the area wins over the far edges, so
    // the title bar can still be reached.
    QTest::newRow("larger than the area keeps the title bar in") << QRect(-50, 200, 900, 700) << QPoint(0, 24);
  }

  void window_position_keeps_the_frame_inside_the_area() {
    QFETCH(QRect, frame);
    QFETCH(QPoint, place);
    QCOMPARE(fit_window_position(frame, QRect(0, 24, 800, 576)), place);
  }

  // The last column counts cancel calls on the work pages. It is 1 only for Yes on a work page:
  // nothing is running on the welcome page, and after No the work must go on undisturbed.
  void cancel_asks_first_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("cancel_calls");
    QTest::newRow("No on the welcome page stays") << 1 << false << 0;
    QTest::newRow("Yes on the welcome page closes") << 1 << true << 0;
    QTest::newRow("No on the download page stays") << 9 << false << 0;
    QTest::newRow("Yes on the download page stops it first") << 9 << true << 1;
    QTest::newRow("Yes on the install page stops it first") << 10 << true << 1;
  }

  void cancel_asks_first() {
    QFETCH(int, page);
    QFETCH(bool, yes);
    QFETCH(int, cancel_calls);
    // A network run (no installer sources to check) into a directory not made yet.
    Built built(
        [](Options& o) {
          o.local_install = false;
          o.no_space_check = true;
          o.target_dir = o.temp_dir = (std::filesystem::temp_directory_path() / "velmor-absent-target").string();
        },
        true);
    InstallWizard& wizard = built.wizard();
    // The install page's own work would end (and show its boxes) at a moment of its
    // own; a stand-in counts the cancel the wizard routes to it.
    wizard.removePage(10);
    // The id has to be free first, since QWizard ignores a page set at an id already in use.
    wizard.setPage(10, new PlaceholderPage("Install", "Installing the selected products."));
    wizard.show();
    wizard.restart();
    // Ticking with setChecked(true), unlike a click, stays correct if the loop meets the licence
    // page more than once. The comparison after the loop catches a walk that ended elsewhere.
    for (int guard = 0; guard < 20 && wizard.currentId() != page; ++guard) {
      if (auto* license = qobject_cast<LicensePage*>(wizard.currentPage())) license->agreementCheck->setChecked(true);
      wizard.next();
    }
    QCOMPARE(wizard.currentId(), page);
    QSignalSpy rejected(&wizard, &QDialog::rejected);
    // The answers are set up before reject(), because its message box blocks until someone
    // replies. The second is prepared only for Yes, as No brings no further box that would use it
    // up.
    auto question = answer_next_box(yes ? QMessageBox::Yes : QMessageBox::No);
    auto cancelled = yes ? answer_next_box(QMessageBox::Ok) : nullptr;
    wizard.reject();
    QVERIFY(question->seen);
    QCOMPARE(question->icon, QMessageBox::Question);
    QCOMPARE(question->text.toStdString(), format_message("cancel_installation"));
    // Only Yes may end the dialog. After No there must be no rejected signal and the window must
    // still be visible.
    QCOMPARE(rejected.count(), yes ? 1 : 0);
    QCOMPARE(wizard.isVisible(), !yes);
    if (yes) {
      QVERIFY(cancelled->seen);
      QCOMPARE(cancelled->text.toStdString(), format_message("installation_cancelled"));
    }
    int calls = 0;  // the work pages stand at 9 and 10
    // Both ids are counted, so a cancel sent to the wrong number of pages shows up. The reference
    // cast throws if either page is not a placeholder; the one at 9 is there because the Built
    // above asked for a downloader.
    for (int id : {9, 10}) calls += dynamic_cast<PlaceholderPage&>(*wizard.page(id)).cancel_calls;
    QCOMPARE(calls, cancel_calls);
  }

  void welcome_page_contents_and_feedback() {
    Built built([](Options& o) { o.allow_feedback = true; });
    auto* welcome = qobject_cast<WelcomePage*>(built.wizard().page(1));
    QVERIFY(welcome != nullptr);
    QCOMPARE(welcome->title(), QString("Introduction"));
    QCOMPARE(welcome->subTitle(), QString("Welcome to the Velmor Installer"));
    QVERIFY(!welcome->reportInstallationCheck->isChecked());  // not preselected by the command line
    QCOMPARE(welcome->reportInstallationCheck->text(),
             QString("Allow Velmor Installer to report statistics to Velmor to improve quality."));
    QStringList links;
    // Each link goes to the browser through the opener that reports a failure.
    const auto saved = open_in_browser;
    int opened = 0;
    open_in_browser = [&opened](const QUrl&) { return ++opened > 0; };
    for (QLabel* label : welcome->findChildren<QLabel*>())
      if (label->text().startsWith(QStringLiteral("\u00bb "))) {
        // If the label opened links itself, QLabel would bypass linkActivated and the opener would
        // never be asked.
        QVERIFY(!label->openExternalLinks());
        emit label->linkActivated(QStringLiteral("https://support.velmor.example"));
        QVERIFY(label->wordWrap());
        links << label->text();
      }
    // The opener is shared beyond this test, so the real one is put back for whatever runs next.
    open_in_browser = saved;
    QCOMPARE(opened, 4);
    QCOMPARE(links.size(), 4);
    QVERIFY(links[0].contains("For more information about Velmor software, go to the "));
    QVERIFY(links[0].contains(">Design Software Support</a> website."));
    QVERIFY(links[1].contains("https://support.velmor.example\">https://support.velmor.example</a> website."));
    QVERIFY(links[2].contains("For online documentation on software installations, click <a href="));
    QVERIFY(links[3].contains("For Velmor Installer command-line options, click <a href="));
    QVERIFY(!welcome->pixmap(QWizard::WatermarkPixmap).isNull());

    // Leaving forwards stores the box's state, whatever the command line said.
    InstallWizard& wizard = built.wizard();
    wizard.show();
    wizard.restart();
    wizard.next();
    // The option was true at the start and the box was never ticked, so the false here comes from
    // the page and not from the command line.
    QVERIFY(!built.options.allow_feedback);
    wizard.back();
    welcome->reportInstallationCheck->setChecked(true);
    wizard.next();
    QVERIFY(built.options.allow_feedback);
    wizard.back();
    welcome->reportInstallationCheck->setChecked(false);
    wizard.back();  // nothing before the first page
    // The box was unticked after the last step forwards, and a step back on the first page goes
    // nowhere, so the stored true has to survive.
    QVERIFY(built.options.allow_feedback);  // only leaving forwards stores it
  }

  void license_page_gates_next() {
    Built built;
    InstallWizard& wizard = built.wizard();
    wizard.show();
    wizard.restart();
    wizard.next();
    auto* license = qobject_cast<LicensePage*>(wizard.currentPage());
    QVERIFY(license != nullptr);
    QCOMPARE(license->title(), QString("End User License Agreement"));
    const std::string expected = velmor::testing::read_file(std::filesystem::path(built.program.str()) / "license.txt");
    QCOMPARE(license->licenseText->toPlainText().toStdString(), expected);
    QVERIFY(license->licenseText->isReadOnly());
    QAbstractButton* next = wizard.button(QWizard::NextButton);
    // The first round expects the untouched page to be closed, and the others go through ticking,
    // unticking and ticking again. Button and validatePage() are checked together, so the page
    // cannot be left by another route while Next is disabled.
    for (bool ticked : {false, true, false, true}) {
      if (license->agreementCheck->isChecked() != ticked) license->agreementCheck->click();
      QCOMPARE(next->isEnabled(), ticked);
      QCOMPARE(license->validatePage(), ticked);
    }
    // Going back calls cleanupPage(), which by default resets a page's registered fields. An
    // accepted licence has to survive that and still let the user on.
    wizard.back();
    wizard.next();
    QVERIFY(license->agreementCheck->isChecked());
    QVERIFY(next->isEnabled());
  }

  void missing_files_leave_pages_usable() {
    Built built({}, false, ProgramDir::Pictures::without);
    std::filesystem::remove(std::filesystem::path(built.program.str()) / "license.txt");
    // The wizard's own page was built while the licence file still existed, so a second page is
    // made here to meet the missing file.
    LicensePage license(built.options);
    QCOMPARE(license.licenseText->toPlainText(), QString("//License Agreement File Not Found//"));
    QVERIFY(license.pixmap(QWizard::WatermarkPixmap).isNull());
    QVERIFY(built.wizard().page(1)->pixmap(QWizard::WatermarkPixmap).isNull());
    // With no icon of its own, a widget returns the application's icon. Either no icon at all or
    // that same one counts as missing here.
    QVERIFY(built.wizard().windowIcon().isNull() ||
            built.wizard().windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    // The missing text must not block the installation: ticking the box still completes the page.
    license.agreementCheck->click();
    QVERIFY(license.isComplete());
  }

  // The rows show the gates of the final steps. An incomplete or mock run does nothing; a complete
  // one copies and writes its record. After that the temporary directory is removed only by a
  // network run, while a standalone run uses the base's own cleanup instead. A status other than 0
  // from the removal gives a warning.
  void final_steps_data() {
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("mock");
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("standalone");
    QTest::addColumn<int>("remove_status");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("record");
    QTest::addColumn<int>("cleanups");
    QTest::addColumn<int>("removals");
    QTest::addColumn<bool>("warning");
    QTest::newRow("not complete") << false << false << false << false << 0 << 0 << false << 0 << 0 << false;
    QTest::newRow("complete, mock") << true << true << false << false << 0 << 0 << false << 0 << 0 << false;
    QTest::newRow("complete, local") << true << false << true << false << 0 << 1 << true << 0 << 0 << false;
    QTest::newRow("complete, network") << true << false << false << false << 0 << 1 << true << 0 << 1 << false;
    QTest::newRow("complete, network, temp stays") << true << false << false << false << 13 << 1 << true << 0 << 1
                                                   << true;
    QTest::newRow("complete, standalone") << true << false << true << true << 0 << 1 << true << 1 << 0 << false;
  }

  void final_steps() {
    QFETCH(bool, complete);
    QFETCH(bool, mock);
    QFETCH(bool, local);
    QFETCH(bool, standalone);
    QFETCH(int, remove_status);
    QFETCH(int, copies);
    QFETCH(bool, record);
    QFETCH(int, cleanups);
    QFETCH(int, removals);
    QFETCH(bool, warning);
    velmor::testing::TempDir target;
    Built built([&](Options& o) {
      o.mock_install = mock;
      o.standalone = standalone;
      o.install.push_back("lumetra");
      o.target_dir = target.str();
      o.temp_dir = (target / "downloads").string();
      o.remove_temp = true;
    });
    // These are set after build, as the completed work pages would leave them. Building can clear
    // the last two, as the update wizard does, so setting them earlier would not be reliable.
    built.options.local_install = local;
    built.options.is_install_complete = complete;
    built.options.cleanup_temp_archive_dir = true;
    std::vector<std::string> removed;
    // Nothing is deleted. The paths are recorded and the row's status is returned, which lets a
    // failed removal be played without a directory that really resists.
    built.installer->remove_dir = [&](const std::string& path) {
      removed.push_back(path);
      return remove_status;
    };
    built.installer->finish();
    QCOMPARE(built.base->copies, copies);
    QCOMPARE(std::filesystem::exists(std::filesystem::path(built.program.str()) / "velmor_installer.ini"), record);
    QCOMPARE(built.base->cleanups, cleanups);
    QCOMPARE(static_cast<int>(removed.size()), removals);
    // Guarded by the count, because front() on an empty vector is undefined.
    if (removals) QCOMPARE(removed.front(), *built.options.temp_dir);
    const std::string line = "Warning: Failed to remove saved installation files under '" +
                             *built.options.temp_dir + "'.\n";
    // The whole console text is compared, so in the warning case nothing else may have been
    // printed.
    QCOMPARE(built.base->console.str() == line, warning);
  }

  void run_returns_the_status() {
    // Cancelled: 0, and no final steps.
    {
      Built built;
      // run() blocks in the event loop, so the user's actions are queued beforehand and take place
      // once the loop is running. Two answers are needed: Yes to the question and OK to the notice
      // that follows.
      QTimer::singleShot(0, [&] {
        answer_next_box(QMessageBox::Yes);
        answer_next_box(QMessageBox::Ok);
        built.wizard().reject();
      });
      int argc = 1;
      char name[] = "velmor_installer_gui";
      char* argv[] = {name, nullptr};
      QCOMPARE(built.installer->run(argc, argv), 0);
      // The copy is one of the final steps, so a count of 0 shows that they were skipped after the
      // cancel.
      QCOMPARE(built.base->copies, 0);
    }
    // An error in the final steps is shown as unexpected_installation_error: 1.
    {
      Built built;
      built.base->copy_error = "Error: disk full";
      // Filled inside the timer and read after run() returns, so it lives outside the callback.
      // The check below tests for null first, in case the callback never ran.
      std::shared_ptr<gui_testing::SeenBox> error;
      QTimer::singleShot(0, [&] {
        // Set once the loop is running, just before accept() ends the wizard as a finished
        // installation. The final steps then reach the copy, where the fake reports its error.
        built.options.is_install_complete = true;
        error = answer_next_box(QMessageBox::Ok);
        built.wizard().accept();
      });
      int argc = 1;
      char name[] = "velmor_installer_gui";
      char* argv[] = {name, nullptr};
      // The error must not escape from run(): it ends as a message box and a status of 1, unlike
      // the 0 of a cancelled run.
      QCOMPARE(built.installer->run(argc, argv), 1);
      QVERIFY(error && error->seen);
      QCOMPARE(error->icon, QMessageBox::Warning);
      QCOMPARE(error->text.toStdString(), format_message("unexpected_installation_error", {"Error: disk full"}));
    }
  }
};

// qExec returns the number of failed tests, so 0 means success. The arguments are Qt Test's own
// options, such as the name of a single test to run.
int run_wizard_tests(int argc, char** argv) {
  WizardTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "wizard_test.moc"
