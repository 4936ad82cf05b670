/*
 * Saves a picture of the install page after a run that succeeds and after one in which a package
 * fails, without running any command. Scene fills the options, the target directory and the
 * selection from the catalogue, then builds the page with a factory for PlayedInstalls, whose
 * statuses decide how the run ends. The selection has to be complete before the page is
 * constructed. The caller then waits for the page, closes message boxes and saves the wizard.
 */
#include "install_page_pictures.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/log/console_logger.h"
#include "gui/gui_common.h"
#include "gui/install_page.h"
#include "picture_support.h"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// Install commands played without running anything: those of the package
// `failing` end with status 2, the others with 0.
class PlayedInstalls : public CommandWatches {
 public:
  // Keeps a reference to `events`, which must outlive this object. An empty `failing` matches only
  // a package without a name.
  PlayedInstalls(WorkEvents& events, std::string failing) : events_(events), failing_(std::move(failing)) {}
  void reset_progress(int) override { events_.percentage(0); }
  void set_progress_percentage(int value) override { events_.percentage(value); }
  int get_command_count(pugi::xml_node) override { return 1; }
  DownloadOutcome run_download(const ToolCommand&, const std::function<void(int)>&) override { return {}; }
  InstallRun run_install(const InstallSelectionEntry&, const std::string& package_name, const InstallCommand&,
                         LogFile*) override {
    // With "Aster" as the failing package, Aster ends with 2 and Corvan with 0.
    return InstallRun{true, "", 4242, package_name == failing_ ? 2 : 0, std::nullopt};
  }
  // Nothing to stop: run_install returns at once.
  void cancel() override {}

 private:
  WorkEvents& events_;
  std::string failing_;
};

// The wizard is declared after the catalogue and the options and is thus destroyed before them;
// options.doc is a bare pointer into `doc`.
struct Scene {
  Options options;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  std::unique_ptr<Parser> doc;
  std::unique_ptr<InstallWizard> wizard;
  InstallPage* page = nullptr;

  Scene(const std::string& exe_dir, const fs::path& dir, const std::string& failing) {
    options.platform = "linux";
    options.gui = true;
    options.exe_dir = exe_dir;
    options.version = "12.1";
    options.local_install = false;  // the download page fetched the files
    options.target_dir = (dir / "target").string();
    options.temp_dir = (dir / "download").string();
    doc = std::make_unique<Parser>(exe_dir + "/velmor_installer_linux.xml");
    options.doc = doc.get();
    // An output stream creates no directories, so they come first. The path below the target must
    // agree with the instanceguid set in select.
    fs::create_directories(dir / "target/lumetra/linux");
    std::ofstream(dir / "target/lumetra/linux/instanceguid.txt") << "{sample}\n";
    select("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"});
    select("devices", {"Aster", "Corvan"});
    select("programmer", {});
    // Captures `failing` by value, so the factory stays usable after the constructor's argument is
    // gone.
    auto watches = [failing](WorkEvents& events) { return std::make_unique<PlayedInstalls>(events, failing); };
    platform::Context context = platform::native_context();
    // Pauses during the run return immediately.
    context.sleep = [](std::chrono::milliseconds) {};
    // The pictures show the page, not the machine: the end of the run calls nothing outside.
    FinishingServices finishing;
    finishing.inspect = [] {};
    finishing.report_success = [](std::int64_t, std::int64_t) { return ReportResult{true, ""}; };
    finishing.report_failure = [](const std::string&) { return ReportResult{true, ""}; };
    page = new InstallPage(options, logger, nullptr, watches, context, finishing);
    wizard = wizard_with(options, page);
    wizard->show();
  }

  // Adds one product to the selection. An empty `titles` takes all its packages; otherwise titles
  // must match exactly, and one that the catalogue lacks is passed over silently. Packages keep
  // the catalogue's order.
  void select(const std::string& key, const std::vector<std::string>& titles) {
    InstallSelectionEntry entry;
    const pugi::xml_node product = doc->get_product_node(key);
    entry.product = key;
    entry.title = product.attribute("name").as_string();
    entry.shortcut_title = entry.title;
    entry.create_shortcut = doc->get_element_value(product, "create_shortcut").value_or("None");
    entry.instanceguid = "lumetra/linux/instanceguid.txt";
    for (const pugi::xml_node package : product.children("package")) {
      const std::string title = doc->get_element_value(package, "title").value_or("");
      if (!titles.empty() && std::find(titles.begin(), titles.end(), title) == titles.end()) continue;
      // Both lists grow together, so a package and its name share the same index.
      entry.packages.push_back(package);
      entry.packages_name.push_back(title);
    }
    options.install_dict.push_back(entry);
  }
};

}  // namespace

bool save_install_page_pictures(const std::string& exe_dir, const fs::path& out) {
  bool ok = true;
  // The name serves both as the scene's directory and as the picture's file name, which keeps the
  // two runs' files apart.
  for (const auto& [name, failing] : {std::pair<std::string, std::string>{"install_page_done", ""},
                                      std::pair<std::string, std::string>{"install_page_failed", "Aster"}}) {
    Scene scene(exe_dir, out / name, failing);
    ok &= wait_complete(*scene.page);
    // Lets pending events be handled, so that late message boxes are open before they are closed
    // and the page is drawn in its final state.
    wait_with_events(std::chrono::milliseconds(100));
    close_message_boxes();
    ok &= save(*scene.wizard, out / (name + ".png"));
  }
  return ok;
}

}  // namespace velmor
