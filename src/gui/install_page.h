#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/finishing/travik_prereq_libs.h"
#include "gui/download_and_install_page.h"

namespace velmor {

// The install page of the libcurl flow: the download page has fetched every
// file, so this page only installs. It is the download-and-install page's
// install half: the commands are built per file by the work, marks are found by
// the package's text and go into the last column, and its end runs no
// registration; a simulator product on Windows gets its runtime library.
class InstallPage : public DownloadAndInstallPage {
  Q_OBJECT

 public:
  // Makes the library installer's child; tests put a stand-in in.
  using PrereqChildFactory = std::function<std::unique_ptr<PrereqChild>()>;

  InstallPage(Options& options, ConsoleLogger& logger, QWidget* parent = nullptr, WatchesFactory watches = {},
              platform::Context context = platform::native_context(), FinishingServices finishing = {},
              PrereqChildFactory prereq_child = {});

  void initializePage() override;
  int update_summary_view(const std::string& name, bool status = true, int column = -1) override;

  // Installs the simulator's runtime library of the entry `product_key`; true on success.
  bool install_travik_prereq_libs(LogFile* log, const std::string& product_key);

 protected:
  void build_tree() override;
  void add_shortcut_boxes() override;
  void configure_work(PackageWorkHost& host) override;
  const char* test_driver_key() const override { return nullptr; }
  void start_finishing_sequence() override;
  // Finish acts in every run (the page has no mock mode) and leaves a main tool
  // that does not start out of the log.
  void adjust_finish(FinishChoices& choices) const override {
    choices.honour_mock = false;
    choices.start_failure = StartFailure::silent;
  }

 private:
  platform::Context context_;
  PrereqChildFactory prereq_child_;
};

}  // namespace velmor
