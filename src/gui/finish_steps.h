#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/finishing/finish_actions.h"
#include "engine/log/console_logger.h"
#include "engine/platform/log_file.h"
#include "engine/platform/os_services.h"

namespace velmor {

// The end of an installation as the wizard's installation pages show it; shared
// by every page that installs.

// The window-modal critical box "Installation Failed" with `install_error` behind
// its details button. Returns once the box has been closed, so that the caller
// logs and reports the failure after the user has read it. Under the UI test
// driver it closes by itself after the usual wait. A box that cannot be shown is
// logged and the call returns at once.
void show_installation_failure(QWidget* parent, const Options& options, const std::string& install_error,
                               ConsoleLogger& logger, LogFile* log);

// Shows a catalogue message without waiting for it to be closed.
void show_catalogue_message(QWidget* parent, const Options& options, const std::string& key,
                            const std::vector<std::string>& args = {});

// What Finish does: unless mock, starts the main tool when its box is ticked and,
// once the installation phase has ended, creates the shortcuts of the ticked
// boxes' entries in order; then, when an installer asked for it, asks
// `required_reboot` and on Yes requests the restart, showing the system's reason
// when it refuses.
struct FinishChoices {
  bool start_tool = false;
  // The ticked shortcut boxes' actions (DesktopShortcutCheckBox::create_shortcut), in order.
  std::vector<std::function<void(LogFile* log)>> shortcuts;
  bool required_reboot = false;
  // A page without a mock mode acts in a mock run too; and it may leave a main
  // tool that does not start out of the log.
  bool honour_mock = true;
  StartFailure start_failure = StartFailure::logged;
};
void run_finish_actions(QWidget* parent, const Options& options, ConsoleLogger& logger, platform::OsServices& os,
                        const FinishChoices& choices, LogFile* log);

}  // namespace velmor
