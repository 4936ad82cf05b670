#include "gui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "gui/gui_common.h"

namespace velmor::gui_testing {

ProgramDir::ProgramDir(Pictures pictures) {
  const std::filesystem::path sample = VELMOR_SAMPLE_RELEASE_DIR;
  for (const auto& entry : std::filesystem::directory_iterator(sample)) {
    const std::string name = entry.path().filename().string();
    if (pictures == Pictures::without && entry.path().extension() == ".png") continue;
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
      if (box == nullptr || !box->isVisible() || box->button(button) == nullptr) continue;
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

bool wait_for(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 1000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace velmor::gui_testing
