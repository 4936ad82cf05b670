#pragma once

#include <QMessageBox>
#include <QString>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmor::gui_testing {

// What happened while a page handler ran: its answer and the text of every
// message box it showed, in order.
struct Handled {
  bool accepted = false;
  std::vector<std::string> boxes;
};

// Runs `handler` (a page's validatePage, a button's click ...) and answers every
// message box that appears meanwhile: questions with the next of `replies` (No
// when they run out), other boxes with OK.
Handled run_answering(const std::function<bool()>& handler, std::deque<QMessageBox::StandardButton> replies = {});

// An installation of the sample release made by hand below `dir`/`target` as its
// stand-in installers leave one on Linux: a file per product, its marker file
// (the sample catalogue's `instanceguid`) and the installed-files list the
// uninstaller removes by, and the installation record naming every product.
struct MadeInstallation {
  std::string target;
  std::vector<std::string> products;
  // The product's marker file (absolute).
  std::string marker(const std::string& product) const;
  // A file the product's installer wrote (absolute).
  std::string file(const std::string& product) const;
};
MadeInstallation make_installation(const velmor::testing::TempDir& dir, const std::string& target,
                                   const std::vector<std::string>& products, const std::string& build = "177");

}  // namespace velmor::gui_testing
