/*
 * Runs the download-and-install page with played commands and saves it while downloading, after
 * success and after a failure. A Scene owns the options, catalogue and wizard and hands the page a
 * factory and a host; the work then calls PlayedWatches, which reports progress through
 * WorkEvents. Meanwhile the code below polls the page with wait_with_events and lets a held
 * download go through the release flag. Each scene is waited for before it goes out of scope,
 * since the host's functions read its members.
 */
#include "work_page.h"

#include <QLabel>

#include <atomic>
#include <cstdio>
#include <memory>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/log/console_logger.h"
#include "gui/download_and_install_page.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "picture_support.h"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// Commands played without running anything: a download of the package named
// `held` stops at 40 percent until `release` is set; an install of `failing`
// ends with status 2.
class PlayedWatches : public CommandWatches {
 public:
  PlayedWatches(WorkEvents& events, std::string held, std::string failing)
      : events_(events), held_(std::move(held)), failing_(std::move(failing)) {}

  void reset_progress(int) override { events_.percentage(0); }
  void set_progress_percentage(int value) override { events_.percentage(value); }
  int get_command_count(pugi::xml_node) override { return 1; }
  DownloadOutcome run_download(const ToolCommand& command, const std::function<void(int)>&) override {
    // An empty held_ would be found in any text at position 0, hence the second test. The wait
    // blocks its thread until release or cancel, so release has to be set from another one.
    if (command.text.find(held_) != std::string::npos && !held_.empty()) {
      events_.percentage(40);
      while (!release && !cancelled_) wait_with_nothing();
    }
    return {true, "", false};
  }
  InstallRun run_install(const InstallSelectionEntry&, const std::string& package_name, const InstallCommand&,
                         LogFile*) override {
    events_.percentage(60);
    // Unlike held_, which matches part of the command, failing_ must equal the whole package name:
    // with Aster, a package named Aster gives 2 and Aster Help would give 0.
    return InstallRun{true, "", 4242, package_name == failing_ ? 2 : 0, std::nullopt};
  }
  void cancel() override { cancelled_ = true; }

  std::atomic<bool> release{false};

 private:
  static void wait_with_nothing() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
  WorkEvents& events_;
  std::string held_;
  std::string failing_;
  std::atomic<bool> cancelled_{false};
};

// Members are destroyed in reverse order, so the wizard and its page go before the catalogue,
// logger and options they were given. The pointers page and watches own nothing, and watches is
// null until the factory is called. The lambdas keep this, so a Scene must stay where it was
// built.
struct Scene {
  Options options;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  std::unique_ptr<Parser> doc;
  std::unique_ptr<InstallWizard> wizard;
  DownloadAndInstallPage* page = nullptr;
  PlayedWatches* watches = nullptr;

  Scene(const std::string& exe_dir, const fs::path& dir, bool network, const std::string& held,
        const std::string& failing) {
    options.platform = "linux";
    options.gui = true;
    options.exe_dir = exe_dir;
    options.version = "12.1";
    options.local_install = !network;
    options.target_dir = (dir / "target").string();
    options.temp_dir = (dir / "download").string();
    doc = std::make_unique<Parser>(exe_dir + "/velmor_installer_linux.xml");
    options.doc = doc.get();
    // The products' marker, as their installers would leave it.
    fs::create_directories(dir / "target/lumetra/linux");
    std::ofstream(dir / "target/lumetra/linux/instanceguid.txt") << "{sample}\n";
    select("lumetra", "Lumetra Subscription Edition");
    select("devices", "Devices Subscription Edition");
    select("programmer", "Lumetra Programmer");
    options.install_dict[0].create_shortcut = "\"INSTALLER\" --desktop_shortcut Lumetra";
    // held and failing are copied, since the factory can be called after the constructor's
    // arguments are gone.
    auto factory = [this, held, failing](WorkEvents& events) {
      auto made = std::make_unique<PlayedWatches>(events, held, failing);
      watches = made.get();
      return made;
    };
    auto host = [this](PackageWorkHost& h) {
      h.lumetra_dl = "lumetra_dl";
      // Turns each selected package into one command, such as --download "Corvan"; this is the
      // text in which run_download looks for held_.
      h.download_packages = [this] {
        std::vector<ProductDownloadCommands> products;
        for (const InstallSelectionEntry& entry : options.install_dict) {
          ProductDownloadCommands product{entry.product, {}};
          for (const std::string& name : entry.packages_name) {
            ToolCommand command;
            command.text = " --download \"" + name + "\"";
            product.packages.push_back({name, {command}, {}});
          }
          products.push_back(product);
        }
        return products;
      };
      h.prerequisite = [](const std::optional<std::string>&, const std::string&, LogFile*) {
        return PrerequisiteResult{};
      };
    };
    platform::Context context = platform::native_context();
    // Waits made through the context end at once, which keeps the run short.
    context.sleep = [](std::chrono::milliseconds) {};
    wizard = std::make_unique<InstallWizard>(options);
    wizard->setFixedSize(750, 600);
    wizard->setWizardStyle(QWizard::ModernStyle);
    wizard->setWindowTitle(QStringLiteral("Velmor Installer (12.1 Build 177)"));
    // The pictures show the page, not the machine: the end of the run calls nothing outside.
    FinishingServices finishing;
    finishing.inspect = [] {};
    finishing.register_installation = [](LogFile*) {};
    finishing.report_success = [](std::int64_t, std::int64_t) { return ReportResult{true, ""}; };
    finishing.report_failure = [](const std::string&) { return ReportResult{true, ""}; };
    page = new DownloadAndInstallPage(options, logger, nullptr, factory, host, context, finishing);
    wizard->setPage(9, page);
    wizard->show();
  }

  void select(const std::string& key, const std::string& title) {
    InstallSelectionEntry entry;
    const pugi::xml_node product = doc->get_product_node(key);
    entry.product = key;
    entry.title = title;
    entry.shortcut_title = title;
    entry.create_shortcut = "None";
    entry.instanceguid = "lumetra/linux/instanceguid.txt";
    // Both lists grow together, so the same index means the same package; a missing title becomes
    // an empty name.
    for (const pugi::xml_node package : product.children("package")) {
      entry.packages.push_back(package);
      entry.packages_name.push_back(doc->get_element_value(package, "title").value_or(""));
    }
    options.install_dict.push_back(entry);
  }
};

}  // namespace

bool save_work_page_pictures(const std::string& exe_dir, const fs::path& out) {
  bool ok = true;
  {
    Scene running(exe_dir, out / "work_running", true, "Corvan", "");
    // At most 300 rounds of 10 ms, about three seconds; after that the picture is taken whatever
    // the label says.
    for (int guard = 0; guard < 300 && running.page->statusLabel->text() != QStringLiteral("Downloading Corvan"); ++guard)
      wait_with_events(std::chrono::milliseconds(10));
    ok &= save(*running.wizard, out / "work_page_running.png");
    // Without this the held download would not end and wait_complete would give up after five
    // seconds.
    running.watches->release = true;
    ok &= wait_complete(*running.page);
  }
  {
    Scene done(exe_dir, out / "work_done", false, "", "");
    ok &= wait_complete(*done.page);
    // wait_complete returns as soon as the page is complete and then no longer accepts boxes; one
    // that opens just after is closed here, before the picture.
    wait_with_events(std::chrono::milliseconds(100));
    close_message_boxes();
    ok &= save(*done.wizard, out / "work_page_done.png");
  }
  {
    Scene failed(exe_dir, out / "work_failed", false, "", "Aster");
    // Complete means that the run has ended, not that it succeeded: a run with Aster's status 2 is
    // expected to get here too.
    ok &= wait_complete(*failed.page);
    wait_with_events(std::chrono::milliseconds(100));
    close_message_boxes();
    ok &= save(*failed.wizard, out / "work_page_failed.png");
  }
  return ok;
}

}  // namespace velmor
