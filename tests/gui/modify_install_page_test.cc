// The modify installation page over an installation made by hand, in a wizard
// of its own: the list, removals one by one and all at once, and Finish.
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QWizard>

#include <filesystem>

#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/product_locations.h"
#include "engine/record/installation_record.h"
#include "engine/uninstall/uninstall_names.h"
#include "gui/gui_common.h"
#include "gui/modify_install_page.h"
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

// An installation of `products` below the test directory, its record read as
// the update wizard reads it, and the page first in a wizard of two pages.
struct Modify {
  // Members are initialised in the order declared: base is built from program.str() and logger
  // from console, so program and console have to stand above them.
  ProgramDir program{ProgramDir::Pictures::without};
  velmor::testing::TempDir dir;
  gui_testing::MadeInstallation made;
  Options options;
  std::unique_ptr<Parser> catalogue;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  gui_testing::FakeInstallerBase base{program.str(), false};
  velmor::testing::RecordingUserInterface ui;
  platform::Context context = velmor::testing::context_with_environment({});
  // Owned here because options.config_data holds only a raw pointer to it.
  std::unique_ptr<InstallationConfigData> record;
  // Declared after options, logger, base, context and ui, so it is destroyed before them and its
  // pages go while what they were given still exists.
  QWizard wizard;
  // setPage() makes the wizard the page's owner, so this raw pointer must not be deleted here.
  ModifyInstallPage* page;
  // The statuses passed to end_program, in order; empty as long as Finish has not ended the
  // program.
  std::vector<int> ended;

  explicit Modify(const std::vector<std::string>& products, const std::function<void(Modify&)>& before = {}) {
    made = make_installation(dir, "inst", products);
    options.exe_dir = program.str();
    options.platform = "linux";
    options.gui = true;
    options.update_mode = true;
    options.version = "12.1";
    options.build = "177";
    catalogue = std::make_unique<Parser>(program.str() + "/velmor_installer_linux.xml");
    options.doc = catalogue.get();
    // The hook runs after the installation is made but before its record is read and the page is
    // built, so files it adds or removes are there when the page first looks.
    if (before) before(*this);
    record = std::make_unique<InstallationConfigData>(options, context);
    record->read_config_file(made.target + "/installer/velmor_installer.ini");
    options.config_data = record.get();
    page = new ModifyInstallPage(options, logger, base, {context, &ui});
    // Finish lands in this callback, so the test process goes on and can check the status.
    page->end_program = [this](int status) { ended.push_back(status); };
    wizard.setPage(0, page);
    // An empty second page gives the wizard somewhere to go: modifyGoesOnEvenWithFinishDisabled
    // expects to arrive at id 1.
    wizard.setPage(1, new QWizardPage);
    wizard.show();
    wizard.restart();
  }
  // Reads the keys from the widgets shown, top row first, and not from the record, so a test sees
  // what the user sees. The object name of a row's widget is its product key; a row without a
  // widget would be a null dereference.
  std::vector<std::string> listed() const {
    std::vector<std::string> keys;
    for (int row = 0; row < page->ListWidget->count(); ++row)
      keys.push_back(page->ListWidget->itemWidget(page->ListWidget->item(row))->objectName().toStdString());
    return keys;
  }
  // The button labelled Finish is the wizard's commit button, not its QWizard::FinishButton.
  QAbstractButton* finish() { return wizard.button(QWizard::CommitButton); }
  // Clicks inside run_answering, since a click may open message boxes that need a reply before the
  // code behind it goes on. The texts of the boxes come back in Handled::boxes.
  gui_testing::Handled press(QAbstractButton* button, std::deque<QMessageBox::StandardButton> replies = {}) {
    return run_answering(
        [button] {
          button->click();
          return true;
        },
        std::move(replies));
  }
};

}  // namespace

// QTest runs the private slots one after another, and each test builds its own Modify, so none
// relies on what another removed. As the class stands in a .cc file, the .moc include at the end
// has to stay, or its meta-object code is missing at link time.
class ModifyInstallPageTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest calls init() before each test function, so all of them start with the same 20 ms,
  // whatever an earlier class in this process had set.
  void init() { DialogTestMode::wait = std::chrono::milliseconds(20); }

  void listsTheRecordedProducts() {
    Modify m({"lumetra", "orvikeds"});
    QCOMPARE(m.listed(), (std::vector<std::string>{"lumetra", "orvikeds"}));
    auto* row = m.page->ListWidget->itemWidget(m.page->ListWidget->item(0));
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("Recorded lumetra")));
    QVERIFY(texts.contains(QStringLiteral("Installed On : 2026-12-01")));
    QCOMPARE(m.page->install_dir, m.made.target);
    QCOMPARE(m.finish()->text(), QStringLiteral("Finish"));
    // Nothing has been removed yet, so there is nothing to finish.
    QVERIFY(!m.finish()->isEnabled());
    QVERIFY(velmor::testing::read_file(m.page->install_log).find("Modify Install Page") != std::string::npos);
  }

  // Both editions recorded: the web edition's marker decides which one is there.
  void onlyTheEditionReallyThereIsListed() {
    for (const bool web_marker : {true, false}) {
      // The marker is written below lumetra, the directory used for either edition, and has to be
      // there before the page is built. With it the list is lumetra_free and orvikeds, without it
      // lumetra and orvikeds.
      Modify m({"lumetra", "lumetra_free", "orvikeds"}, [&](Modify& self) {
        if (web_marker)
          self.dir.write("inst/lumetra/" + get_web_edition_hidden_file("linux"), "");
      });
      const std::string edition = web_marker ? "lumetra_free" : "lumetra";
      QCOMPARE(m.listed(), (std::vector<std::string>{edition, "orvikeds"}));
    }
  }

  // Remove All from the bottom up stops at the failing product; Finish then
  // ends the program without cleaning up.
  void removeAllStopsAtAFailure() {
    Modify m({"lumetra", "orvikeds", "travik_vse"});
    // Without its list of installed files orvikeds cannot be removed. Going up from the bottom,
    // travik_vse is removed, orvikeds fails and lumetra is not reached.
    fs::remove(fs::path(m.made.target) / get_product_install_dir("orvikeds", "linux") /
               installed_files_list_name("orvikeds"));
    const auto handled = m.press(m.page->RemoveAllButton, {QMessageBox::Yes});
    QCOMPARE(handled.boxes.size(), std::size_t{2});
    // The question names the products in list order, although they are removed in reverse.
    QCOMPARE(handled.boxes[0], format_message("uninstall_products",
                                              {format_product_title_to_list_item(
                                                  {"Recorded lumetra", "Recorded orvikeds", "Recorded travik_vse"})}));
    QCOMPARE(m.listed(), (std::vector<std::string>{"lumetra", "orvikeds"}));
    QVERIFY(!fs::exists(m.made.file("travik_vse")));
    QVERIFY(fs::exists(m.made.file("lumetra")));
    // Products remain, so the installer's own directory has to stay for a later run.
    QVERIFY(!m.page->remove_installer_dir);
    // One successful removal is enough to enable Finish, even if the run then failed.
    QVERIFY(m.finish()->isEnabled());
    m.press(m.finish());
    QCOMPARE(m.ended, std::vector<int>{0});
    QVERIFY(m.base.cleaned_installations.empty());
    QVERIFY(fs::exists(m.made.target + "/installer"));
  }

  void declinedRemoveAllChangesNothing() {
    Modify m({"lumetra", "orvikeds"});
    const auto handled = m.press(m.page->RemoveAllButton, {QMessageBox::No});
    QCOMPARE(handled.boxes.size(), std::size_t{1});
    QCOMPARE(m.listed().size(), std::size_t{2});
    QVERIFY(!m.finish()->isEnabled());
    QVERIFY(fs::exists(m.made.file("lumetra")));
  }

  // The last product removed by its own button: one notice, only Finish left,
  // and Finish removes the installer's files.
  void removingTheLastProductLeavesOnlyFinish() {
    Modify m({"orvikeds"});
    // Yes answers the question; the second box is the notice that the installer itself goes next,
    // raised because the list is now empty.
    const auto handled = m.press(m.page->remove_button_of("orvikeds"), {QMessageBox::Yes});
    QCOMPARE(handled.boxes, (std::vector<std::string>{
                                format_message("uninstall_product", {"Recorded orvikeds"}),
                                format_message("finish_uninstall", {std::string(INSTALLER_NAME), m.made.target})}));
    QVERIFY(!fs::exists(m.made.file("orvikeds")));
    QVERIFY(m.listed().empty());
    QVERIFY(!m.page->RemoveAllButton->isEnabled());
    QVERIFY(!m.page->InstallNewComponentButton->isEnabled());
    QVERIFY(!m.page->CancelButton->isEnabled());
    QVERIFY(m.finish()->isEnabled());
    // The notice comes once, however often the wizard asks again.
    QVERIFY(run_answering([&] { return m.page->isComplete(); }).boxes.empty());
    m.press(m.finish());
    // The fake base notes the directories it is asked to clean, so this checks the request and its
    // target.
    QCOMPARE(m.base.cleaned_installations, std::vector<std::string>{m.made.target});
    QCOMPARE(m.ended, std::vector<int>{0});
  }

  void finishAfterSomeRemovalsKeepsTheInstallerDirectory() {
    Modify m({"lumetra", "orvikeds"});
    // Removes by key through a direct call, without a button press.
    m.page->test_remove_component({"orvikeds"});
    QCOMPARE(m.listed(), std::vector<std::string>{"lumetra"});
    QVERIFY(m.finish()->isEnabled());
    m.press(m.finish());
    QCOMPARE(m.ended, std::vector<int>{0});
    // lumetra is still installed, so Finish ends with status 0 but asks for no cleaning.
    QVERIFY(m.base.cleaned_installations.empty());
  }

  void modifyGoesOnEvenWithFinishDisabled() {
    Modify m({"lumetra"});
    QVERIFY(!m.finish()->isEnabled());
    // A disabled Finish does not hold back this button: the wizard moves to page 1, the program is
    // not ended and the product's files stay.
    m.press(m.page->InstallNewComponentButton);
    QCOMPARE(m.wizard.currentId(), 1);
    QVERIFY(m.ended.empty());
    QVERIFY(fs::exists(m.made.file("lumetra")));
  }
};

int run_modify_install_page_tests(int argc, char** argv) {
  ModifyInstallPageTest tests;
  // The number of failed tests, which main() adds to its total.
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace velmor

#include "modify_install_page_test.moc"
