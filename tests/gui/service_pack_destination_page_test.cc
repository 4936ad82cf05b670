// The service-pack destination page: installations detected in a simulated
// Windows registry, typed directories, and the products handed on.
#include <QGroupBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/product_locations.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "gui/gui_common.h"
#include "gui/service_pack_destination_page.h"
#include "gui_test_support.h"
#include "setup_pages_support.h"
#include "support/fake_context.h"

namespace velmor {

namespace fs = std::filesystem;
using gui_testing::ProgramDir;
using gui_testing::run_answering;

namespace {

// A service pack's catalogue: the products it patches with their instance-id files.
constexpr const char* SP_CATALOGUE = R"(<installer>
  <product key="lumetra" name="Lumetra Subscription Edition" version="12.1sp2" build="203">
    <instanceguid>lumetra/bin/instanceguid.txt</instanceguid>
  </product>
  <product key="sylvar" name="Sylvar DSP Builder">
    <instanceguid>lumetra/sylvar/bin/instanceguid.txt</instanceguid>
  </product>
</installer>)";

// The catalogue of a service pack for both editions of the main product, which
// share their instance-id files, as the release's own catalogue has them.
constexpr const char* SP_CATALOGUE_BOTH_EDITIONS = R"xml(<installer>
  <product key="lumetra" name="Lumetra Subscription Edition" version="12.1sp2" build="203">
    <instanceguid>lumetra/bin/instanceguid.txt</instanceguid>
  </product>
  <product key="lumetra_64bit" name="Lumetra Subscription Edition (64-bit)" parent="lumetra">
    <instanceguid>lumetra/bin64/instanceguid64.txt</instanceguid>
  </product>
  <product key="lumetra_free" name="Lumetra Web Edition">
    <instanceguid>lumetra/bin/instanceguid.txt</instanceguid>
  </product>
  <product key="lumetra_free_64bit" name="Lumetra Web Edition (64-bit)" parent="lumetra_free">
    <instanceguid>lumetra/bin64/instanceguid64.txt</instanceguid>
  </product>
  <product key="sylvar" name="Sylvar DSP Builder">
    <instanceguid>lumetra/sylvar/bin/instanceguid.txt</instanceguid>
  </product>
</installer>)xml";

// The page keeps working on this object's options: tests read sp_install_product and target_dir
// back from here after Next. So a fixture must stay where it was built. The page is declared last
// and therefore destroyed first, while the options, the catalogue that options.doc points to and
// the context still exist.
struct ServicePack {
  ProgramDir program{ProgramDir::Pictures::without};
  velmor::testing::TempDir dir;
  Options options;
  std::unique_ptr<Parser> catalogue;
  platform::Context context;
  std::unique_ptr<ServicePackDestinationPage> page;

  // Builds the run in the order the page needs: options with their catalogue, then the context,
  // then the caller's setup, and last the page, which is entered at once. A test therefore starts
  // on a page that has already done its detection.
  explicit ServicePack(const std::string& platform_word, const std::function<void(ServicePack&)>& registry = {},
                       const char* catalogue_text = SP_CATALOGUE) {
    options.exe_dir = program.str();
    options.platform = platform_word;
    options.gui = true;
    options.version = "12.1sp2";
    options.build = "203";
    catalogue = std::make_unique<Parser>(Parser::from_text(catalogue_text));
    options.doc = catalogue.get();
    if (platform_word == "windows") {
      // The simulated machine keeps its drives as directories, so both C and D have to exist
      // before a test registers or installs anything below "C:\\" or "D:\\".
      for (const char* drive : {"C", "D"}) fs::create_directories(dir / "machine/drives" / drive);
      context = platform::simulated_windows_context((dir / "machine").string(), velmor::testing::environment_of({}));
    } else {
      context = velmor::testing::context_with_environment({});
    }
    // The callback may use the context, which exists by now, but not the page, which is still
    // null. It runs before the page is made so that registry entries and files are in place when
    // the page looks for installations.
    if (registry) registry(*this);
    page = std::make_unique<ServicePackDestinationPage>(options, context);
    page->initializePage();
  }
  // Installs a product's instance-id file (holding `id`) below `install_dir`.
  void install(const std::string& install_dir, const std::string& marker, const std::string& id) {
    // The directory and marker are first joined by the rules of the run's platform, and host_path
    // then turns the result into a real path on the test machine. A Windows directory such as
    // "C:\\velmor\\12.1" thus ends up below the temporary machine directory.
    const std::string path = context.files->host_path(join_install_path(options.platform, install_dir, marker));
    // An ofstream does not create missing parent directories; without this step the write would
    // fail silently and the product would count as absent.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << id << "\n";
  }
  // Registers an installed instance in the simulated registry and installs its file.
  void register_instance(const std::string& id, const std::string& version, const std::string& product,
                         const std::string& install_dir, const std::string& marker) {
    // The cast to a reference throws std::bad_cast unless the context holds the simulated
    // services, so this method is for fixtures built with "windows".
    auto& os = dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os);
    // For id "{A}" and product "lumetra" the key is Software\Velmor Corporation\lumetra\{A}, so
    // several instances of one product can stand side by side.
    const std::string key = "Software\\Velmor Corporation\\" + product + "\\" + id;
    os.set_registry_value(platform::RegistryView::view64, key, "Version", version);
    os.set_registry_value(platform::RegistryView::view64, key, "DisplayName", product);
    os.set_registry_value(platform::RegistryView::view64, key, "InstallDir", install_dir);
    install(install_dir, marker, id);
  }
  // With no replies given, a question is answered No, so a test that expects to pass a question
  // has to queue its Yes.
  gui_testing::Handled next(std::deque<QMessageBox::StandardButton> replies = {}) {
    return run_answering([this] { return page->validatePage(); }, std::move(replies));
  }
};

// Both paths are relative to the installation directory and must match the instanceguid texts in
// the catalogues above, or the page will not find the products.
const char* const LUMETRA_MARKER = "lumetra/bin/instanceguid.txt";
const char* const SYLVAR_MARKER = "lumetra/sylvar/bin/instanceguid.txt";

}  // namespace

// Each test builds its own ServicePack, so directories, registry and options do not carry over
// from one test to the next.
class ServicePackDestinationPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each test function, so the wait does not depend on what ran earlier.
  void init() { DialogTestMode::wait = std::chrono::milliseconds(20); }

  void onLinuxOnlyTheDirectoryField() {
    ServicePack sp("linux");
    // The page is not shown in this test, so isVisible would be false for both boxes. isHidden is
    // true just for a widget that was hidden explicitly, which is what tells the two apart.
    QVERIFY(sp.page->extInstalledGroupBox->isHidden());
    QVERIFY(!sp.page->chooseDestGroupBox->isHidden());
    QVERIFY(!sp.page->isComplete());
    sp.page->chooseDestEdit->setText(QStringLiteral("/opt"));
    QVERIFY(sp.page->isComplete());
    // The base version is the pack's version without its service-pack part: "12.1sp2" gives
    // "12.1".
    QCOMPARE(sp.page->base_version, std::string("12.1"));
  }

  // Detected installations are listed; a click copies the directory, and Next
  // hands on the products found there.
  void detectedInstallation() {
    // {A} and {B} lie in the same directory and so share one row, although their versions differ:
    // 12.1 and 12.1sp1 can both be raised to 12.1sp2.
    ServicePack sp("windows", [](ServicePack& s) {
      s.register_instance("{A}", "12.1", "lumetra", "C:\\velmor\\12.1", LUMETRA_MARKER);
      s.register_instance("{B}", "12.1sp1", "sylvar", "C:\\velmor\\12.1", SYLVAR_MARKER);
      // This one already has the pack's own version, 12.1sp2, so its directory gets no row.
      s.register_instance("{C}", "12.1sp2", "lumetra", "D:\\Patched", LUMETRA_MARKER);
    });
    QTableWidget* table = sp.page->extInstalledTableWidget;
    QCOMPARE(table->rowCount(), 1);
    // The directory was registered with a capital C; the table shows it in lower case, and that
    // form goes on to the field and to target_dir.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("c:\\velmor\\12.1"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("lumetra, sylvar"));
    QVERIFY(table->item(0, 1)->flags() == Qt::NoItemFlags);
    // Emitting the signal stands in for a mouse click, which would need a visible table and a
    // position within the cell.
    emit table->cellClicked(0, 0);
    QCOMPARE(sp.page->chooseDestEdit->text(), QStringLiteral("c:\\velmor\\12.1"));
    const auto handled = sp.next();
    QVERIFY(handled.accepted);
    QCOMPARE(sp.options.sp_install_product, (std::vector<std::string>{"lumetra", "sylvar"}));
    QCOMPARE(sp.options.target_dir.value_or(""), std::string("c:\\velmor\\12.1"));
  }

  // The placeholder takes a row of its own, so a row count of 1 does not mean that something was
  // found. Disabling the table keeps the placeholder from being clicked into the directory field.
  void nothingDetected() {
    ServicePack sp("windows");
    QCOMPARE(sp.page->extInstalledTableWidget->rowCount(), 1);
    QCOMPARE(sp.page->extInstalledTableWidget->item(0, 0)->text(), QStringLiteral("No installation found."));
    QVERIFY(!sp.page->extInstalledTableWidget->isEnabled());
  }

  // A detected directory typed in another form (letter case, separators) is looked at afresh: the
  // products come from their instance-id files, whatever the registry says.
  void typedDirectoryIsProbedByItsFiles() {
    ServicePack sp("windows", [](ServicePack& s) {
      s.register_instance("{A}", "12.1", "lumetra", "C:\\velmor\\12.1", LUMETRA_MARKER);
      // Sylvar is there without being registered.
      s.install("C:\\velmor\\12.1", SYLVAR_MARKER, "{unregistered}");
    });
    // The forward slashes and the capital C make this differ from the listed "c:\\velmor\\12.1",
    // so the registry's product list, which lacks sylvar, is not used.
    sp.page->chooseDestEdit->setText(QStringLiteral("C:/velmor/12.1"));
    const auto handled = sp.next();
    QVERIFY(handled.accepted);
    QCOMPARE(sp.options.sp_install_product, (std::vector<std::string>{"lumetra", "sylvar"}));
    // The separators are turned into backslashes, but the letter case stays as typed, unlike the
    // lower-case form that comes from the table.
    QCOMPARE(sp.options.target_dir.value_or(""), std::string("C:\\velmor\\12.1"));
  }

  // The web edition takes no service pack: Yes goes on with the other
  // products, No keeps the user on the page.
  void webEditionIsLeftOutOnlyWhenTheUserAgrees() {
    // Each reply gets a fresh fixture, because an accepted Next writes into the options.
    for (const auto reply : {QMessageBox::Yes, QMessageBox::No}) {
      ServicePack sp("linux");
      const std::string dir = (sp.dir / "web").string();
      sp.install(dir, LUMETRA_MARKER, "{A}");
      sp.install(dir, SYLVAR_MARKER, "{B}");
      // The file is empty: its presence in the lumetra directory is what marks the web edition.
      // The marker files alone look the same as those of a subscription installation.
      sp.dir.write("web/lumetra/" + get_web_edition_hidden_file("linux"), "");
      sp.page->chooseDestEdit->setText(QString::fromStdString(dir));
      const auto handled = sp.next({reply});
      QCOMPARE(handled.accepted, reply == QMessageBox::Yes);
      // The question is the catalogue's text with one more sentence added, so a change to either
      // part has to be made here too.
      QCOMPARE(handled.boxes, std::vector<std::string>{get_message("unsupported_sp_install").msg +
                                                       std::string(" Click \"No\" to select other installation directory.")});
      // After No the product list must still be empty, so that a later Next starts from a clean
      // choice.
      QCOMPARE(sp.options.sp_install_product,
               reply == QMessageBox::Yes ? std::vector<std::string>{"sylvar"} : std::vector<std::string>{});
    }
  }

  // The editions share their instance-id files: a subscription installation is
  // patched as such, and the web edition is never taken, with or without its
  // 64-bit part.
  void sharedInstanceFilesNeverTakeTheWebEdition() {
    // In this catalogue lumetra and lumetra_free name the same file, and so do their 64-bit parts.
    // The three files installed below therefore match all five products, and the hidden file has
    // to decide which of them remain.
    const struct {
      bool web_edition;
      std::vector<std::string> products;
    } cases[] = {
        {false, {"lumetra", "lumetra_64bit", "sylvar"}},
        {true, {"sylvar"}},  // after Yes to the question on the web edition
    };
    for (const auto& c : cases) {
      ServicePack sp("linux", {}, SP_CATALOGUE_BOTH_EDITIONS);
      const std::string dir = (sp.dir / "install").string();
      sp.install(dir, LUMETRA_MARKER, "{A}");
      sp.install(dir, "lumetra/bin64/instanceguid64.txt", "{A64}");
      sp.install(dir, SYLVAR_MARKER, "{B}");
      if (c.web_edition) sp.dir.write("install/lumetra/" + get_web_edition_hidden_file("linux"), "");
      sp.page->chooseDestEdit->setText(QString::fromStdString(dir));
      // The Yes is queued in both cases; for the subscription edition no question comes up and it
      // stays unused, which the box count of 0 confirms.
      const auto handled = sp.next({QMessageBox::Yes});
      QVERIFY(handled.accepted);
      // QCOMPARE wants the same type on both sides, hence the explicit std::size_t for the
      // expected counts.
      QCOMPARE(handled.boxes.size(), c.web_edition ? std::size_t{1} : std::size_t{0});
      QCOMPARE(sp.options.sp_install_product, c.products);
    }
  }

  void refusals() {
    ServicePack sp("linux");
    fs::create_directories(sp.dir / "empty");
    // A directory that does not exist is refused with the permission message, which names it. One
    // that exists but holds no instance-id file gets the invalid-directory message. Both cases
    // share one fixture, since a refused Next leaves the product list empty.
    const struct {
      std::string dir;
      std::string message;
    } cases[] = {
        {(sp.dir / "missing").string(), format_message("no_install_permission", {(sp.dir / "missing").string()})},
        {(sp.dir / "empty").string(), format_message("invalid_sp_install_directory")},
    };
    for (const auto& c : cases) {
      sp.page->chooseDestEdit->setText(QString::fromStdString(c.dir));
      const auto handled = sp.next();
      QVERIFY(!handled.accepted);
      QCOMPARE(handled.boxes, std::vector<std::string>{c.message});
      QVERIFY(sp.options.sp_install_product.empty());
    }
  }
};

// Returns 0 when the tests pass. The caller must already have created the QApplication, because
// the tests build widgets and none is created here.
int run_service_pack_destination_page_tests(int argc, char** argv) {
  ServicePackDestinationPageTest tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "service_pack_destination_page_test.moc"
