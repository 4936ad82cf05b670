#pragma once

#include <filesystem>
#include <memory>

#include "engine/core/options.h"
#include "gui/install_wizard.h"

class QWidget;
class QWizardPage;

namespace velmor {

// Lets `widget` paint, saves a picture of it to `path` and prints whether it was
// saved. True when the picture was written.
bool save(QWidget& widget, const std::filesystem::path& path);

// A wizard window of the real size (750 x 600, modern style) showing `page` first,
// with an empty page after it so that Next is drawn as on a real walk.
std::unique_ptr<InstallWizard> wizard_with(Options& options, QWizardPage* page);

// Waits (processing events) up to five seconds for `page` to be complete,
// accepting the message boxes that show meanwhile.
bool wait_complete(const QWizardPage& page);

// Accepts every message box that is showing.
void close_message_boxes();

}  // namespace velmor
