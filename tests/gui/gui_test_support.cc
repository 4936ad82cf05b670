/*
 * These helpers let the page tests prepare a program directory and an install selection, run the
 * Qt event loop for a while, answer message boxes and read back what a page or the process table
 * shows. Answering a box never blocks: a polling timer is armed and control returns at once, so
 * the timer only fires while something else runs the event loop, such as wait_for or a box's own
 * exec. A test therefore arms the answer before the step that opens the box and reads the shared
 * SeenBox afterwards.
 */
#include "gui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <sstream>

#include "engine/process/process.h"
#include "gui/gui_common.h"

namespace velmor::gui_testing {

ProgramDir::ProgramDir(Pictures pictures) {
  const std::filesystem::path sample = VELMOR_SAMPLE_RELEASE_DIR;
  for (const auto& entry : std::filesystem::directory_iterator(sample)) {
    const std::string name = entry.path().filename().string();
    if (pictures == Pictures::without && entry.path().extension() == ".png") continue;
    // The copy is flat: copy_file throws on a subdirectory, so the sample directory has to hold
    // plain files.
    std::filesystem::copy_file(entry.path(), dir / name);
  }
}

FakeInstallerBase::FakeInstallerBase(const std::string& exe_dir, bool downloader)
    : catalogue((std::filesystem::path(exe_dir) / "velmor_installer_linux.xml").string()), downloader(downloader) {}

std::shared_ptr<SeenBox> answer_next_box(QMessageBox::StandardButton button) {
  auto seen = std::make_shared<SeenBox>();
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, seen, button] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      // A box that lacks the wanted button is passed over and stays open, and the timer keeps
      // looking.
      if (box == nullptr || !box->isVisible() || box->button(button) == nullptr) continue;
      // Stopped before the click, because the click can lead to another box and this timer must
      // answer only one. The timer is freed with deleteLater since this code runs inside its own
      // signal.
      timer->stop();
      timer->deleteLater();
      seen->seen = true;
      seen->icon = box->icon();
      seen->text = box->text();
      box->button(button)->click();
      return;
    }
  });
  timer->start(5);
  return seen;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  // Events are processed before each look, so that what is queued (a box about
  // to open, a finished thread's signal) has arrived when `done` is asked.
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (done()) return true;
    // Asked after `done`, so even a zero limit gets one look. A box that runs its own exec inside
    // processEvents delays this check until it is closed.
    if (clock.elapsed() > limit.count()) return false;
  }
}

bool no_message_box_visible() {
  for (QWidget* widget : QApplication::allWidgets())
    if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) return false;
  return true;
}

void select_product(Options& options, const Parser& doc, const std::string& key,
                    const std::vector<std::string>& titles) {
  InstallSelectionEntry entry;
  const pugi::xml_node product = doc.get_product_node(key);
  entry.product = key;
  entry.title = product.attribute("name").as_string();
  entry.instanceguid = doc.get_element_value(product, "instanceguid").value_or("");
  entry.create_shortcut = doc.get_element_value(product, "create_shortcut").value_or("None");
  entry.shortcut_title = doc.get_element_value(product, "shortcut_title").value_or(entry.title);
  for (const pugi::xml_node package : product.children("package")) {
    const std::string title = doc.get_element_value(package, "title").value_or("");
    if (!titles.empty() && !contains(titles, title)) continue;
    entry.packages.push_back(package);
    entry.packages_name.push_back(title);
  }
  options.install_dict.push_back(std::move(entry));
}

std::vector<std::string> work_marks(const QStandardItemModel& model, int column) {
  std::vector<std::string> found;
  const auto read = [&](const QStandardItem* name, const QStandardItem* cell) {
    // An invalid mark, or a missing cell, reads as "none"; otherwise true is "done" and false is
    // "failed".
    const QVariant mark = cell ? cell->data(Qt::UserRole) : QVariant();
    found.push_back(name->text().toStdString() + "=" +
                    (mark.isValid() ? (mark.toBool() ? "done" : "failed") : "none"));
  };
  for (int row = 0; row < model.rowCount(); ++row) {
    const QStandardItem* product = model.item(row, 0);
    if (product->hasChildren()) {
      // A product with package rows is not listed itself.
      for (int i = 0; i < product->rowCount(); ++i) read(product->child(i, 0), product->child(i, column));
    } else {
      read(product, model.item(row, column));
    }
  }
  return found;
}

std::vector<std::string> processes_naming(const std::string& text) {
  std::vector<std::string> found;
  const auto [ok, listing] = Process::get_unix_running_processes();
  std::istringstream in(listing);
  // Lines holding " ps -ef" are dropped, so the listing command does not count itself.
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos && line.find(" ps -ef") == std::string::npos) found.push_back(line);
  return found;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace velmor::gui_testing
