/*
 * Shows catalogue messages over a page and blocks until they are answered. refuse builds on
 * show_and_wait and adds the fixed false, while ask_yes counts every reply other than Yes as a no.
 */
#include "gui/page_dialogs.h"

#include "gui/gui_common.h"

namespace velmor {

void show_and_wait(QWidget* page, const Options& options, std::string_view id, const std::vector<std::string>& args) {
  MessageDialogBox box(page, options, id, args);
  box.wait_until_closed();
}

bool refuse(QWidget* page, const Options& options, std::string_view id, const std::vector<std::string>& args) {
  show_and_wait(page, options, id, args);
  return false;
}

bool ask_yes(QWidget* page, const Options& options, std::string_view id, const std::vector<std::string>& args) {
  MessageDialogBox box(page, options, id, args);
  return box.reply() == QMessageBox::Yes;
}

}  // namespace velmor
