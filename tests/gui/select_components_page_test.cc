// The component selection page on the sample release's catalogue, offscreen.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "engine/record/installation_record.h"
#include "gui/select_components_page.h"
#include "gui_test_support.h"
#include "support/temp_dir.h"

namespace velmor {

using gui_testing::answer_next_box;
using gui_testing::wait_for;

namespace {

// The directory comes from a macro set by the build. It serves both as the place of the catalogue
// and as the exe_dir of each Rig.
const std::string kSample = VELMOR_SAMPLE_RELEASE_DIR;

// Leaves an empty file at the path, creating its directories first because ofstream does not. An
// existing file is truncated.
void touch_file(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  // The braces matter: with parentheses the line would be parsed as the declaration of a variable
  // called path.
  std::ofstream{path};
}

// A page on the sample catalogue for a run the setup describes, on a simulated
// machine (64-bit or not, with the free space the test sets).
struct Rig {
  // The order of the members matters: context is built from dir, and os refers to the object that
  // context owns.
  velmor::testing::TempDir dir;
  Parser doc{kSample + "/velmor_installer_linux.xml"};
  Options options;
  platform::Context context = platform::simulated_windows_context(dir.str(), {});
  // Gives tests the simulated machine's setters. A cast to a reference throws std::bad_cast if the
  // context holds another kind of services, so a wrong set-up stops at once.
  platform::SimulatedWindowsOsServices& os = dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os);
  // Filled only by tests that need a record; options.config_data points at it without owning it.
  std::unique_ptr<InstallationConfigData> record;
  // Declared last and so destroyed first, while options and context, which it was built on, still
  // exist.
  std::unique_ptr<SelectComponentsPage> page;

  // The setup hook runs after the defaults and before the page exists, so it can override any of
  // them and the page sees the result on its first entry.
  explicit Rig(const std::function<void(Rig&)>& setup = {}) {
    options.doc = &doc;
    options.exe_dir = kSample;
    options.platform = "linux";
    options.version = "12.1";
    options.local_install = false;
    options.target_dir = (dir / "target").string();
    options.temp_dir = (dir / "temp").string();
    // 1 << 40 bytes is 1 TiB, far above the sample's needs, so space refuses nothing unless a test
    // lowers it.
    os.set_free_disk_space(std::uint64_t{1} << 40);
    if (setup) setup(*this);
    page = std::make_unique<SelectComponentsPage>(options, context);
    // No wizard is involved, so the call a wizard makes on entering a page is made by hand.
    page->initializePage();
  }
  QStandardItem* item(const std::string& key) { return page->item_of(page->tree()->product_row(key)); }
  // Goes from key to tree row, from title to a position among that row's children, and from there
  // to the child's own row and its model item. The optional position is dereferenced unchecked, so
  // the title has to exist below that product.
  QStandardItem* package(const std::string& key, const std::string& title) {
    const ComponentTree& tree = *page->tree();
    const int product = tree.product_row(key);
    return page->item_of(tree.row(product).children[static_cast<std::size_t>(*tree.package_position(title, key))]);
  }
  // Looks at the top rows alone: a sub-product such as lumetra_64bit does not appear here, and
  // neither does a partly checked product.
  QStringList checked_top_level() {
    QStringList keys;
    for (int row = 0; row < page->model->rowCount(); ++row) {
      const QStandardItem* top = page->model->item(row);
      if (top->checkState() == Qt::Checked)
        keys << top->data(SelectComponentsPage::PACKAGE_PRODUCT_NAME_DATA_ROLE).toString();
    }
    return keys;
  }
  // Next: whether the page accepted, and the text of the message it showed.
  std::pair<bool, QString> next() {
    // A refusal leaves its box open over the page: answer it once it is there.
    const bool accepted = page->validatePage();
    // An accepted page shows no box, so waiting for one here would be in vain.
    if (accepted) return {true, QString()};
    auto box = answer_next_box(QMessageBox::Ok);
    // The box is answered from the event loop, so its text may be read only once seen is set.
    wait_for([&] { return box->seen; });
    return {false, box->text};
  }
};

// What the command-line installer selects for a list of product keys (children
// already added after their parents) and optional device families: one entry per
// product with all its packages, or the families' packages for device support.
InstallSelection command_line_selection(const Parser& doc, const std::vector<std::string>& keys,
                                        const std::vector<std::string>& families = {}) {
  // Built from the catalogue alone, without the page or its tree, so that the comparison with the
  // wizard's selection means something.
  InstallSelection selection;
  for (const std::string& key : keys) {
    InstallSelectionEntry entry;
    entry.product = key;
    const pugi::xml_node product = doc.get_product_node(key);
    entry.title = product.attribute("name").as_string();
    // A product without this element gets an empty string and not an error.
    entry.instanceguid = doc.get_element_value(product, "instanceguid").value_or("");
    for (const pugi::xml_node package : doc.get_element_node(product, "package")) {
      const std::string title = doc.get_element_value(package, "title").value_or("");
      const bool device = key == "devices" || key == "devices_free";
      // Families narrow only the two device products. With {"Aster", "Corvan GX"}, devices keeps
      // those two packages while travik_vse keeps all of its own. An empty list filters nothing.
      if (device && !families.empty() && std::find(families.begin(), families.end(), title) == families.end())
        continue;
      // Both lists grow together, so the same index means the same package in each.
      entry.packages.push_back(package);
      entry.packages_name.push_back(title);
    }
    selection.push_back(entry);
  }
  return selection;
}

}  // namespace

class SelectComponentsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void the_tree_mirrors_the_catalogue() {
    Rig rig;
    SelectComponentsPage& page = *rig.page;
    QCOMPARE(page.title(), QString("Select products"));
    QCOMPARE(page.subTitle(), QString("Select the software products you want to install."));
    QCOMPARE(page.model->headerData(0, Qt::Horizontal).toString(), QString("Products"));
    QCOMPARE(page.model->headerData(1, Qt::Horizontal).toString(), QString("Install Size"));
    QCOMPARE(page.model->headerData(2, Qt::Horizontal).toString(), QString("Download Size"));
    QVERIFY(page.componentTree->uniformRowHeights());
    QCOMPARE(page.model->rowCount(), 9);  // the hidden cable drivers are left out

    QStandardItem* lumetra = rig.item("lumetra");
    QCOMPARE(lumetra->text(), QString("Lumetra Subscription Edition"));
    // The roles are written as plain numbers on purpose of the check: if the page renumbers a
    // role, this test fails even though code using the named constants still agrees with itself.
    QCOMPARE(lumetra->data(32).toString(), QString("Lumetra Subscription Edition"));
    QCOMPARE(lumetra->data(33).toString(), QString("lumetra"));
    QCOMPARE(lumetra->data(34).toString(), QString("0"));
    QCOMPARE(lumetra->data(35).toString(), QString("1"));
    QVERIFY(lumetra->data(41).toBool());
    QCOMPARE(lumetra->data(43).toStringList(), QStringList{"Lumetra Subscription Edition"});
    QVERIFY(!lumetra->data(44).toBool());
    QVERIFY(lumetra->statusTip().startsWith(QString::fromUtf8("Lumetra\u00ae design software")));
    QVERIFY(lumetra->isCheckable() && lumetra->isEnabled() && !lumetra->isEditable());
    // The 64-bit product sits below its parent, after the parent's packages, and
    // stands for its one hidden package.
    QCOMPARE(lumetra->rowCount(), 2);
    QStandardItem* wide = lumetra->child(1, 0);
    QCOMPARE(wide->data(33).toString(), QString("lumetra_64bit"));
    QVERIFY(wide->data(44).toBool());
    QCOMPARE(wide->data(37).toULongLong(), 37912576ull);
    QCOMPARE(wide->data(36).toULongLong(), 11305293ull);
    QVERIFY(!wide->data(42).toBool());
    QStandardItem* help = lumetra->child(0, 0);
    QCOMPARE(help->text(), QString("Lumetra Help"));
    // Role 37 holds the raw byte count behind the text of the install size column, which is
    // checked next.
    QCOMPARE(help->data(37).toULongLong(), 7485452ull);
    QCOMPARE(lumetra->child(0, SelectComponentsPage::INSTALL_SIZE_COL)->text().toStdString(),
             format_bytes(7485452.0));
    // Tests the one flag, since the alignment may be combined with a vertical one.
    QVERIFY(lumetra->child(0, SelectComponentsPage::INSTALL_SIZE_COL)->textAlignment() & Qt::AlignRight);
    QVERIFY(page.componentTree->isExpanded(page.model->indexFromItem(lumetra)));
    QCOMPARE(page.DescriptionsLabel->text(), QString("Velmor Installer 12.1"));
    // Until a row is current the label shows the installer's name and version; making one current
    // replaces that with the row's status tip.
    page.componentTree->setCurrentIndex(page.model->indexFromItem(help));
    QCOMPARE(page.DescriptionsLabel->text(), help->statusTip());

    // findChild looks for the object name, which is set apart from the C++ member's name, so a
    // widget can exist and still fail here.
    for (const char* name : {"SelectDeselectAllButton", "DescriptionsLabel", "install_title_label",
                             "download_title_label", "total_required_install_space_label",
                             "total_required_download_space_label", "total_available_install_space_label",
                             "total_available_download_space_label"})
      QVERIFY2(page.findChild<QWidget*>(name) != nullptr, name);
  }

  // The tree's columns fill its width, and the description's scroll bar stands at
  // the right edge of its box, whatever the page's width.
  void the_tree_and_the_description_use_the_page_width() {
    Rig rig;
    SelectComponentsPage& page = *rig.page;
    // Two widths show that the columns follow the page; one could match by chance.
    for (const int width : {520, 700}) {
      page.resize(width, 460);
      page.show();
      // Sizes are final only once the window is shown and pending layout events have run, hence
      // the wait and processEvents() before measuring.
      QVERIFY(QTest::qWaitForWindowExposed(&page));
      QCoreApplication::processEvents();
      const QHeaderView* header = page.componentTree->header();
      // The sum takes in the download column, which is visible because a Rig is not a local
      // install by default.
      const int used = header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2);
      QCOMPARE(used, page.componentTree->viewport()->width());
      QVERIFY(header->sectionSize(1) > 0 && header->sectionSize(2) > 0);

      // A scroll area puts its widget inside a viewport, so the area is two parents above the
      // label. Another widget in between would make the cast return null.
      auto* scroll = qobject_cast<QScrollArea*>(page.DescriptionsLabel->parentWidget()->parentWidget());
      QVERIFY(scroll != nullptr);
      const QWidget* box = scroll->parentWidget();
      const QScrollBar* bar = scroll->verticalScrollBar();
      // The bar's right edge in the coordinates of the surrounding box. In a box 500 wide, a bar
      // ending at 485 leaves 15 and passes; one ending at 480 leaves 20 and fails.
      const int bar_right = bar->mapTo(box, QPoint(bar->width(), 0)).x();
      QVERIFY2(box->width() - bar_right < 20, qPrintable(QString("box %1, bar ends at %2").arg(box->width()).arg(bar_right)));
      QCOMPARE(scroll->height(), 70);
    }
  }

  // Column names and types have to match the QFETCH calls in the test, which looks them up by name
  // at run time.
  void preselection_by_edition_and_machine_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("machine64");
    QTest::addColumn<QStringList>("install");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("wide_checked");  // the 64-bit row below the Lumetra edition
    QTest::newRow("full edition") << true << true << QStringList{}
                                  << QStringList{"lumetra", "devices", "travik_vse"} << true;
    QTest::newRow("web edition") << false << true << QStringList{}
                                 << QStringList{"lumetra_free", "devices_free", "travik_ve"} << true;
    QTest::newRow("full edition, 32-bit") << true << false << QStringList{}
                                          << QStringList{"lumetra", "devices", "travik_vse"} << false;
    QTest::newRow("web edition, 32-bit") << false << false << QStringList{}
                                         << QStringList{"lumetra_free", "devices_free", "travik_ve"} << false;
    // Products named outright replace the edition's preselection, so devices and travik_vse stay
    // unchecked. The 64-bit product is checked even on a 32-bit machine, and brings its parent
    // lumetra with it.
    QTest::newRow("64-bit product named, 32-bit") << true << false << QStringList{"lumetra_64bit", "sylvar"}
                                                  << QStringList{"lumetra", "sylvar"} << true;
  }

  void preselection_by_edition_and_machine() {
    QFETCH(bool, full);
    QFETCH(bool, machine64);
    QFETCH(QStringList, install);
    QFETCH(QStringList, checked);
    QFETCH(bool, wide_checked);
    Rig rig([&](Rig& r) {
      // Edition, named products and machine width have to be set in the hook, because the
      // preselection is made when the page is built and entered.
      r.options.install_full = full;
      for (const QString& key : install) r.options.install.push_back(key.toStdString());
      r.os.set_64bit(machine64);
    });
    QCOMPARE(rig.checked_top_level(), checked);
    const std::string main = full ? "lumetra" : "lumetra_free";
    // The 64-bit row sits below its parent and is missing from checked_top_level(), so it is
    // checked apart.
    QCOMPARE(rig.item(full ? "lumetra_64bit" : "lumetra_free_64bit")->checkState() == Qt::Checked, wide_checked);
    if (install.isEmpty()) QCOMPARE(rig.item(main)->child(0)->checkState(), Qt::Checked);
  }

  void a_click_propagates_and_updates_the_figures() {
    Rig rig;
    SelectComponentsPage& page = *rig.page;
    const std::uint64_t before = page.total_required_install_space;
    QCOMPARE(page.total_required_install_space_label->text().toStdString(), format_bytes(before));
    // A package of the web edition's devices, clicked like a user would.
    QStandardItem* aster = rig.package("devices_free", "Aster");
    // Changing the item's state makes the model emit the same itemChanged signal as a click on the
    // check box, so the page reacts as it does to a user.
    aster->setCheckState(Qt::Checked);
    QCOMPARE(rig.item("devices_free")->checkState(), Qt::Checked);
    // Checking a device package of one edition unchecks the same product of the other, down to its
    // packages.
    QCOMPARE(rig.item("devices")->checkState(), Qt::Unchecked);
    QCOMPARE(rig.package("devices", "Aster")->checkState(), Qt::Unchecked);
    const ComponentTree& tree = *page.tree();
    QCOMPARE(page.total_required_install_space, tree.required_install_space());
    // The single package added is smaller than what the switch of editions unchecked, so the total
    // falls.
    QVERIFY(page.total_required_install_space < before);
    QCOMPARE(page.total_required_install_space_label->text().toStdString(),
             format_bytes(page.total_required_install_space));
    QCOMPARE(page.total_required_download_space_label->text().toStdString(),
             format_bytes(page.total_required_download_space));
    // The devices row's total shows the one checked package; an unchecked product's cell is greyed.
    const QStandardItem* devices_free_cell =
        page.model->item(rig.item("devices_free")->row(), SelectComponentsPage::INSTALL_SIZE_COL);
    QCOMPARE(devices_free_cell->text().toStdString(),
             format_bytes(static_cast<std::uint64_t>(aster->data(37).toULongLong())));
    QVERIFY(devices_free_cell->isEnabled());

    // With something checked the first call clears everything; the second, starting from nothing,
    // selects all.
    page.set_select_deselect_all();
    QCOMPARE(rig.checked_top_level(), QStringList{});
    QCOMPARE(page.total_required_install_space, 0u);
    page.set_select_deselect_all();
    // Six of the nine top rows: lumetra_free, devices_free and travik_ve are left out, since both
    // editions of a product are not checked together.
    QCOMPARE(rig.checked_top_level(), (QStringList{"lumetra", "devices", "sylvar", "travik_vse", "orvikeds",
                                                   "programmer"}));
  }

  void the_download_column_follows_the_source() {
    // A local source has nothing to download, so the column, both headings and the download figure
    // go; the available install space is shown either way.
    for (const bool local : {true, false}) {
      Rig rig([&](Rig& r) { r.options.local_install = local; });
      SelectComponentsPage& page = *rig.page;
      QCOMPARE(page.componentTree->isColumnHidden(SelectComponentsPage::DOWNLOAD_SIZE_COL), local);
      QCOMPARE(page.download_title_label->text(), local ? QString() : QString("Download:"));
      QCOMPARE(page.install_title_label->text(), local ? QString() : QString("Install:"));
      QCOMPARE(page.total_available_install_space_label->text().toStdString(),
               format_bytes(std::uint64_t{1} << 40));
      QCOMPARE(page.total_required_download_space_label->text().isEmpty(), local);
    }
  }

  void space_refusals_on_next_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("download_only");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("argument");
    // Drive letters are compared without regard to case: C: and c: are one drive, which has to
    // hold download and installation together, so the message names the drive and not a directory.
    QTest::newRow("one drive, letters in two cases")
        << true << "C:\\Temp" << "c:\\Velmor" << false << "no_disk_space_download_and_install" << "C:";
    QTest::newRow("two drives, the install does not fit")
        << true << "D:\\Temp" << "C:\\Velmor" << false << "no_disk_space_install" << "C:\\Velmor";
    // The target's drive has no room at all in this row, yet the refusal is about the temporary
    // directory, as nothing gets installed.
    QTest::newRow("download only, the download does not fit")
        << true << "D:\\Temp" << "C:\\Velmor" << true << "no_disk_space_download" << "D:\\Temp";
  }

  void space_refusals_on_next() {
    QFETCH(bool, windows);
    QFETCH(QString, temp);
    QFETCH(QString, target);
    QFETCH(bool, download_only);
    QFETCH(QString, message);
    QFETCH(QString, argument);
    Rig rig([&](Rig& r) {
      r.options.platform = windows ? "windows" : "linux";
      r.options.temp_dir = temp.toStdString();
      r.options.target_dir = target.toStdString();
      r.options.download_only = download_only;
      // The rows place their paths on C: and D:, so the simulated machine is given a directory for
      // each.
      std::filesystem::create_directories(r.dir / "drives/C");
      std::filesystem::create_directories(r.dir / "drives/D");
    });
    SelectComponentsPage& page = *rig.page;
    // The full edition needs about 190 MB to install and 65 MB to download: give
    // each directory room for its part alone, then measure again on entry.
    const std::uint64_t install = page.tree()->required_install_space();
    const std::uint64_t download = page.tree()->required_download_space();
    // Room for the larger part but not for the sum: with about 190 and 65 MB, 190 MB is enough for
    // either one alone and short of the 255 MB needed on a shared drive.
    rig.os.set_free_disk_space("c:/", download_only ? 0 : std::max(install, download));
    // One byte short, which tests the exact limit.
    rig.os.set_free_disk_space("d:/", download - 1);
    // For this row the shortage moves to the install drive, one byte too small, while the download
    // drive gets exactly what it needs, so only the installation can be refused.
    if (message == "no_disk_space_install") rig.os.set_free_disk_space("c:/", install - 1);
    if (message == "no_disk_space_install") rig.os.set_free_disk_space("d:/", download);
    // The first entry, in Rig's constructor, measured 1 TiB; only a new entry picks up the figures
    // set above.
    page.initializePage();
    auto [accepted, text] = rig.next();
    QVERIFY(!accepted);
    QCOMPARE(text, QString::fromStdString(format_message(message.toStdString(), {argument.toStdString()})));

    // Measured on entry only: room made afterwards is not seen at Next.
    rig.os.set_free_disk_space("c:/", std::uint64_t{1} << 40);
    rig.os.set_free_disk_space("d:/", std::uint64_t{1} << 40);
    QVERIFY(!rig.next().first);
    // Without the space checks the selection checks decide, and accept.
    rig.options.no_space_check = true;
    // The option is changed with no new entry, so the page reads it at Next. Acceptance also shows
    // that space alone caused the refusals before.
    QVERIFY(rig.next().first);
  }

  void selection_refusals_on_next() {
    // A key the catalogue does not know checks nothing, and it also turns off the edition's
    // preselection, so the page has an empty selection to refuse.
    Rig empty([](Rig& r) { r.options.install = {"unknown"}; });
    auto [accepted, text] = empty.next();
    QVERIFY(!accepted);
    QCOMPARE(text, QString::fromStdString(format_message("no_selected_product")));

    // An empty instanceguid.txt in the product's directory is enough to count as an existing
    // installation; lumetra is preselected and so collides with it.
    Rig existing([](Rig& r) { touch_file(r.dir / "target/lumetra/linux/instanceguid.txt"); });
    std::tie(accepted, text) = existing.next();
    QVERIFY(!accepted);
    QCOMPARE(text.toStdString(), format_message("target_has_existing_install",
                                                {"Lumetra Subscription Edition", *existing.options.target_dir,
                                                 "Lumetra Subscription Edition"}));

    // A local source without the product installers.
    Rig local([](Rig& r) {
      r.options.local_install = true;
      // The source directory is named but not created, so no product installer can be found in it.
      r.options.installer_dir = (r.dir / "source").string();
    });
    std::tie(accepted, text) = local.next();
    QVERIFY(!accepted);
    // Only a fragment is compared here, unlike the full messages above.
    QVERIFY2(text.contains("does not contain"), qPrintable(text));
  }

  void update_mode_marks_what_is_installed() {
    Rig rig([](Rig& r) {
      r.options.update_mode = true;
      const auto target = r.dir / "target";
      touch_file(target / "sylvar/linux/instanceguid.txt");
      const auto ini = r.dir / "record.ini";
      // The stream is a temporary, closed at the end of this statement, so the file is complete
      // before read_config_file() opens it.
      std::ofstream(ini) << "[Settings]\ndestination_dir = " << target.string()
                         << "\n\n[sylvar]\ninstanceguid = " << (target / "sylvar/linux/instanceguid.txt").string()
                         << "\ncomponents = ['Sylvar DSP Builder']\n";
      // Kept in the Rig because the page uses it through options.config_data long after this hook
      // has returned.
      r.record = std::make_unique<InstallationConfigData>(r.options);
      r.record->read_config_file(ini.string());
      r.options.config_data = r.record.get();
    });
    SelectComponentsPage& page = *rig.page;
    QCOMPARE(page.findChild<QPushButton*>("SelectDeselectAllButton"), nullptr);
    QCOMPARE(rig.checked_top_level(), QStringList{"sylvar"});  // nothing preselected
    QStandardItem* sylvar = rig.item("sylvar");
    QCOMPARE(sylvar->text(), QString("Sylvar DSP Builder - installed"));
    QVERIFY(sylvar->font().italic());
    // The row keeps its check mark, which is why checked_top_level() lists it, but the user can
    // neither clear nor set it.
    QVERIFY(!sylvar->isEnabled() && !sylvar->isCheckable());
    QVERIFY(sylvar->data(SelectComponentsPage::IS_INSTALLED_DATA_ROLE).toBool());

    rig.item("programmer")->setCheckState(Qt::Checked);
    QVERIFY(rig.next().first);
    // The installed product stays in the selection beside the newly checked programmer.
    QCOMPARE(rig.options.install_dict.size(), std::size_t{2});
    const InstallSelectionEntry& installed = rig.options.install_dict[0];
    QCOMPARE(installed.product, std::string("sylvar"));
    // No packages means nothing of it is installed again; the name list carries the row's text,
    // with its suffix, instead.
    QVERIFY(installed.packages.empty());
    QCOMPARE(installed.packages_name, std::vector<std::string>{"Sylvar DSP Builder - installed"});
    // Sylvar is there already: no set-up page.
    QCOMPARE(page.nextId(), 8);
  }

  void the_selection_matches_the_command_line_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QStringList>("families");  // device packages left checked; empty: all
    QTest::addColumn<QStringList>("cli_keys");  // after the command line's validation
    QTest::newRow("full edition") << true << QStringList{}
                                  << QStringList{"lumetra", "lumetra_64bit", "devices", "travik_vse"};
    QTest::newRow("web edition") << false << QStringList{}
                                 << QStringList{"lumetra_free", "lumetra_free_64bit", "devices_free", "travik_ve"};
    // The keys are those of the first row: families narrow the packages inside devices and leave
    // the list of products alone.
    QTest::newRow("full edition, two families") << true << QStringList{"Aster", "Corvan GX"}
                                                << QStringList{"lumetra", "lumetra_64bit", "devices", "travik_vse"};
  }

  void the_selection_matches_the_command_line() {
    QFETCH(bool, full);
    QFETCH(QStringList, families);
    QFETCH(QStringList, cli_keys);
    Rig rig([&](Rig& r) {
      r.options.install_full = full;
      r.options.download_only = true;  // compare the selections alone
    });
    const std::string devices = full ? "devices" : "devices_free";
    std::vector<std::string> family_list;
    // Starts from the preselection with all device packages checked and unchecks those outside the
    // families. With no families the preselection is left as it is.
    if (!families.isEmpty()) {
      for (const QString& family : families) family_list.push_back(family.toStdString());
      const QStandardItem* product = rig.item(devices);
      for (int row = 0; row < product->rowCount(); ++row)
        if (!families.contains(product->child(row)->text())) product->child(row)->setCheckState(Qt::Unchecked);
    }
    // Next has to accept first, as the selection is taken from options.install_dict afterwards.
    QVERIFY(rig.next().first);

    std::vector<std::string> keys;
    for (const QString& key : cli_keys) keys.push_back(key.toStdString());
    const InstallSelection cli = command_line_selection(rig.doc, keys, family_list);
    // The wizard keeps a sub-product's packages in its parent's entry; the command
    // line gives it an entry of its own right after the parent.
    std::size_t at = 0;
    // For the full edition the wizard has three entries against four: lumetra takes up lumetra and
    // lumetra_64bit (at goes from 0 to 2), devices the next and travik_vse the last, which leaves
    // at on 4.
    for (const InstallSelectionEntry& entry : rig.options.install_dict) {
      QVERIFY(at < cli.size());
      QCOMPARE(entry.product, cli[at].product);
      QCOMPARE(entry.title, cli[at].title);
      QCOMPARE(entry.instanceguid, cli[at].instanceguid);
      std::vector<pugi::xml_node> packages = cli[at].packages;
      std::vector<std::string> names = cli[at].packages_name;
      // The first ++at steps past the parent's own entry. The bound is tested before cli[at] is
      // read, because the last product has nothing after it.
      for (++at; at < cli.size() && rig.doc.get_product_node(cli[at].product).attribute("parent").as_string() ==
                                        entry.product;
           ++at) {
        packages.insert(packages.end(), cli[at].packages.begin(), cli[at].packages.end());
        names.insert(names.end(), cli[at].packages_name.begin(), cli[at].packages_name.end());
      }
      // Nodes are equal only if they are the same node of the same document, not if their contents
      // match; it works because both selections come from rig.doc.
      QVERIFY(entry.packages == packages);
      QCOMPARE(entry.packages_name, names);
    }
    // Catches products that the command line selects and the wizard leaves out at the end, which
    // the loop alone would not notice.
    QCOMPARE(at, cli.size());
  }
};

int run_select_components_tests(int argc, char** argv) {
  SelectComponentsPageTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "select_components_page_test.moc"
