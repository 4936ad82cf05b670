/*
 * Lets tests run a page's handler without a user, and writes a Linux installation by hand for them
 * to work on. A handler that opens a modal box blocks in that box's event loop, where a repeating
 * timer still fires, notes the text and clicks a button, so the handler can go on. The made
 * installation takes its file paths from the same methods that tests later ask, so both agree on
 * where a product's files lie.
 */
#include "setup_pages_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <map>

#include "engine/files/product_locations.h"
#include "engine/uninstall/uninstall_names.h"

namespace velmor::gui_testing {

namespace {

const std::map<std::string, std::string>& markers() {
  static const std::map<std::string, std::string> table = {
      {"lumetra", "lumetra/linux/instanceguid.txt"},
      {"lumetra_free", "lumetra/linux/instanceguid.txt"},
      {"sylvar", "lumetra/sylvar/bin/instanceguid.txt"},
      {"orvikeds", "orvikeds/bin/instanceguid.txt"},
      {"travik_vse", "travik_vse/linuxvloem/instanceguid.txt"},
  };
  return table;
}

}  // namespace

Handled run_answering(const std::function<bool()>& handler, std::deque<QMessageBox::StandardButton> replies) {
  Handled handled;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      handled.boxes.push_back(box->text().toStdString());
      QMessageBox::StandardButton reply = QMessageBox::Ok;
      // A Yes button is what marks a box as a question; a box without one uses up no reply.
      if (box->button(QMessageBox::Yes) != nullptr) {
        reply = replies.empty() ? QMessageBox::No : replies.front();
        if (!replies.empty()) replies.pop_front();
      }
      // The box must offer the chosen button, since button() returns null for one it lacks.
      box->button(reply)->click();
      // One box per tick: the click closes it and may change the widgets in the list, so the next
      // box waits for the next tick.
      return;
    }
  });
  timer.start(5);
  handled.accepted = handler();
  return handled;
}

std::string MadeInstallation::marker(const std::string& product) const {
  // A product that the table lacks, such as "programmer", makes at() throw std::out_of_range.
  return target + "/" + markers().at(product);
}

std::string MadeInstallation::file(const std::string& product) const {
  return target + "/" + get_product_install_dir(product, "linux") + "/bin/" + product + "_tool";
}

MadeInstallation make_installation(const velmor::testing::TempDir& dir, const std::string& target,
                                   const std::vector<std::string>& products, const std::string& build) {
  MadeInstallation made{(dir / target).string(), products};
  std::string record = "[Settings]\ndestination_dir = " + made.target + "\n\n";
  for (const std::string& product : products) {
    const std::string relative_dir = target + "/" + get_product_install_dir(product, "linux");
    // write takes a path relative to the temporary directory, so the directory and the slash after
    // it are cut off: "/tmp/x/t/f" below "/tmp/x" becomes "t/f".
    dir.write(made.file(product).substr(dir.str().size() + 1), "tool of " + product);
    dir.write(made.marker(product).substr(dir.str().size() + 1), "{" + product + "-guid}\n");
    dir.write(relative_dir + "/" + installed_files_list_name(product),
              made.file(product) + "\n" + made.marker(product) + "\n");
    dir.write(relative_dir + "/" + existing_files_list_name(product), "");
    record += "[" + product + "]\nproduct_name = Recorded " + product + "\nversion = 12.1\nbuild = " + build +
              "\ninstall_date = 2026-12-01\ninstanceguid = " + made.marker(product) + "\ncomponents = []\n\n";
  }
  dir.write(target + "/installer/velmor_installer.ini", record);
  return made;
}

}  // namespace velmor::gui_testing
