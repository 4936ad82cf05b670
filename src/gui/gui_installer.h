#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

#include <functional>
#include <memory>
#include <string_view>

#include "engine/core/options.h"
#include "engine/platform/context.h"
#include "engine/record/installation_record.h"
#include "gui/install_wizard.h"
#include "gui/installer_base.h"
#include "gui/page_flow.h"

class QApplication;

namespace velmor {

class WizardUserInterface;

// Whether the wizard sets its application font to Tahoma on the operating
// system `product_type` (QSysInfo::productType()): everywhere but macOS.
bool uses_tahoma_font(std::string_view product_type);

// The graphical installer: builds the wizard with the page set the run asks for,
// runs it, and after it closes does the steps that finish a completed
// installation (installer copy, installation record, temporary files).

class GuiInstaller : public QObject {
  Q_OBJECT

 public:
  GuiInstaller(Options& options, std::unique_ptr<WizardInstallerBase> base);
  ~GuiInstaller() override;

  // The whole run: the Qt application (unless one exists), the wizard, its modal
  // run and the final steps. 0 after the wizard ended (finished or cancelled), 1
  // after an error was shown.
  int run(int& argc, char** argv);

  // The wizard with its page set, ready to show; needs a Qt application.
  void build();
  // The steps after the wizard closed; errors travel up to `run`.
  void finish();

  // Fixes the wizard's size to 750 x 600, or less where the screen's available
  // area less the window's frame is smaller, and keeps a shown window inside that
  // area, so the wizard's buttons stay on the screen.
  void screen_resize();

  // The screen's area a window may use (without task bars); the primary screen's
  // unless a test sets another.
  std::function<QRect()> available_area;
  // The wizard window's frame (title bar and borders) as the window system
  // reports it; none before the window is shown or without a window manager.
  std::function<QMargins()> window_frame;
  // Removes a directory tree; nonzero when something stayed. Tests replace it.
  std::function<int(const std::string&)> remove_dir;
  // The machine the pages look at (disks, shell folders, registry); tests set a simulated one.
  platform::Context context;

  Options& options;
  std::unique_ptr<WizardInstallerBase> base;
  std::unique_ptr<InstallWizard> wizard;
  std::unique_ptr<WizardUserInterface> user_interface;  // questions of engine steps, as dialogs
  const Parser* doc = nullptr;
  std::unique_ptr<InstallationConfigData> config_data;
  std::unique_ptr<InstallationConfigData> test_config_data;
  PageSet page_set = PageSet::normal;

 protected:
  // Fits the window again once it is shown: only then is its frame known.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void register_pages();
  // Shows `unexpected_installation_error` with the text and waits until it is dismissed.
  void report_error(const std::string& text);
};

// Runs the wizard for the options record; the process arguments go to Qt.
int run_wizard(Options& options, int& argc, char** argv);

}  // namespace velmor
