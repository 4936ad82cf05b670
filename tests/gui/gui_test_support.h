#pragma once

#include <QMessageBox>
#include <QStandardItemModel>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "gui/installer_base.h"
#include "support/temp_dir.h"

namespace velmor::gui_testing {

// A program directory holding the sample release's catalogue, licence and pictures.
struct ProgramDir {
  velmor::testing::TempDir dir;
  enum class Pictures { with, without };
  explicit ProgramDir(Pictures pictures = Pictures::with);
  std::string str() const { return dir.str(); }
};

// The installer base with the real catalogue and counted final steps.
class FakeInstallerBase : public WizardInstallerBase {
 public:
  FakeInstallerBase(const std::string& exe_dir, bool downloader);
  const Parser& get_install_xml() override { return catalogue; }
  bool has_downloader() const override { return downloader; }
  ConsoleLogger& logger() override { return log; }
  void copy_installer() override {
    ++copies;
    if (copy_error) throw std::runtime_error(*copy_error);
  }
  void cleanup_temp_archive_dir() override { ++cleanups; }
  void cleanup_installer_dir(const std::string& target_dir, const InstallationConfigData*) override {
    cleaned_installations.push_back(target_dir);
  }

  Parser catalogue;
  bool downloader;
  std::ostringstream console;
  ConsoleLogger log{false, console};
  int copies = 0;
  int cleanups = 0;
  std::vector<std::string> cleaned_installations;
  std::optional<std::string> copy_error;
};

// Clicks `button` of the next message box that appears, from the event loop,
// after noting its icon and text. Returns a handle to what it saw.
struct SeenBox {
  bool seen = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
};
std::shared_ptr<SeenBox> answer_next_box(QMessageBox::StandardButton button);

// Processes events until `done` holds or `limit` has passed.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(1));

// Whether no message box is showing.
bool no_message_box_visible();

// Appends to the install selection the entry of the catalogue product `key` with
// the packages titled `titles` (every package when empty), as the selection page
// makes it.
void select_product(Options& options, const Parser& doc, const std::string& key,
                    const std::vector<std::string>& titles = {});

// The marks of a work page's column: "name=done|failed|none" per package row (a
// product without package rows stands for its package), in tree order.
std::vector<std::string> work_marks(const QStandardItemModel& model, int column);

// Lines of the process table that name `text` (a test's own temporary directory).
std::vector<std::string> processes_naming(const std::string& text);

bool contains(const std::vector<std::string>& texts, const std::string& text);

}  // namespace velmor::gui_testing
